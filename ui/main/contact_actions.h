// The contact actions of the main window: removing a contact or a group, the chime,
// re-requesting authorization, invisibility and blocking, moving groups, e-mail, and the
// server's e-mail result. Frames and questions are plain functions; the actions work on
// ContactList / GroupList through a replaceable host.
#pragma once

#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "session/contacts/contact_record.h"
#include "session/wire/message_codes.h"

// Tklient.Flags: there is no authorization to ask for.
constexpr uint8_t cfNoAuthRequest = 0x01;

constexpr uint32_t ChimeIntervalMs = 60000;
constexpr int ChimeSentAlertPicture = 19;

using TActionFrame = std::vector<uint8_t>;

// [93][own][kind][login, or Jabber id][FF][FF]: the contact leaves its group.
TActionFrame UngroupFrame(uint8_t own, const Tklient& c);
// [97][own][login] for an own-network contact, [D5][own][Jabber id] for a Jabber one.
TActionFrame RemoveContactFrame(uint8_t own, const Tklient& c);
// [09][own][session id].
TActionFrame ChimeFrame(uint8_t own, uint8_t id);
// [A1][own][kind][login, or Jabber id].
TActionFrame AuthReRequestFrame(uint8_t own, const Tklient& c);
// [code][own][login]: mcVisibleTo, mcInvisibleTo, mcBlockContact, mcUnblockContact.
TActionFrame LoginFrame(uint8_t code, uint8_t own, const Tklient& c);

// The questions, in the current language of the UI text globals.
QString RemoveContactQuestion(const Tklient& c);
QString ReauthQuestion(const Tklient& c);
QString BlockQuestion(const Tklient& c);
// "mailto:" and the address as the path only (no header can be smuggled in).
QUrl MailtoUrl(const Tklient& c);

// mcEmailResult: the information to show, or nothing (another result value, a short frame).
std::optional<QString> EmailResultText(std::span<const uint8_t> payload, int language);

// The hidden diagnostics of the custom status button.
QString ContactListDiagnostics(const std::vector<Tklient>& list, int count);
// The call leaf's playback queue, listener step and payload length.
QString CallDiagnostics();

// What the actions do outside the lists; the program's by default.
struct TContactActionHost {
    std::function<void(const TActionFrame&)> Send;              // SendFrame
    std::function<bool(const QString&)> Ask;                    // TDlgYesNo.Ask
    std::function<void(uint8_t kind, const QString&)> ShowMsg;  // TDlgWin.ShowMsg, queued
    std::function<uint32_t()> Tick;                             // GetTickCount
    std::function<void(int picture, const QString& caption, const QString& text)> Alert;
    std::function<void(const Tklient&)> ChimeSentInChats;  // the chat windows' chime line
    std::function<bool(const QUrl&)> OpenUrl;              // QDesktopServices
};
TContactActionHost ProgramContactActionHost();
// The host that the main window's handlers use; tests replace its members.
extern TContactActionHost ContactActionHost;

// Algorithm of the remove item: with a contact (ContactList index) its removal, else with a
// group (GroupList index) the group's deletion. Returns whether the list must be rebuilt.
bool RemoveContactOrGroup(int contact, int group, const TContactActionHost& host);
// The chime, at most one per minute for each contact.
void ChimeContact(int contact, const TContactActionHost& host);
void ReRequestAuthorization(int contact, const TContactActionHost& host);
// Invisibility and blocking by the item's check state; return the new check state.
bool SetInvisibility(int contact, bool checked, const TContactActionHost& host);
bool SetBlocking(int contact, bool checked, const TContactActionHost& host);
// Moves group index by -1 (up) or +1 (down); returns whether it moved.
bool MoveGroup(int group, int delta);
void SendEmailTo(int contact, const TContactActionHost& host);
