// The dispatcher's contact handlers: the full contact list, single presence changes and
// contact details. The parsing and the list changes are plain code (contact_list_messages.h,
// presence_messages.h); this file applies their results to the main window.
#include <QFileInfo>
#include <QLabel>

#include <algorithm>
#include <mutex>
#include <span>

#include "app/utils/paths.h"
#include "app/utils/wire_text.h"
#include "chat/chat_presence.h"
#include "ui/chat/chat_windows.h"
#include "games/game_hub.h"
#include "session/contacts/contact_list_messages.h"
#include "session/contacts/presence_messages.h"
#include "session/frame_sender.h"
#include "session/session_client.h"
#include "session/session_state.h"
#include "session/signin_state.h"
#include "session/wire/message_codes.h"
#include "settings/settings_globals.h"
#include "ui/controls/contact_list_box.h"
#include "ui/main/call_handlers.h"
#include "ui/main/desktop_handlers.h"
#include "ui/main/file_transfers_ui.h"
#include "ui/main/avatar_handlers.h"
#include "ui/main/form1.h"
#include "ui/main/frame_handlers.h"
#include "ui/main/sounds.h"
#include "ui/main/ui_standins.h"

namespace {

// The length is capped at the buffer's size, so a larger FrameLength cannot make the parsers read
// past the end. The span does not own its bytes: it is good only while RecvBuffer stays unchanged.
std::span<const uint8_t> Payload(const TForm1& f) {
    const size_t len = std::min<size_t>(FrameLength, f.RecvBuffer.size());
    return {f.RecvBuffer.data(), len};
}

// Alerts and sounds of contact presence are looked at only when one of them may be wanted.
bool PresenceEventsWanted() {
    // The two contact sounds count only while the sound system as a whole is on.
    return ofEventAlerts || (sfSoundSystem && (sfContactOnlineOn || sfContactOfflineOn));
}

// A Jabber contact needs both switches, an own-network contact only the general one.
bool AlertAllowed(uint8_t Kind) {
    return ofEventAlerts && (Kind != ckJabber || ofJabberAlerts);
}

QString AlertText(TPresenceEvent Event) {
    switch (Event) {
        case TPresenceEvent::CameOnline:
            return sAlertUserOnline;
        case TPresenceEvent::WentAway:
            return sAlertUserAway;
        case TPresenceEvent::Left:
            return sAlertUserOffline;
    }
    return {};
}

// The online or offline sound of a contact's change; the sound settings decide.
void PlayPresenceSound(TForm1& f, TPresenceEvent Event, uint8_t Kind) {
    // Going away has no sound of its own, and without a Sounds object the call does nothing.
    if (!f.Sounds || Event == TPresenceEvent::WentAway)
        return;
    f.Sounds->PlayEventSound(Event == TPresenceEvent::CameOnline ? TSoundEvent::ContactOnline
                                                                 : TSoundEvent::ContactOffline,
                             Kind == ckJabber);
}

void SendAvatarRequest(const std::string& Login) {
    const std::vector<uint8_t> frame = AvatarRequestFrame(OwnSessionId, Login);
    SendFrame(frame.data(), static_cast<int>(frame.size()));
}

// Avatars of a fresh list: from the local cache, else asked of the server.
void LoadOrRequestAvatars() {
    // Works on the installed ContactList, so it must run after InstallContactList.
    const QString appData = GetShellFolder(QStringLiteral("appdata"));
    for (const int i : ContactsWithAvatar(ContactList, ContactCount)) {
        Tklient& c = ContactList[i];
        const QString file = AvatarCacheFile(appData, c.AvatarHash);
        // A cached file that exists but cannot be loaded is not asked of the server here.
        if (!file.isEmpty() && QFileInfo::exists(file)) {
            QImage picture;
            picture.load(file);  // a failed load leaves no picture
            // The picture is loaded before the lock is taken, so nobody waiting for the list is
            // held up by the disk.
            std::lock_guard<std::mutex> guard(ContactListLock);
            c.Avatar = picture;
        } else {
            SendAvatarRequest(c.Login);
        }
    }
}

}  // namespace

void HandleContactListMessage(TForm1& f) {
    f.HandleContactList();
}

void HandlePresenceMessage(TForm1& f) {
    // An empty frame has no code byte, so it must be turned away before RecvBuffer[0] is read.
    if (!FrameLength)
        return;
    if (f.RecvBuffer[0] == mcContactInfo)
        f.HandleContactInfo();
    else
        f.HandlePresence();
    // Runs after both kinds of message, even when the handler dropped the frame as unreadable.
    CheckDesktopPeerPresent();
}

