// The chat windows' side of a contact's presence change: status lines, captions and the
// binding of the windows to the contact's session id.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

#include "chat/chat_pool.h"

struct Tklient;

// A status line for the view of window Window (1..20).
struct TChatPresenceLine {
    int Window = 0;
    QString Text;
};

// Contact List[Index] (entries 1..Count) has just changed from OldStatus: windows that lose
// their partner show him offline and forget his session id, a window kept for his login is
// bound again when he comes back, and the windows bound to him take his id and caption.
// Returns the lines to append, in window order.
std::vector<TChatPresenceLine> ChatPresenceChanged(TChatPool& Pool,
                                                   const std::vector<Tklient>& List, int Count,
                                                   int Index, uint8_t OldStatus);

// A full contact list has replaced List (entries 1..Count): a window whose partner is no
// longer there shows him gone and keeps his login; a window kept for a login is bound again
// to that contact when he is signed in. Returns the lines to append, in window order.
std::vector<TChatPresenceLine> ChatContactListArrived(TChatPool& Pool,
                                                      const std::vector<Tklient>& List, int Count);

// What the chat windows show of the two; the windows implement it.
class TChatPresenceView {
public:
    virtual ~TChatPresenceView() = default;
    // Appends Text to the view of window Window (1..20).
    virtual void AddNoteLine(int Window, const QString& Text) = 0;
    // Renews the caption of every window made so far.
    virtual void RefreshCaptions() = 0;
};

// The two on the program's pool and contact list, with the lines written into the windows
// (current time and text) and every used window's caption renewed.
void ShowChatPresence(TChatPresenceView& View, int Index, uint8_t OldStatus);
void ShowChatContactList(TChatPresenceView& View);
