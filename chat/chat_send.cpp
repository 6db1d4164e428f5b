/*
 * Turns the text of the input box into what one send needs: the text to show, the bytes for the
 * wire and the flags for the note lines. ChatSendAction drives it through the blank check, the
 * anti-spam rule, the clean-up of the text and then one branch per kind of partner, which calls
 * the matching frame builder. It updates the window state passed in and records one-to-one
 * messages, but leaves sending the frame to its caller. The builders append in wire order, so the
 * order of their calls is the message layout.
 */
#include "chat/chat_send.h"

#include <QDateTime>

#include "app/utils/wire_text.h"
#include "chat/chat_codes.h"
#include "crypto/random.h"
#include "platform/clock.h"
#include "session/session_state.h"
#include "session/wire/message_codes.h"

namespace {

void Put(TFrameBytes& F, std::string_view S) {
    F.insert(F.end(), S.begin(), S.end());
}

// The lowest byte goes first whatever the machine's own byte order: 0x01020304 is appended as 04
// 03 02 01.
void PutU32LE(TFrameBytes& F, uint32_t V) {
    for (int i = 0; i < 4; ++i) {
        F.push_back(uint8_t(V >> (8 * i)));
    }
}

bool IsBlankChar(QChar C) {
    return C == u' ' || C == u'\r' || C == u'\n';
}

// The UTF-8 text without trailing CR, LF and blanks.
std::string_view TrimTrailingBytes(std::string_view S) {
    while (!S.empty() && (S.back() == '\r' || S.back() == '\n' || S.back() == ' ')) {
        S.remove_suffix(1);
    }
    return S;
}

// The input box breaks lines with LF alone; peers and the history expect CR LF.
QString WithCrLfBreaks(QString S) {
    // CR LF is folded to LF first; otherwise its two characters would each become a break and
    // "a\r\nb" would gain an empty line.
    S.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    S.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    S.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return S;
}

int Utf8Length(char32_t C) {
    return C < 0x80 ? 1 : C < 0x800 ? 2 : C < 0x10000 ? 3 : 4;
}

}  // namespace

// The largest sum, 4,294,967,292, still fits in 32 bits, so the addition cannot wrap.
uint32_t NewMessageId() {
    return uint32_t(Random(2147483647)) + uint32_t(Random(2147483647));
}

TFrameBytes BuildChatSendFrame(uint8_t OwnId, uint8_t ContactId, std::string_view Text,
                               uint32_t MsgId) {
    TFrameBytes F{mcChatSend, OwnId, ContactId};
    Put(F, Text);
    PutU32LE(F, MsgId);
    return F;
}

TFrameBytes BuildOfflineMessageFrame(uint8_t OwnId, std::string_view Login, std::string_view Text,
                                     uint32_t MsgId) {
    TFrameBytes F{mcOfflineMessage, OwnId};
    Put(F, Login);
    // The login has no length byte, so 0xFF marks where it ends. The text needs no such mark,
    // because the id takes exactly the last four bytes.
    F.push_back(0xFF);
    Put(F, Text);
    PutU32LE(F, MsgId);
    return F;
}

TFrameBytes BuildJabberMessageFrame(uint8_t OwnId, std::string_view Jid, std::string_view Text) {
    TFrameBytes F{mcJabberMessage, OwnId};
    Put(F, Jid);
    F.push_back(0xFF);
    Put(F, Text);
    return F;
}

TFrameBytes BuildRoomMessageFrame(uint8_t OwnId, const std::array<uint8_t, 8>& RoomId,
                                  uint32_t MsgId, std::string_view OwnLogin,
                                  std::string_view Text) {
    // The cut must come before the length byte is written: a size of 300 would be stored as 44,
    // and the rest of the login would be read as text.
    if (OwnLogin.size() > 255) {
        OwnLogin = OwnLogin.substr(0, 255);
    }
    TFrameBytes F;
    // The 16 fixed bytes are three leading codes and ids, eight of room id, four of message id and
    // one of login length.
    F.reserve(16 + OwnLogin.size() + Text.size());
    F.push_back(mcRoom);
    F.push_back(drMessage);
    F.push_back(OwnId);
    for (uint8_t b : RoomId) {
        F.push_back(b);
    }
    PutU32LE(F, MsgId);
    F.push_back(uint8_t(OwnLogin.size()));
    Put(F, OwnLogin);
    Put(F, Text);
    return F;
}

TFrameBytes BuildTypingFrame(uint8_t OwnId, uint8_t ContactId, std::string_view Filler) {
    TFrameBytes F{mcTyping, OwnId, ContactId};
    Put(F, Filler);
    return F;
}

TFrameBytes BuildTypingFrame(uint8_t OwnId, uint8_t ContactId) {
    std::string filler(size_t(1 + Random(10)), '\0');
    for (char& c : filler) {
        c = char(Random(256));
    }
    return BuildTypingFrame(OwnId, ContactId, filler);
}

QString TrimTrailingBlanks(const QString& Text) {
    qsizetype n = Text.size();
    while (n > 0 && IsBlankChar(Text[n - 1])) {
        --n;
    }
    return Text.left(n);
}

bool IsBlankText(const QString& Text) {
    return TrimTrailingBlanks(Text).isEmpty();
}

