/*
 * Converts room requests and room notices between structs and wire frames. A request starts with
 * mcRoom, the sub code and the sender's own id, a notice with its code and sub code alone; the sub
 * code then selects the layout of the rest. Builders return an empty frame for input the layout
 * can't carry, and parsers return nullopt. Request parsing is strict down to the last byte, while
 * notice parsing accepts missing tails and ignores extra bytes. Each layout is written in a
 * builder and read in its parser, so the two must change together.
 */
#include "session/wire/room_frames.h"

#include <algorithm>

#include "session/wire/frame_reader.h"
#include "session/wire/message_codes.h"

namespace roomframes {

namespace {

// A TextEnd inside a string would end its field early and shift everything after it. PutField
// doesn't check for this, so the builders test each string before writing it as a field.
bool HasTerminator(const std::string& s) {
    return s.find(char(TextEnd)) != std::string::npos;
}

void Put(TBytes& out, const std::string& s) {
    out.insert(out.end(), s.begin(), s.end());
}

void PutField(TBytes& out, const std::string& s) {
    Put(out, s);
    out.push_back(TextEnd);
}

// The id has a fixed size, so it goes out raw and may hold a TextEnd byte without harm to the
// layout.
void PutId(TBytes& out, const TRoomId& id) {
    out.insert(out.end(), id.begin(), id.end());
}

void PutU32LE(TBytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        // Low byte first, whatever the host's byte order: 0x01020304 goes out as 04 03 02 01.
        out.push_back(uint8_t(v >> (8 * i)));
    }
}

bool ReadId(TFrameReader& r, TRoomId& id) {
    return r.Bytes(id.data(), id.size());
}

}  // namespace

// Gate for both BuildRequest and ParseRequest. Their switches have no default, so a sub code added
// here needs a case in each. Some sub codes are also notices, with a different layout: a drDelete
// request carries a password, the notice just the id.
bool IsRequestSub(uint8_t sub) {
    switch (sub) {
        case drCreate:
        case drAddMember:
        case drLeave:
        case drRejoin:
        case drMessage:
        case drJoin:
        case drDelete:
        case drSetPassword:
        case drKick:
        case drSetCreator:
            return true;
        default:
            return false;
    }
}

// Reads just the members that the sub code uses; the others are ignored, even when set. Callers
// must check for an empty result before sending.
TBytes BuildRequest(const TRequest& q) {
    if (!IsRequestSub(q.Sub)) {
        return {};
    }
    TBytes out{mcRoom, q.Sub, q.Own};
    switch (q.Sub) {
        case drCreate:
            if (HasTerminator(q.Name) || HasTerminator(q.Password)) {
                return {};
            }
            out.push_back(q.Permanent ? 1 : 0);
            PutField(out, q.Name);
            PutField(out, q.Password);
            // A permanent room has no invitation list: Invited is dropped without an error, and
            // ParseRequest would refuse any bytes after the password.
            if (!q.Permanent) {
                for (const std::string& login : q.Invited) {
                    // An empty login is refused here because ParseRequest rejects the whole frame
                    // for one.
                    if (login.empty() || HasTerminator(login)) {
                        return {};
                    }
                    PutField(out, login);
                }
            }
            break;
        case drAddMember:
        case drKick:
        case drSetCreator:
            if (HasTerminator(q.Login)) {
                return {};
            }
            PutId(out, q.Id);
            PutField(out, q.Login);
            break;
        case drLeave:
            PutId(out, q.Id);
            out.push_back(0);
            break;
        case drRejoin:
        case drDelete:
        case drSetPassword:
            if (HasTerminator(q.Password)) {
                return {};
            }
            PutId(out, q.Id);
            PutField(out, q.Password);
            break;
        case drMessage:
            // The login is preceded by a one-byte length instead of being terminated, so 255 bytes
            // is the limit and TextEnd is allowed in it. The text needs neither, since it runs to
            // the end of the frame.
            if (q.Login.size() > 255) {
                return {};
            }
            PutId(out, q.Id);
            PutU32LE(out, q.MsgId);
            out.push_back(uint8_t(q.Login.size()));
            Put(out, q.Login);
            Put(out, q.Text);
            break;
        case drJoin:
            if (HasTerminator(q.Name) || HasTerminator(q.Password)) {
                return {};
            }
            PutField(out, q.Name);
            PutField(out, q.Password);
            break;
    }
    return out;
}

