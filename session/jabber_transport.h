// The client's side of the Jabber transport: the frames it sends (import, deactivation,
// agents), the rule for an imported Jabber id, the questions, and the handling of the
// server's transport messages (0xD2, 0xD3, 0xD6 to 0xD9) against a small view.
#pragma once

#include <QString>

#include <cstdint>
#include <span>
#include <vector>

// 0xD3 and 0xD9: [code][optional FF: unencrypted][Jabber id][FF].
struct TJabberAccountFrame {
    bool Full = false;  // at least 3 bytes: the flag and the id were read
    bool Unencrypted = false;
    QString Jid;
};
TJabberAccountFrame ParseJabberAccountFrame(std::span<const uint8_t> Payload);

// The id of an imported account: ASCII letters, digits, "-", "." and "@" only ("_" is not
// allowed here), at least one ".", exactly one "@" not at the start, the last "." after the
// "@" and not at the end, and letters, digits or "-" on both sides of the last "." and the "@".
bool IsValidImportJid(const QString& Jid);

std::vector<uint8_t> JabberImportFrame(uint8_t Own, const QString& Jid, const QString& Password,
                                       bool UseSsl);
std::vector<uint8_t> JabberDeactivateFrame(uint8_t Own);
std::vector<uint8_t> JabberAgentFrame(uint8_t Own, bool Activate, const QString& AgentJid);

// The question of the main menu entry while an account is active.
QString JabberDeactivateQuestion(bool Unencrypted, const QString& Jid);
// The question of the agent entry: deactivation when the agent is online.
QString JabberAgentQuestion(bool AgentOnline, const QString& AgentJid);

// The message of an mcJabberDown reason, empty for no known reason.
QString JabberDownReasonText(int Reason);

enum class TJabberNote { Information, Warning, Error };

// What the transport messages change in the windows.
class TJabberTransportView {
public:
    virtual ~TJabberTransportView() = default;
    virtual QString StatusText() const = 0;
    virtual void SetStatusText(const QString& Text) = 0;
    virtual void RecolourStatusText() = 0;  // the skin's colour
    virtual void EnableJabberMenu(bool Enabled) = 0;
    virtual void ShowNote(TJabberNote Kind, const QString& Text) = 0;
    virtual void ShowAlert(int Image, const QString& Caption, const QString& Text) = 0;
};

// The status line put back after a transport change: rule A takes the custom status text,
// rule B keeps any status line holding "tatus". Both only while signed in.
void RestoreStatusRuleA(TJabberTransportView& View, const QString& CustomStatusText);
void RestoreStatusRuleB(TJabberTransportView& View);

// Handles one of 0xD2, 0xD3, 0xD6, 0xD7, 0xD8, 0xD9 (other codes are ignored); updates
// JabberAccount, JabberLoginPending, OwnJid and JabberUnencrypted.
void HandleJabberTransportFrame(std::span<const uint8_t> Payload, TJabberTransportView& View,
                                const QString& CustomStatusText);
