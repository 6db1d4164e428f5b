// The chat windows across sessions: what a disconnect leaves in the unsent-messages list,
// what a new sign-in keeps or empties, and the day separator. The rules work on the pool
// state (chat_pool.h); chat_windows_lifecycle.h applies them to the windows.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/chat_pool.h"
#include "chat/chat_send.h"  // TFrameBytes
#include "chat/day_separator.h"

// One unsent message of the unsent-messages window.
struct TlostmsgW {
    std::string Text;       // UTF-8 bytes as sent
    std::string Recipient;  // the recipient's login (the room name for a room message)
    uint8_t State = 1;      // 1 = not delivered
    bool Room = false;      // sent into a room: listed, never sent again as a stored message
};

// [0xAC][OwnId][login][0xFF][text]: a message sent again after the sign-in.
TFrameBytes BuildStoredMessageFrame(uint8_t OwnId, std::string_view Login, std::string_view Text);

// The disconnect: every pending message of windows 1..Count leaves its window (state 1); the
// windows lose their send button and show themselves offline (TChatPool::DisconnectReset).
std::vector<TlostmsgW> TakeUnsentMessages(TChatPool& Pool);

// Sends every state-1 entry that is not a room message as mcStoredMessage and removes it; the
// others keep their order. Returns how many were sent.
int ResendUnsent(std::vector<TlostmsgW>& Messages, uint8_t OwnId,
                 const std::function<void(const TFrameBytes&)>& Send);

// The sign-in is the account of the lost session: login and server equal ignoring case.
bool SameLostAccount(const QString& LostServer, const QString& LostLogin, const QString& Server,
                     const QString& Login);

// Same account: the window keeps its contact and waits for the first contact list to bind it
// again. Returns true when it was a room window (then to be closed or undocked).
bool KeepChatWindowAfterSignIn(TChatWinState& W);
// Another account: the window is emptied, unbound and hidden; only its number, its docking
// and its minimized state stay.
void ClearChatWindowAfterSignIn(TChatWinState& W);

// The windows that get the date line: 1..Count that show a partner online, show an offline
// partner (Preactive) or sit in the tabbed container.
std::vector<int> DateLineWindows(const TChatPool& Pool);
