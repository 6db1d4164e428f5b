// Discussion rooms of the server: temporary rooms made from the contact list that live while
// they have members, and permanent rooms joined by name and password that are kept in the
// account database across restarts. Every request names its sender in byte 2, which must be
// the sender's own session id; everything but create and join needs the sender to be a
// member. Members are signed-in users; a sign-out leaves every room.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "localserver/contacts.h"
#include "session/wire/room_frames.h"

class TAccountStore;
class TSignedInUsers;
class TPresenceBoard;
class TContactStore;

// The invite check of the server: the invitee is on the inviter's list and has not blocked
// the inviter.
bool RoomInviteAllowed(const TContactStore& contacts, int64_t inviter, int64_t invitee);

class TRoomService {
public:
    TRoomService(const TAccountStore& accounts, const TSignedInUsers& users,
                 const TPresenceBoard& board);
    ~TRoomService();
    TRoomService(const TRoomService&) = delete;
    TRoomService& operator=(const TRoomService&) = delete;

    // Opens the table of permanent rooms in dataDir's account database and loads them.
    bool Open(const std::string& dataDir, std::string* error = nullptr);
    bool OpenFile(const std::string& path, std::string* error = nullptr);
    bool IsOpen() const { return Db != nullptr; }
    // Whether inviter may bring invitee into a room (create, add member); set before the
    // first frame (the server sets RoomInviteAllowed).
    using TInviteCheck = std::function<bool(int64_t inviter, int64_t invitee)>;
    void SetInviteCheck(TInviteCheck check) { MayInvite = std::move(check); }

    static bool Handles(uint8_t code);
    // One mcRoom frame of the signed-in sender (byte 0 = code).
    TOutgoingList HandleFrame(std::span<const uint8_t> payload, uint8_t senderId, int64_t account);
    // The member's presence changed: drMemberState to the other members of its rooms.
    TOutgoingList StatusChanged(int64_t account, uint8_t status);
    // The user signed out: it leaves every room.
    TOutgoingList SignedOut(int64_t account);

    // Limits the server keeps.
    static constexpr size_t MaxNameBytes = 120;  // 30 characters of UTF-8
    static constexpr size_t MinNameChars = 5;    // permanent rooms
    static constexpr size_t MaxPasswordBytes = 30;
    static constexpr size_t MaxLoginBytes = 64;
    static constexpr size_t MaxInvited = 50;
    static constexpr size_t MaxMembers = 255;
    static constexpr size_t MaxTextBytes = 8192;
    // Permanent rooms one account may have founded (more are refused with drFailed).
    static constexpr size_t MaxPermanentPerFounder = 20;

    // For tests: the rooms the server holds.
    size_t RoomCount() const;

private:
    struct TMember {
        int64_t Account = 0;
        uint8_t Session = 0;
        std::string Login;
    };
    struct TRoom {
        roomframes::TRoomId Id{};
        bool Permanent = false;
        std::string Name;      // UTF-8 as created
        std::string Password;  // 8-bit
        int64_t Founder = 0;   // account
        std::vector<TMember> Members;
        // Temporary rooms admit only these (the creator, the invited, the added ones);
        // a kicked account of either kind of room stays out until a member adds it again.
        std::set<int64_t> Invited, Kicked;
    };

    TRoom* Find(const roomframes::TRoomId& id);
    TRoom* FindPermanentByName(const std::string& name);
    static TMember* MemberOf(TRoom& room, int64_t account);
    roomframes::TRoomId NewId();
    std::optional<TMember> Signed(uint8_t session, int64_t account) const;
    uint8_t StateOf(int64_t account) const;
    std::string FounderLogin(const TRoom& room) const;

    std::vector<uint8_t> JoinedFrame(const TRoom& room) const;
    static void ToAll(const TRoom& room, const std::vector<uint8_t>& frame, TOutgoingList& out,
                      int64_t except = 0);
    static std::vector<uint8_t> Reply(uint8_t sub, uint8_t operation);
    static std::vector<uint8_t> ReplyWithId(uint8_t sub, uint8_t operation,
                                            const roomframes::TRoomId& id);
    void Enter(TRoom& room, const TMember& m, TOutgoingList& out);
    void Remove(size_t roomIndex, int64_t account, TOutgoingList& out);

    bool Store(const TRoom& room);
    bool Erase(const TRoom& room);

    const TAccountStore& Accounts;
    const TSignedInUsers& Users;
    const TPresenceBoard& Board;
    TInviteCheck MayInvite;
    mutable std::mutex Lock;
    std::vector<TRoom> Rooms;
    sqlite3* Db = nullptr;
};