std::optional<TRequest> ParseRequest(std::span<const uint8_t> frame) {
    TFrameReader r(frame);
    uint8_t code = 0;
    TRequest q;
    // The terms read the frame in wire order and stop at the first failure, so their order is part
    // of the format.
    if (!r.U8(code) || code != mcRoom || !r.U8(q.Sub) || !IsRequestSub(q.Sub) || !r.U8(q.Own)) {
        return std::nullopt;
    }
    switch (q.Sub) {
        case drCreate: {
            uint8_t kind = 0;
            // Just 0 and 1 are valid kinds here, unlike in ParseNotice, where any value but 1
            // means not permanent.
            if (!r.U8(kind) || kind > 1 || !r.TerminatedField(q.Name) ||
                !r.TerminatedField(q.Password)) {
                return std::nullopt;
            }
            q.Permanent = kind == 1;
            // The list has no count; logins follow one another until the frame ends. For a
            // permanent room the loop is skipped, and leftover bytes fail the final AtEnd check.
            while (!q.Permanent && !r.AtEnd()) {
                std::string login;
                if (!r.TerminatedField(login) || login.empty()) {
                    return std::nullopt;
                }
                q.Invited.push_back(std::move(login));
            }
            break;
        }
        case drAddMember:
        case drKick:
        case drSetCreator:
            if (!ReadId(r, q.Id) || !r.TerminatedField(q.Login)) {
                return std::nullopt;
            }
            break;
        case drLeave: {
            uint8_t zero = 0;
            // The 12 bytes are 3 for the header, 8 for the room id and 1 for the closing zero.
            if (frame.size() != 12 || !ReadId(r, q.Id) || !r.U8(zero) || zero != 0) {
                return std::nullopt;
            }
            break;
        }
        case drRejoin:
        case drDelete:
        case drSetPassword:
            if (!ReadId(r, q.Id) || !r.TerminatedField(q.Password)) {
                return std::nullopt;
            }
            break;
        case drMessage: {
            uint8_t n = 0;
            // The length must fit: a login length of 10 with 4 bytes left rejects the request.
            if (!ReadId(r, q.Id) || !r.U32LE(q.MsgId) || !r.U8(n) || !r.Bytes(n, q.Login)) {
                return std::nullopt;
            }
            q.Text = r.Rest();
            break;
        }
        case drJoin:
            if (!r.TerminatedField(q.Name) || !r.TerminatedField(q.Password)) {
                return std::nullopt;
            }
            break;
    }
    // Bytes left over after a complete layout make the request invalid. A drMessage has none,
    // because Rest took them as text.
    if (!r.AtEnd()) {
        return std::nullopt;
    }
    return q;
}

// Gate for BuildNotice and ParseNotice. Both handle some of these sub codes in their default
// branch, so a new one without its own case would be treated as a bare operation byte.
bool IsNoticeSub(uint8_t sub) {
    switch (sub) {
        case drJoined:
        case drAddMember:
        case drWrongPassword:
        case drNameExists:
        case drDone:
        case drMemberLeft:
        case drMessage:
        case drNoSuchRoom:
        case drDelete:
        case drNotOwner:
        case drFailed:
        case drSetCreator:
        case drMemberState:
            return true;
        default:
            return false;
    }
}

