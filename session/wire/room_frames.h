// Layouts of the discussion-room messages (mcRoom; the server's mcPrivateNet replies use the
// same sub-codes and layouts). Byte 0 is the code, byte 1 the sub-code. A room is named by
// the 8 bytes the server chose. Texts are byte strings: room names and message texts UTF-8,
// logins and passwords 8-bit; most fields end with 0xFF.
//
// Sub-codes 3, 10, 13 and 18 exist in both directions; only 10 keeps its layout, so the
// reader is told which side sent the frame.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Room sub-codes (byte 1).
constexpr uint8_t drCreate = 1;
constexpr uint8_t drJoined = 2;
constexpr uint8_t drAddMember = 3;
constexpr uint8_t drLeave = 4;
constexpr uint8_t drWrongPassword = 5;
constexpr uint8_t drNameExists = 6;
constexpr uint8_t drDone = 7;
constexpr uint8_t drRejoin = 8;
constexpr uint8_t drMemberLeft = 9;
constexpr uint8_t drMessage = 10;
constexpr uint8_t drNoSuchRoom = 11;
constexpr uint8_t drJoin = 12;
constexpr uint8_t drDelete = 13;
constexpr uint8_t drNotOwner = 14;
constexpr uint8_t drFailed = 15;
constexpr uint8_t drSetPassword = 16;
constexpr uint8_t drKick = 17;
constexpr uint8_t drSetCreator = 18;
constexpr uint8_t drMemberState = 19;

namespace roomframes {

using TBytes = std::vector<uint8_t>;
using TRoomId = std::array<uint8_t, 8>;

constexpr size_t IdSize = 8;
constexpr uint8_t TextEnd = 0xFF;

struct TMember {
    std::string Login;
    uint8_t State = 0;  // 0 when the frame ended before the state byte
    bool operator==(const TMember&) const = default;
};

// ---- Client to server ----------------------------------------------------------------------

// One request. Which fields a sub-code carries:
//   drCreate       Own, Permanent, Name, Password, Invited (temporary rooms only)
//   drAddMember, drKick, drSetCreator   Own, Id, Login
//   drLeave        Own, Id (then one 0 byte: always 12 bytes)
//   drRejoin, drDelete, drSetPassword   Own, Id, Password
//   drMessage      Own, Id, MsgId, Login (at most 255 bytes), Text
//   drJoin         Own, Name, Password
struct TRequest {
    uint8_t Sub = 0;
    uint8_t Own = 0;
    TRoomId Id{};
    bool Permanent = false;
    std::string Name, Password, Login, Text;
    std::vector<std::string> Invited;
    uint32_t MsgId = 0;
    bool operator==(const TRequest&) const = default;
};
bool IsRequestSub(uint8_t sub);
// Empty for a sub-code that is not a request or a field holding the 0xFF terminator.
TBytes BuildRequest(const TRequest& r);
// The server's strict reading: code mcRoom, every terminator present, drLeave exactly 12
// bytes, drMessage's login length inside the frame, no bytes after the last field.
std::optional<TRequest> ParseRequest(std::span<const uint8_t> frame);

// ---- Server to client ----------------------------------------------------------------------

// One notice or reply of the server. Which fields a sub-code carries:
//   drJoined        Id, Permanent, Name, Founder, Password, Members
//   drAddMember     Id, Login, State
//   drMemberLeft, drSetCreator (Login = the founder)   Id, Login
//   drMessage       SenderId, Id, MsgId, Login, Text
//   drDelete        Id
//   drMemberState   Id, State, Login (to the end, no terminator)
//   drWrongPassword, drNoSuchRoom   Operation, Id
//   drDone, drFailed   Operation
//   drNameExists, drNotOwner   Operation (optional)
struct TNotice {
    uint8_t Code = 0;  // mcRoom or mcPrivateNet
    uint8_t Sub = 0;
    TRoomId Id{};
    bool HasId = false;  // drWrongPassword, drNoSuchRoom: the frame held the room id
    bool Permanent = false;
    std::string Name, Founder, Password, Login, Text;
    std::vector<TMember> Members;
    uint8_t State = 0;
    uint8_t Operation = 0;
    uint8_t SenderId = 0;
    uint32_t MsgId = 0;
    bool operator==(const TNotice&) const = default;
};
bool IsNoticeSub(uint8_t sub);
TBytes BuildNotice(const TNotice& n);
// The client's reading. Frames shorter than their fixed fields give nothing; a field that
// runs past the end ends with the frame (a missing terminator, a login length beyond the
// frame, a member without its state byte). Code mcRoom or mcPrivateNet.
std::optional<TNotice> ParseNotice(std::span<const uint8_t> frame);

// Two room ids are equal when all 8 bytes are.
inline bool SameRoom(const TRoomId& a, const TRoomId& b) {
    return a == b;
}

}  // namespace roomframes
