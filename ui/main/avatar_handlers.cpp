/*
 * Applies a received contact avatar to the contact list under its lock, then refreshes the list
 * box and the open chat windows that show that contact.
 */
#include "ui/main/avatar_handlers.h"

#include <algorithm>
#include <mutex>

#include "app/utils/paths.h"
#include "chat/chat_pool.h"
#include "ui/chat/chat_window.h"
#include "ui/chat/chat_windows.h"
#include "ui/controls/contact_list_box.h"
#include "ui/main/form1.h"

std::vector<int> ChatWindowsShowingAvatar(const TChatPool& Pool, const std::string& Login) {
    std::vector<int> Numbers;
    for (int N = 1; N <= Pool.Count(); ++N) {
        const TChatWinState& W = Pool.Window(N);
        if (W.ContactLogin == Login && W.Proto == cpNative && W.ContactId > 0 && !W.IsRoom)
            Numbers.push_back(N);
    }
    return Numbers;
}

void HandleContactAvatar(TForm1& f) {
    // The length is capped at the buffer's size, so the parser is not given a range past its end.
    const size_t Len = std::min<size_t>(FrameLength, f.RecvBuffer.size());
    TContactAvatarMessage M;
    if (!ParseContactAvatar({f.RecvBuffer.data(), Len}, M))
        return;
    const QString AppData = GetShellFolder(QStringLiteral("appdata"));
    TContactAvatarOutcome Outcome;
    {
        std::lock_guard<std::mutex> Guard(ContactListLock);
        Outcome = ApplyContactAvatar(ContactList, ContactCount, M, AppData);
    }
    // Contacts are numbered from 1, so a CachedIndex of 0 means that no contact needs its windows
    // refreshed now.
    if (!Outcome.CachedIndex)
        return;  // the new state shows at the list's next repaint
    if (f.ListBox1)
        f.ListBox1->RefreshRows();
    const std::string login = ContactList[size_t(Outcome.CachedIndex)].Login;
    // A number in the pool need not have a window, hence the null check.
    for (const int n : ChatWindowsShowingAvatar(ChatWinStates, login))
        if (TForm2* w = ChatWindow(n))
            w->RefreshAvatar();
}