TBytes BuildNotice(const TNotice& n) {
    if (!IsNoticeSub(n.Sub)) {
        return {};
    }
    // A zero Code stands for mcRoom. Other values are written unchecked, but ParseNotice takes
    // just mcRoom and mcPrivateNet.
    TBytes out{n.Code ? n.Code : mcRoom, n.Sub};
    switch (n.Sub) {
        case drJoined:
            if (HasTerminator(n.Name) || HasTerminator(n.Founder) || HasTerminator(n.Password)) {
                return {};
            }
            PutId(out, n.Id);
            out.push_back(n.Permanent ? 1 : 0);
            PutField(out, n.Name);
            PutField(out, n.Founder);
            PutField(out, n.Password);
            for (const TMember& m : n.Members) {
                // ParseNotice ends the member list at an empty login, so writing one would hide
                // the members after it.
                if (m.Login.empty() || HasTerminator(m.Login)) {
                    return {};
                }
                PutField(out, m.Login);
                out.push_back(m.State);
            }
            break;
        case drAddMember:
            if (HasTerminator(n.Login)) {
                return {};
            }
            PutId(out, n.Id);
            PutField(out, n.Login);
            out.push_back(n.State);
            break;
        case drMemberLeft:
        case drSetCreator:
            if (HasTerminator(n.Login)) {
                return {};
            }
            PutId(out, n.Id);
            PutField(out, n.Login);
            break;
        case drMessage:
            if (n.Login.size() > 255) {
                return {};
            }
            out.push_back(n.SenderId);
            PutId(out, n.Id);
            PutU32LE(out, n.MsgId);
            out.push_back(uint8_t(n.Login.size()));
            Put(out, n.Login);
            Put(out, n.Text);
            break;
        case drDelete:
            PutId(out, n.Id);
            break;
        case drMemberState:
            PutId(out, n.Id);
            out.push_back(n.State);
            // The login comes last and without a terminator, as the parser takes the rest of the
            // frame for it.
            Put(out, n.Login);
            break;
        case drWrongPassword:
        case drNoSuchRoom:
            out.push_back(n.Operation);
            PutId(out, n.Id);
            break;
        default:  // drDone, drFailed, drNameExists, drNotOwner
            out.push_back(n.Operation);
            break;
    }
    return out;
}

// Fails just when a leading part that the sub code needs is missing. Results of the later reads
// are ignored on purpose, so a short notice still gives what it holds.
std::optional<TNotice> ParseNotice(std::span<const uint8_t> frame) {
    TFrameReader r(frame);
    TNotice n;
    if (!r.U8(n.Code) || (n.Code != mcRoom && n.Code != mcPrivateNet) || !r.U8(n.Sub) ||
        !IsNoticeSub(n.Sub)) {
        return std::nullopt;
    }
    switch (n.Sub) {
        case drJoined: {
            uint8_t kind = 0;
            if (!ReadId(r, n.Id) || !r.U8(kind)) {
                return std::nullopt;
            }
            n.Permanent = kind == 1;
            r.Field(n.Name);
            r.Field(n.Founder);
            r.Field(n.Password);
            while (!r.AtEnd()) {
                TMember m;
                r.Field(m.Login);
                // An empty login ends the list instead of failing the notice; the members read so
                // far are kept.
                if (m.Login.empty()) {
                    break;
                }
                r.U8(m.State);  // missing at the end: state 0
                n.Members.push_back(std::move(m));
            }
            break;
        }
        case drAddMember:
            if (!ReadId(r, n.Id)) {
                return std::nullopt;
            }
            r.Field(n.Login);
            r.U8(n.State);
            break;
        case drMemberLeft:
        case drSetCreator:
            if (!ReadId(r, n.Id)) {
                return std::nullopt;
            }
            r.Field(n.Login);
            break;
        case drMessage: {
            // The own echo needs no more than the message id.
            uint8_t len = 0;
            if (!r.U8(n.SenderId) || !ReadId(r, n.Id) || !r.U32LE(n.MsgId)) {
                return std::nullopt;
            }
            r.U8(len);
            // The announced length is cut to what is left: 10 with 4 bytes remaining gives a
            // 4-byte login and an empty text.
            r.Bytes(std::min<size_t>(len, r.Remaining()), n.Login);
            n.Text = r.Rest();
            break;
        }
        case drDelete:
            if (!ReadId(r, n.Id)) {
                return std::nullopt;
            }
            break;
        case drMemberState:
            if (!ReadId(r, n.Id) || !r.U8(n.State)) {
                return std::nullopt;
            }
            n.Login = r.Rest();
            break;
        case drWrongPassword:
        case drNoSuchRoom:
            if (!r.U8(n.Operation)) {
                return std::nullopt;
            }
            // The id may be absent here, though BuildNotice writes it for these sub codes. Callers
            // must look at HasId before using Id.
            n.HasId = ReadId(r, n.Id);
            break;
        case drDone:
        case drFailed:
            if (!r.U8(n.Operation)) {
                return std::nullopt;
            }
            break;
        default:  // drNameExists, drNotOwner: the operation when there is one
            r.U8(n.Operation);
            break;
    }
    return n;
}

}  // namespace roomframes