QString CutChatText(const QString& Text) {
    // The limit is tested before a character is added, so the last one may pass it: at 64,999
    // bytes a four-byte character is still taken, giving 65,003.
    int bytes = 0;
    qsizetype i = 0;
    while (i < Text.size() && bytes < ChatTextCutBytes) {
        char32_t c = Text[i].unicode();
        qsizetype step = 1;
        if (Text[i].isHighSurrogate() && i + 1 < Text.size() && Text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(Text[i], Text[i + 1]);
            step = 2;
        } else if (Text[i].isSurrogate()) {
            c = 0xFFFD;  // a lone surrogate is encoded as the replacement character
        }
        bytes += Utf8Length(c);
        i += step;
    }
    return Text.left(i);
}

void AppendChatHistory(const QString& Login, uint8_t Direction, const QString& Text,
                       const QString& FileName, TDateTime When) {
    // The key comes from the signed-in user's OwnLogin, while Login names the partner whose
    // history gets the record. Any Direction other than 1 is stored as received.
    const std::string key = HistoryKeyText(OwnLogin);
    const std::string utf8 = ToUtf8(Text);
    AppendHistoryRecord(Login, Direction == 1, utf8, When, FileName, key.data(), int(key.size()));
}

TChatSendContext CurrentSendContext(const QString& ServerHost) {
    TChatSendContext Ctx;
    Ctx.OwnId = OwnSessionId;
    Ctx.OwnLogin = OwnLogin;
    Ctx.JabberAccount = JabberAccount;
    Ctx.NowTick = GetTickCount();
    Ctx.Now = ToTDateTime(CurrentDateTime());
    Ctx.HistoryFile = ChatHistoryFile(OwnLogin, ServerHost);
    return Ctx;
}

TSendResult ChatSendAction(TChatWinState& W, const QString& Input, const TChatSendContext& Ctx) {
    TSendResult R;
    const bool jabberWindow = W.ContactId == -1 && W.Proto == cpJabber;
    const bool jabberOff = jabberWindow && !Ctx.JabberAccount;

    // Blank input leaves before the anti-spam rule, so it neither counts towards a series nor
    // changes the typing state.
    if (IsBlankText(Input)) {
        return R;
    }

    // Anti-spam: a fifth message within 3 s of the one that began the series is blocked.
    const uint32_t now = Ctx.NowTick ? Ctx.NowTick : 1;
    // Zero means that no series has begun, which is why a tick count of 0 is replaced by 1 above.
    if (W.AntiSpamTick == 0) {
        W.AntiSpamTick = now;
        W.AntiSpamCount = 0;
    }
    // The time is looked at only once four messages are counted. The unsigned difference stays
    // right when the tick count wraps: a start of 4,294,967,290 and a now of 10 give 16 ms. If the
    // window has passed, this message begins a new series.
    if (W.AntiSpamCount > 3) {
        if (now - W.AntiSpamTick < AntiSpamWindowMs) {
            W.SendEnabled = false;
            W.AntiSpamCount = 0;
            R.Outcome = TSendOutcome::SpamBlocked;
            return R;
        }
        W.AntiSpamTick = now;
        W.AntiSpamCount = 0;
    }
    ++W.AntiSpamCount;

    TypingStopped(W);
    R.Outcome = TSendOutcome::Sent;
    W.ViewEmpty = false;
    // The cut comes last so that it measures the final text, in which each line break takes two
    // bytes.
    R.Shown = CutChatText(TrimTrailingBlanks(WithCrLfBreaks(Input)));
    const std::string utf8 = ToUtf8(R.Shown);
    // The cut can leave a blank or half a CR LF at the end, so the wire form is trimmed once more
    // while Shown keeps it. The view points into utf8, so the pending entry takes its own copy.
    const std::string_view sent = TrimTrailingBytes(utf8);

    // Room messages return here, before the history step, so HistoryWritten stays false for them.
    if (W.IsRoom) {
        R.MsgId = Ctx.MakeMsgId();
        W.PendingMsgs.push_back({std::string(sent), R.MsgId, {}, false});
        R.Frame = BuildRoomMessageFrame(Ctx.OwnId, W.RoomId, R.MsgId, ToCp1250(Ctx.OwnLogin), sent);
        W.SendEnabled = true;
        return R;
    }

    // With the Jabber transport off, the outcome is still Sent and the text is shown, but there is
    // no history record, frame or pending entry.
    if (!jabberOff) {
        AppendChatHistory(FromCp1250(W.ContactLogin), 1, R.Shown, Ctx.HistoryFile, Ctx.Now);
        R.HistoryWritten = true;
    }
    if (jabberWindow) {
        if (!jabberOff) {
            R.Frame = BuildJabberMessageFrame(Ctx.OwnId, W.ContactLogin, sent);
        }
    } else {
        R.MsgId = Ctx.MakeMsgId();
        W.PendingMsgs.push_back({std::string(sent), R.MsgId, {}, false});
        // The direct frame needs both a positive session id and a login. Otherwise the offline
        // frame is built, which carries the login instead of a session id.
        if (W.ContactId > 0 && !W.ContactLogin.empty()) {
            R.Frame = BuildChatSendFrame(Ctx.OwnId, uint8_t(W.ContactId), sent, R.MsgId);
        } else {
            R.Frame = BuildOfflineMessageFrame(Ctx.OwnId, W.ContactLogin, sent, R.MsgId);
        }
    }
    R.OfflineNote = W.ContactId == 0 || W.ContactLogin.empty();
    R.JabberInactiveNote = jabberOff;
    W.SendEnabled = true;
    return R;
}