// Replaces the whole contact list and brings the session to its running state. The new list stays
// in update until its changes are announced and its groups prepared; only then is it installed,
// and the views are rebuilt from the globals.
void TForm1::HandleContactList() {
    // Only the first list finds stage 4; moving to 5 keeps later lists from repeating these steps.
    // This happens before parsing, so it does not depend on the list being readable.
    if (SignInStage == 4) {
        LogBlink.Stop();
        SetStepPicture(4, true);
        SignInStage = 5;
        EnableSessionMenus(true);  // the first list of the session
    }
    statusbar->setText(sStatusReadingContacts);

    TContactListUpdate update;
    // The current list goes in as well, since the presence changes come from comparing it with the
    // new one. An unreadable list ends the handler before anything is installed.
    if (!ReadContactList(Payload(*this), OwnSessionId, ContactList, ContactCount, OwnLogin, update))
        return;
    // Change indexes refer to update.List, so this loop must come before that list is moved away
    // below.
    if (PresenceEventsWanted()) {
        for (const TListPresenceChange& change : update.Changes) {
            const Tklient& c = update.List[change.Index];
            if (AlertAllowed(c.Kind))
                GlobalHinter.ShowAlert(ListChangePicture(change.Event, c.Kind), FromCp1250(c.Login),
                                       AlertText(change.Event));
            PlayPresenceSound(*this, change.Event, c.Kind);
        }
    }
    // The group file has to be applied while the groups are still in update, because the next line
    // moves them out.
    ApplyGroupFile(update.Groups, OwnLogin, ServerHost);
    InstallContactList(std::move(update.List), std::move(update.Groups));

    if (JabberAccount && JabberLoginPending)
        statusbar->setText(sStatusActivatingJabber);
    OwnStatus.ResetIdle();
    MouseActTimer.SetEnabled(ofAutoAway);
    ShowChatContactList(ChatWindowsPresenceView());
    LoadOrRequestAvatars();
    ListBox1->RebuildContactList();

    sPanel2->hide();
    // While the Jabber login is pending, the earlier status text stays in place.
    if (!JabberLoginPending)
        statusbar->setText(sStatusLoggedIn);
    // Reached only after a list has been installed and shown; the kept own status is restored
    // after this change of state.
    SessionState = 2;
    OwnStatus.RestoreKept();
}

// Applies one contact's change to the list, then announces it, ends what ran with a contact who
// left, and updates the chats and the list box. The lock covers only the list change, so alerts,
// sounds and window updates run without it.
void TForm1::HandlePresence() {
    if (ContactCount == 0)
        return;
    TPresenceMessage message;
    if (!ParsePresence(Payload(*this), message))
        return;
    TPresenceOutcome outcome;
    {
        std::lock_guard<std::mutex> guard(ContactListLock);
        outcome = ApplyPresence(ContactList, ContactCount, message);
    }
    // Index 0 means that no contact matched, as real contacts start at 1. A change of the id alone
    // has nothing to show.
    if (outcome.Index == 0 || outcome.IdOnly)
        return;
    const Tklient& c = ContactList[outcome.Index];
    // None must be excluded here, because the mapping below turns whatever is not CameOnline or
    // WentAway into Left.
    if (PresenceEventsWanted() && outcome.Alert != TPresenceAlert::None) {
        const TPresenceEvent event =
            outcome.Alert == TPresenceAlert::CameOnline ? TPresenceEvent::CameOnline
            : outcome.Alert == TPresenceAlert::WentAway ? TPresenceEvent::WentAway
                                                        : TPresenceEvent::Left;
        if (AlertAllowed(c.Kind))
            GlobalHinter.ShowAlert(PresenceAlertPicture(outcome.Alert, c.Kind, c.IconSet()),
                                   PresenceAlertCaption(c), AlertText(event));
        // Judged apart from the alert, so a sound can play for a contact whose alerts are switched
        // off.
        if (outcome.Sound)
            PlayPresenceSound(*this, event, c.Kind);
    }
    // The id is narrowed to one byte for these calls, so the range is checked first: 300 would
    // become 44 and end the sessions of another contact.
    if (outcome.EndSessions && outcome.PeerId > 0 && outcome.PeerId < 256) {
        CallContactLeft(uint8_t(outcome.PeerId), PresenceAlertCaption(c));
        GameContactLeft(uint8_t(outcome.PeerId));
        FileTransfersContactLeft(uint8_t(outcome.PeerId));
    }
    ShowChatPresence(ChatWindowsPresenceView(), outcome.Index, outcome.OldStatus);
    ListBox1->RebuildContactList();
}

// Contact details change neither membership nor presence here, so refreshing the rows is enough
// and no alert is raised.
void TForm1::HandleContactInfo() {
    TContactInfoMessage message;
    if (!ParseContactInfo(Payload(*this), message))
        return;
    std::vector<std::string> requests;
    {
        std::lock_guard<std::mutex> guard(ContactListLock);
        // Returns the logins whose avatars must be asked for. The requests go out after the lock
        // is released, so sending does not hold up the list.
        requests = ApplyContactInfo(ContactList, ContactCount, message);
    }
    for (const std::string& login : requests)
        SendAvatarRequest(login);
    ListBox1->RefreshRows();
}

void RegisterContactHandlers(TSessionClient& session, TForm1& f) {
    const auto on = [&session, &f](uint8_t code, void (*handler)(TForm1&)) {
        // The stored handler keeps a reference to the form, not a copy, so the form must outlive
        // its registration in the session. The function pointer is captured by value because the
        // parameter is gone once this call returns.
        session.RegisterHandler(code, [&f, handler](TSessionClient&) { handler(f); });
    };
    // Both list codes share one handler. Details and presence share another, which tells them
    // apart by the frame's first byte.
    on(mcContactList, HandleContactListMessage);
    on(mcContactListEx, HandleContactListMessage);
    on(mcContactInfo, HandlePresenceMessage);
    on(mcPresence, HandlePresenceMessage);
    on(mcContactAvatar, HandleContactAvatar);
    on(mcNatInfo, HandleNatInfo);
    on(mcEmailResult, HandleEmailResult);
}
