/*
 * Keeps two records of the docked chat windows in agreement: Tags gives the window on each page,
 * and a window's TabIndex gives its page. TabIndex also holds two marks, TabNotDocked and
 * TabOwnWindow, which are not page numbers and must survive renumbering. Removing, moving or
 * undocking pages therefore has to go through the functions here. The rest derives captions,
 * pictures and the leave question from a window's state.
 */
#include "chat/chat_tabs.h"

#include "app/utils/wire_text.h"
#include "lang/ui_texts.h"

QString RoomQuestionName(const TChatWinState& W) {
    return W.RoomName.isEmpty() ? ChatTabCaption(W) : W.RoomName;
}

QString ChatTabCaption(const TChatWinState& W) {
    return W.CaptionText.isEmpty() ? FromCp1250(W.ContactLogin) : W.CaptionText;
}

QString ChatContainerCaption(const TChatPool& Pool, int Tag, int Language) {
    if (Tag < 1 || Tag > ChatPoolSize) {
        return QStringLiteral("Vantok chat");
    }
    const QString caption = ChatTabCaption(Pool.Window(Tag));
    if (Language == 0) {
        return QStringLiteral("Vantok rozhovor: ") + caption;
    }
    if (Language == 1) {
        return QStringLiteral("Vantok chat: ") + caption;
    }
    return {};
}

bool ChatTabShows(const TChatPool& Pool, const std::vector<int>& Tags, int n) {
    if (n < 1 || n > ChatPoolSize) {
        return false;
    }
    const int k = Pool.Window(n).TabIndex;
    // Both directions must agree, so an index left over from a page that now shows another window
    // does not count.
    return k >= 0 && k < static_cast<int>(Tags.size()) && Tags[size_t(k)] == n;
}

// With Tags 3, 7, 9 and k = 1, window 7 gets NewTabIndex, window 9 moves from index 2 to 1, Tags
// becomes 3, 9 and the result is 7.
int RemoveChatTab(TChatPool& Pool, std::vector<int>& Tags, int k, int NewTabIndex) {
    if (k < 0 || k >= static_cast<int>(Tags.size())) {
        return 0;
    }
    const int tag = Tags[size_t(k)];
    if (tag >= 1 && tag <= ChatPoolSize) {
        Pool.Window(tag).TabIndex = NewTabIndex;
    }
    for (int n = 1; n <= ChatPoolSize; ++n) {
        int& t = Pool.Window(n).TabIndex;
        // The removed window is skipped because it already holds its new value, which must not be
        // lowered.
        if (n != tag && t > k && t < TabOwnWindow) {
            --t;
        }
    }
    Tags.erase(Tags.begin() + k);
    return tag;
}

void RenumberChatTabs(TChatPool& Pool, const std::vector<int>& Tags) {
    for (size_t i = 0; i < Tags.size(); ++i) {
        const int tag = Tags[i];
        if (tag < 1 || tag > ChatPoolSize) {
            continue;
        }
        int& t = Pool.Window(tag).TabIndex;
        // Only a window that already has a page number is renumbered; the two marks stay as they
        // are.
        if (t >= 0 && t < TabOwnWindow) {
            t = static_cast<int>(i);
        }
    }
}

std::vector<int> UndockAllChatTabs(TChatPool& Pool, bool ChatTabs) {
    std::vector<int> windows;
    for (int n = 1; n <= ChatPoolSize; ++n) {
        int& t = Pool.Window(n).TabIndex;
        if (t != TabOwnWindow) {
            // A window without a page may also get a new mark here, but it is not returned because
            // it has no panel to take back.
            if (t >= 0) {
                windows.push_back(n);
            }
            t = ChatTabs ? TabNotDocked : TabOwnWindow;
        }
    }
    return windows;
}

int ChatTabImage(const TChatWinState& W, int Preset) {
    if (W.IsRoom) {
        return ChatTabImageRoom;
    }
    if (W.Proto == cpNative) {
        // A disabled send button, as after an anti-spam block, also gives the offline picture,
        // even while the contact has a session id.
        return W.ContactId > 0 && W.SendEnabled ? ChatTabImageOnline : ChatTabImageOffline;
    }
    if (W.Proto == cpJabber) {
        return W.Preactive.empty() && W.SendEnabled ? ChatTabImageJabberOnline
                                                    : ChatTabImageJabberOffline;
    }
    return Preset;
}

QString LeaveRoomQuestion(const QString& Names) {
    return sLeaveRoomQuery + u'"' + Names + QStringLiteral("\".\r") + sContinue + u'?';
}

bool ClosingAsksToLeaveRoom(const TChatWinState& W, bool SignedIn, bool Quiet) {
    return W.IsRoom && W.RoomMembers.size() > 1 && SignedIn && !Quiet;
}
