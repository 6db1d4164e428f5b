/*
 * Turns the values of the game messages into bytes and back, for both frame kinds and for the
 * gomoku invitation carried inside one of them. The parsers check length and frame code before
 * they read a field. ParseGomokuInvite and InvitedColour build on them and add the checks of the
 * content. Nothing is kept between calls, so their order does not matter.
 */
#include "games/rules/game_frames.h"

#include <algorithm>

namespace {

// Lowest byte first, so the game type in the top byte travels last: 0x02000005 goes out as 05 00
// 00 02. GetId must mirror this order.
void PutId(TBytes& out, int32_t gameId) {
    const uint32_t v = uint32_t(gameId);
    for (int i = 0; i < 4; ++i) {
        out.push_back(uint8_t(v >> (8 * i)));
    }
}

// Reads four bytes without a length check: the caller has already made sure that at + 4 lies
// within b.
int32_t GetId(std::span<const uint8_t> b, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        v |= uint32_t(b[at + size_t(i)]) << (8 * i);
    }
    return int32_t(v);
}

// Bytes before the data: code, sender, sub-code and the four id bytes make 7; mcGame adds the
// receiver and has 8.
constexpr size_t GomokuHeader = 7;
constexpr size_t GameHeader = 8;

}  // namespace

// The mask keeps random bits out of the type byte: type 2 with 0xAB123456 gives 0x02123456.
int32_t MakeGameId(uint8_t type, uint32_t random) {
    return int32_t((random & 0xFFFFFFu) | (uint32_t(type) << 24));
}

uint8_t GameTypeOf(int32_t gameId) {
    return uint8_t(uint32_t(gameId) >> 24);
}

uint8_t AcceptCodeOf(uint8_t gameType) {
    switch (gameType) {
        case gtGomoku:
            return gmGomokuAccept;
        case gtReversi:
            return gmReversiReady;
        case gtConnect4:
            return gmConnect4Ready;
        default:
            return 0;
    }
}

uint8_t RefuseCodeOf(uint8_t gameType) {
    switch (gameType) {
        case gtGomoku:
            return gmGomokuRefuse;
        case gtReversi:
            return gmReversiLeave;
        case gtConnect4:
            return gmConnect4Leave;
        default:
            return 0;
    }
}

TBytes BuildGomokuFrame(uint8_t own, uint8_t sub, int32_t gameId, std::span<const uint8_t> data,
                        std::span<const uint8_t> recipients) {
    TBytes out{gkFrameCode, own, sub};
    PutId(out, gameId);
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), recipients.begin(), recipients.end());
    out.push_back(uint8_t(recipients.size()));
    return out;
}

TBytes BuildGameFrame(uint8_t own, uint8_t receiver, uint8_t sub, int32_t gameId,
                      std::span<const uint8_t> data) {
    TBytes out{gmFrameCode, own, receiver, sub};
    PutId(out, gameId);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

TBytes BuildReply(std::span<const uint8_t> received, uint8_t own, uint8_t sub) {
    // Both kinds are answered with an mcGame frame, addressed to the sender found in byte 1. The
    // id offsets differ because mcGame has a receiver byte before the sub-code. Anything else
    // gives an empty result.
    if (received.size() >= GameHeader && received[0] == gmFrameCode) {
        return BuildGameFrame(own, received[1], sub, GetId(received, 4));
    }
    if (received.size() >= GomokuHeader && received[0] == gkFrameCode) {
        return BuildGameFrame(own, received[1], sub, GetId(received, 3));
    }
    return {};
}

TBytes BuildGomokuInviteData(int winLength, int fieldSize,
                             const std::vector<TGomokuInvitePlayer>& players) {
    TBytes out{uint8_t(winLength), uint8_t(fieldSize), uint8_t(players.size())};
    for (const TGomokuInvitePlayer& p : players) {
        out.push_back(p.Id);
        for (char c : p.Login) {
            // 0xFF ends a login, so one inside the text would cut the entry in two for the reader.
            if (uint8_t(c) != 0xFF) {
                out.push_back(uint8_t(c));
            }
        }
        out.push_back(0xFF);
    }
    return out;
}

std::optional<TGomokuFrame> ParseGomokuFrame(std::span<const uint8_t> frame) {
    if (frame.size() < GomokuHeader || frame[0] != gkFrameCode) {
        return std::nullopt;
    }
    TGomokuFrame f;
    f.Sender = frame[1];
    f.Sub = frame[2];
    f.GameId = GetId(frame, 3);
    // A view into frame, not a copy: it is valid while the caller's buffer lives and stays
    // unchanged.
    f.Data = frame.subspan(GomokuHeader);
    return f;
}

std::optional<TGameFrame> ParseGameFrame(std::span<const uint8_t> frame) {
    if (frame.size() < GameHeader || frame[0] != gmFrameCode) {
        return std::nullopt;
    }
    TGameFrame f;
    f.Sender = frame[1];
    f.Receiver = frame[2];
    f.Sub = frame[3];
    f.GameId = GetId(frame, 4);
    f.Data = frame.subspan(GameHeader);
    return f;
}

std::optional<TGomokuInvite> ParseGomokuInvite(std::span<const uint8_t> frame, uint8_t own) {
    const auto f = ParseGomokuFrame(frame);
    if (!f || f->Sub != gkInvite || f->Data.size() < 3 || own == 0 ||
        GameTypeOf(f->GameId) != gtGomoku) {
        return std::nullopt;
    }
    TGomokuInvite inv;
    inv.WinLength = f->Data[0];
    inv.FieldSize = f->Data[1];
    if (inv.WinLength < 4 || inv.WinLength > 7 || inv.FieldSize < 10 || inv.FieldSize > 30 ||
        inv.FieldSize % 5 != 0) {
        return std::nullopt;
    }
    // Entries: [id][login bytes][FF]; the last one may end with the frame.
    size_t at = 3;
    const auto data = f->Data;
    while (at < data.size()) {
        TGomokuInvitePlayer p;
        p.Id = data[at++];
        while (at < data.size() && data[at] != 0xFF) {
            p.Login.push_back(char(data[at++]));
        }
        // Without a closing 0xFF this moves at one past the size, which the loop condition still
        // handles.
        ++at;  // the 0xFF
        if (p.Id == 0 || inv.Players.size() == 4) {
            return std::nullopt;
        }
        for (const auto& q : inv.Players) {
            if (q.Id == p.Id) {
                return std::nullopt;
            }
        }
        inv.Players.push_back(std::move(p));
        if (inv.Players.back().Id == own) {
            inv.OwnNumber = int(inv.Players.size());
        }
    }
    // The announced count must match the entries read, and the sender must be listed first, since
    // position 1 is the founder's. OwnNumber still 0 means the own id was not listed.
    if (inv.Players.size() != f->Data[2] || inv.Players.size() < 2 || inv.OwnNumber == 0 ||
        inv.Players.front().Id != f->Sender) {
        return std::nullopt;
    }
    return inv;
}

uint8_t InvitedColour(std::span<const uint8_t> frame) {
    const auto f = ParseGameFrame(frame);
    if (!f || f->Data.empty() || (f->Data[0] != 1 && f->Data[0] != 2)) {
        return 0;
    }
    return f->Data[0];
}
