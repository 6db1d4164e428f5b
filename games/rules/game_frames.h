// The two session messages of the games, as bytes. mcGomoku (0x46) goes from one player to the
// others of its list in one frame that the server fans out; mcGame (0xFE) goes to one receiver.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

using TBytes = std::vector<uint8_t>;

constexpr uint8_t gmFrameCode = 0xFE;  // mcGame
constexpr uint8_t gkFrameCode = 0x46;  // mcGomoku

// Game types: the top byte of a game id.
constexpr uint8_t gtGomoku = 1;
constexpr uint8_t gtReversi = 2;
constexpr uint8_t gtConnect4 = 3;

// mcGomoku sub-codes.
constexpr uint8_t gkInvite = 11;
constexpr uint8_t gkStart = 14;
constexpr uint8_t gkLeave = 15;
constexpr uint8_t gkMove = 16;

// mcGame sub-codes.
constexpr uint8_t gmGomokuAccept = 12;
constexpr uint8_t gmGomokuRefuse = 13;
constexpr uint8_t gmReversiInvite = 20;
constexpr uint8_t gmReversiMove = 21;
constexpr uint8_t gmReversiReady = 22;
constexpr uint8_t gmReversiLeave = 23;
constexpr uint8_t gmConnect4Invite = 30;
constexpr uint8_t gmConnect4Move = 31;
constexpr uint8_t gmConnect4Ready = 32;
constexpr uint8_t gmConnect4Leave = 33;

// A new game id: the low 24 bits of random, the type in the top byte.
int32_t MakeGameId(uint8_t type, uint32_t random);
uint8_t GameTypeOf(int32_t gameId);

// The sub-codes that accept and refuse an invitation of a game type (0 for another type).
uint8_t AcceptCodeOf(uint8_t gameType);
uint8_t RefuseCodeOf(uint8_t gameType);

// [46][own][sub][game id 4][data][recipients][recipient count].
TBytes BuildGomokuFrame(uint8_t own, uint8_t sub, int32_t gameId, std::span<const uint8_t> data,
                        std::span<const uint8_t> recipients);
// [FE][own][receiver][sub][game id 4][data].
TBytes BuildGameFrame(uint8_t own, uint8_t receiver, uint8_t sub, int32_t gameId,
                      std::span<const uint8_t> data = {});
// The 8-byte answer to a received frame of either kind: [FE][own][its sender][sub][its game id].
TBytes BuildReply(std::span<const uint8_t> received, uint8_t own, uint8_t sub);

struct TGomokuInvitePlayer {
    uint8_t Id = 0;
    std::string Login;  // 8-bit text; a 0xFF in it is dropped when the invitation is built
};

// gkInvite data: [win length][field size][player count] then each [id][login][FF].
TBytes BuildGomokuInviteData(int winLength, int fieldSize,
                             const std::vector<TGomokuInvitePlayer>& players);

// A received copy of mcGomoku: [46][sender][sub][game id 4][data].
struct TGomokuFrame {
    uint8_t Sender = 0;
    uint8_t Sub = 0;
    int32_t GameId = 0;
    std::span<const uint8_t> Data;
};
std::optional<TGomokuFrame> ParseGomokuFrame(std::span<const uint8_t> frame);

// mcGame as received: [FE][sender][receiver][sub][game id 4][data].
struct TGameFrame {
    uint8_t Sender = 0;
    uint8_t Receiver = 0;
    uint8_t Sub = 0;
    int32_t GameId = 0;
    std::span<const uint8_t> Data;
};
std::optional<TGameFrame> ParseGameFrame(std::span<const uint8_t> frame);

// A received gomoku invitation that this client can join: field size 10 to 30 in steps of 5,
// win length 4 to 7, two to four players among whom the own id stands once. Anything else
// gives nothing (and is refused).
struct TGomokuInvite {
    int WinLength = 0;
    int FieldSize = 0;
    std::vector<TGomokuInvitePlayer> Players;
    int OwnNumber = 0;  // 1-based position of the own id
};
std::optional<TGomokuInvite> ParseGomokuInvite(std::span<const uint8_t> frame, uint8_t own);

// The colour byte of a reversi or connect-four invitation (1 or 2), 0 when missing or wrong.
uint8_t InvitedColour(std::span<const uint8_t> frame);
