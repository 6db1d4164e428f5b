// The send action of a chat window: frames for each kind of partner, trimming, the cut at
// 65,000 bytes, the anti-spam rule, the history record and the pending list.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "chat/chat_pool.h"
#include "chat/chat_send.h"
#include "chat/history_file.h"
#include "session/session_state.h"

namespace {

using TBytes = std::vector<uint8_t>;

// Joins head bytes, text and tail bytes in this order, adding no length or terminator, so an
// expected frame can be read from left to right.
TBytes Bytes(std::initializer_list<uint8_t> Head, const std::string& Text = {},
             std::initializer_list<uint8_t> Tail = {}) {
    TBytes b(Head);
    b.insert(b.end(), Text.begin(), Text.end());
    b.insert(b.end(), Tail);
    return b;
}

// Each test gets a window in its default state, a context with a fixed clock and fixed ids, and a
// history file in a directory of its own. Nothing is sent: the tests look at the frame in the
// result, at the window and at the file.
class ChatSend : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        // OwnLogin is a global from which History() derives the file key. It has to match the
        // login in the context, and TearDown puts the old value back.
        SavedLogin = OwnLogin;
        OwnLogin = QStringLiteral("me");
        Ctx.OwnId = 9;
        Ctx.OwnLogin = OwnLogin;
        Ctx.NowTick = 100000;
        Ctx.Now = 46000.5;
        Ctx.HistoryFile = Dir.filePath(QStringLiteral("me_history.vhx"));
        // Predictable ids: the first message gets 0x11223344, the next 0x11223345. The lambda
        // reads the fixture's member, so a test can restart the numbering by setting NextId.
        Ctx.MakeMsgId = [this] { return NextId++; };
    }
    void TearDown() override { OwnLogin = SavedLogin; }

    // Reads the file back through a separate THistoryFile, so the checks see what reached the
    // disk. The key must be set before Load. A conversation without a record gives an empty list.
    std::vector<TChatMess> History(const QString& Name) const {
        THistoryFile h;
        const std::string key = HistoryKeyText(OwnLogin);
        h.SetKey(key.data(), int(key.size()));
        h.Load(Ctx.HistoryFile, Name);
        return h.Records;
    }
    TSendResult Send(const QString& Text) {
        // Ten milliseconds between sends, so the messages of a test fall within one anti-spam
        // series unless it moves the clock.
        Ctx.NowTick += 10;
        return ChatSendAction(W, Text, Ctx);
    }

    QTemporaryDir Dir;
    QString SavedLogin;
    TChatSendContext Ctx;
    TChatWinState W;
    // Four different bytes, so a wrong byte order would show: frames carry them lowest byte first,
    // 44 33 22 11.
    uint32_t NextId = 0x11223344;
};

TEST_F(ChatSend, FramesByPartner) {
    // The last four columns say whether the message waits for an acknowledgement, is written to
    // the history, and which note the window should show. They vary independently: a room message
    // waits but leaves no history, a Jabber message is the reverse.
    struct TCase {
        const char* Name;
        uint8_t Proto;
        int ContactId;
        std::string Login;
        bool IsRoom;
        bool JabberAccount;
        TBytes Frame;
        bool Pending, History, OfflineNote, JabberNote;
    };
    const std::string text = "ahoj \xC4\x8D";  // "ahoj č"
    // An online contact is addressed by session id, an offline one by login closed with 0xFF. The
    // direct frame needs both id and login, so id 5 with an empty login takes the offline form.
    // The Jabber frame has no message id, which is why nothing can wait for it. In the room frame
    // the 2 before "me" is the length of the sender's login.
    const TCase cases[] = {
        {"online contact", cpNative, 5, "adam", false, false,
         Bytes({0x07, 9, 5}, text, {0x44, 0x33, 0x22, 0x11}), true, true, false, false},
        {"offline contact", cpNative, 0, "adam", false, false,
         Bytes({0xAD, 9}, "adam\xFF" + text, {0x44, 0x33, 0x22, 0x11}), true, true, true, false},
        {"online id but no login", cpNative, 5, "", false, false,
         Bytes({0xAD, 9, 0xFF}, text, {0x44, 0x33, 0x22, 0x11}), true, true, true, false},
        {"Jabber contact", cpJabber, -1, "eva@jabber.org", false, true,
         Bytes({0xCA, 9}, "eva@jabber.org\xFF" + text), false, true, false, false},
        {"Jabber transport off",
         cpJabber,
         -1,
         "eva@jabber.org",
         false,
         false,
         {},
         false,
         false,
         false,
         true},
        {"room", cpNative, 0, "the room", true, false,
         Bytes({0x33, 0x0A, 9, 1, 2, 3, 4, 5, 6, 7, 8, 0x44, 0x33, 0x22, 0x11, 2}, "me" + text),
         true, false, false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        // A file for each row; "adam" occurs twice and the second row would otherwise find two
        // records.
        Ctx.HistoryFile = dir.filePath(QStringLiteral("h.vhx"));
        Ctx.JabberAccount = c.JabberAccount;
        NextId = 0x11223344;
        W = TChatWinState{};
        W.Proto = c.Proto;
        W.ContactId = c.ContactId;
        W.ContactLogin = c.Login;
        W.IsRoom = c.IsRoom;
        W.RoomId = {1, 2, 3, 4, 5, 6, 7, 8};
        // Sending must clear this mark, or the timer would announce typing after the message has
        // already gone.
        W.TypingPending = true;

        // The blank and line breaks at the end must be missing from the view, the frame and the
        // history alike.
        const TSendResult r = Send(QString::fromUtf8(text) + QStringLiteral(" \r\n\r\n"));
        // Holds for the row with the Jabber transport off as well: the text is shown and the note
        // raised, but the frame stays empty.
        EXPECT_EQ(r.Outcome, TSendOutcome::Sent);
        EXPECT_EQ(r.Shown, QString::fromUtf8(text));
        EXPECT_EQ(r.Frame, c.Frame);
        EXPECT_EQ(r.OfflineNote, c.OfflineNote);
        EXPECT_EQ(r.JabberInactiveNote, c.JabberNote);
        EXPECT_FALSE(W.TypingPending);
        EXPECT_TRUE(W.SendEnabled);
        ASSERT_EQ(W.PendingMsgs.size(), c.Pending ? 1u : 0u);
        // Id 0 in the result means that no acknowledgement is expected.
        EXPECT_EQ(r.MsgId, c.Pending ? 0x11223344u : 0u);
        if (c.Pending) {
            EXPECT_EQ(W.PendingMsgs[0].Text, text);
            EXPECT_EQ(W.PendingMsgs[0].MsgId, 0x11223344u);
        }
        EXPECT_EQ(r.HistoryWritten, c.History);
        const auto records = History(QString::fromStdString(c.Login));
        ASSERT_EQ(records.size(), c.History ? 1u : 0u);
        if (c.History) {
            EXPECT_TRUE(records[0].Own);
            EXPECT_EQ(records[0].Raw, text);
            // The time is compared exactly: 46000.5 has an exact binary form and must come back
            // from the file unchanged.
            EXPECT_EQ(records[0].When, Ctx.Now);
        }
    }
}

TEST_F(ChatSend, BlankTextIsDiscarded) {
    W.ContactId = 5;
    W.ContactLogin = "adam";
    for (const QString& t : {QString(), QStringLiteral("  \r\n \n")}) {
        const TSendResult r = Send(t);
        EXPECT_EQ(r.Outcome, TSendOutcome::Discarded);
        EXPECT_TRUE(r.Frame.empty());
    }
    // Blank text is dropped before the anti-spam rule counts it, so repeated empty sends do not
    // lead to a block.
    EXPECT_EQ(W.AntiSpamCount, 0u);
    EXPECT_TRUE(W.PendingMsgs.empty());
    EXPECT_TRUE(History(QStringLiteral("adam")).empty());
}

// The limit is counted in UTF-8 bytes, but a character that starts before byte 65,000 is kept
// whole. With 64,999 letters in front, a three-byte character ends at 65,002 and a four-byte one
// at 65,003. With 64,997 in front the first euro sign ends exactly on the limit and the second is
// dropped.
TEST_F(ChatSend, CutAtCharacterBoundary) {
    struct TCase {
        const char* Name;
        QString Text;
        size_t KeptBytes;
    };
    const QString euro = QString::fromUtf8("\xE2\x82\xAC");
    // Two UTF-16 units in a QString, so a cut between them would leave half a character; the last
    // check in the loop looks for that.
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
    const TCase cases[] = {
        {"short text kept", QStringLiteral("abc"), 3},
        {"exactly 65000", QString(65000, u'a') + QStringLiteral("b"), 65000},
        {"three-byte character over the line", QString(64999, u'a') + euro + QStringLiteral("z"),
         65002},
        {"four-byte character over the line", QString(64999, u'a') + smile + QStringLiteral("z"),
         65003},
        {"character ending on the line", QString(64997, u'a') + euro + euro, 65000},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString kept = CutChatText(c.Text);
        const QByteArray utf8 = kept.toUtf8();
        EXPECT_EQ(size_t(utf8.size()), c.KeptBytes);
        EXPECT_TRUE(c.Text.startsWith(kept));
        EXPECT_FALSE(kept.contains(QChar(0xFFFD)));
        EXPECT_FALSE(kept.back().isHighSurrogate());
    }
}

TEST_F(ChatSend, LongMessageIsCutInFrameViewAndHistory) {
    W.ContactId = 5;
    W.ContactLogin = "adam";
    const QString euro = QString::fromUtf8("\xE2\x82\xAC");
    const TSendResult r = Send(QString(64999, u'a') + euro + QString(500, u'b'));
    const std::string kept = std::string(64999, 'a') + "\xE2\x82\xAC";
    EXPECT_EQ(r.Shown.toUtf8().toStdString(), kept);
    // Seven bytes go around the text: three in front and the four of the message id. Here 65,002 +
    // 7 = 65,009, below the bound of 65,533 checked next.
    ASSERT_EQ(r.Frame.size(), kept.size() + 7);
    EXPECT_LE(r.Frame.size(), 0xFFFDu);
    EXPECT_EQ(std::string(r.Frame.begin() + 3, r.Frame.end() - 4), kept);
    const auto records = History(QStringLiteral("adam"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Raw, kept);
}

TEST_F(ChatSend, LineBreaksTravelAsCrLf) {
    // The input box breaks lines with LF; the frame, the view and the history carry CR LF.
    struct Case {
        const char* Typed;
        const char* Sent;
    } cases[] = {
        {"First line\nSecond line", "First line\r\nSecond line"},
        {"a\r\nb", "a\r\nb"},
        {"a\n\nb\n", "a\r\n\r\nb"},
        {"a\rb", "a\r\nb"},
    };
    W.ContactId = 5;
    W.ContactLogin = "adam";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Typed);
        // Removes the record of the row before, so that exactly one is expected each time.
        QFile::remove(Ctx.HistoryFile);
        // Puts the anti-spam tick far behind the context's clock, so the rows do not add up to one
        // series.
        W.AntiSpamTick = 0;
        const TSendResult r = Send(QString::fromUtf8(c.Typed));
        // An existing CR LF is not doubled, a lone CR is completed, and the break at the very end
        // of the third text is trimmed away.
        EXPECT_EQ(r.Shown.toStdString(), c.Sent);
        ASSERT_GT(r.Frame.size(), 7u);
        EXPECT_EQ(std::string(r.Frame.begin() + 3, r.Frame.end() - 4), c.Sent);
        const auto records = History(QStringLiteral("adam"));
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].Raw, c.Sent);
    }
}

TEST_F(ChatSend, BlanksAtTheCutLeaveTheFrame) {
    W.ContactId = 5;
    W.ContactLogin = "adam";
    // The text ends in "x", so the first trimming finds nothing. The cut then drops the "x" and
    // leaves two blanks at the end, which are trimmed once more for the frame and the waiting
    // message: 65,000 characters shown, 64,998 sent.
    const TSendResult r = Send(QString(64998, u'a') + QStringLiteral("  x"));
    EXPECT_EQ(r.Shown.size(), 65000);  // the view keeps what the cut kept
    EXPECT_EQ(r.Frame.size(), 64998u + 7);
    ASSERT_EQ(W.PendingMsgs.size(), 1u);
    EXPECT_EQ(W.PendingMsgs[0].Text, std::string(64998, 'a'));
}

TEST_F(ChatSend, AntiSpamBlocksTheFifthWithinThreeSeconds) {
    W.ContactId = 5;
    W.ContactLogin = "adam";
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Send(QStringLiteral("m")).Outcome, TSendOutcome::Sent) << i;
    }
    // The refused message leaves no trace: no frame, nothing waiting and no history record, so
    // both counts stay at 4.
    const TSendResult blocked = Send(QStringLiteral("fifth"));
    EXPECT_EQ(blocked.Outcome, TSendOutcome::SpamBlocked);
    EXPECT_TRUE(blocked.Frame.empty());
    EXPECT_FALSE(W.SendEnabled);
    EXPECT_EQ(W.PendingMsgs.size(), 4u);
    EXPECT_EQ(History(QStringLiteral("adam")).size(), 4u);
    // The end of the block does not enable sending by itself; the second argument decides.
    AntiSpamEnded(W, false);
    EXPECT_FALSE(W.SendEnabled);
    AntiSpamEnded(W, true);
    EXPECT_TRUE(W.SendEnabled);
    // The block reset only the count: the next four go out again.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Send(QStringLiteral("m")).Outcome, TSendOutcome::Sent) << i;
    }
    // A fifth message after three seconds begins a new series.
    Ctx.NowTick += AntiSpamWindowMs;
    EXPECT_EQ(Send(QStringLiteral("later")).Outcome, TSendOutcome::Sent);
    EXPECT_EQ(W.AntiSpamCount, 1u);
}

TEST_F(ChatSend, PendingListEmptiedByMatchingAcksOnly) {
    TChatPool pool;
    pool.PickForContact(5);
    // A window of the pool is used instead of the fixture's W, because RemovePending searches the
    // windows of its pool.
    TChatWinState& w = pool.Window(1);
    w.ContactId = 5;
    w.ContactLogin = "adam";
    ChatSendAction(w, QStringLiteral("one"), Ctx);
    ChatSendAction(w, QStringLiteral("two"), Ctx);
    ASSERT_EQ(w.PendingMsgs.size(), 2u);
    EXPECT_FALSE(pool.RemovePending(0x11223344u + 7));
    EXPECT_EQ(w.PendingMsgs.size(), 2u);
    // This is the id of "two", acknowledged before "one": the id decides, not the order of
    // sending.
    EXPECT_TRUE(pool.RemovePending(0x11223345u));
    ASSERT_EQ(w.PendingMsgs.size(), 1u);
    EXPECT_EQ(w.PendingMsgs[0].Text, "one");
}

TEST(ChatSendFrames, TypingFrame) {
    EXPECT_EQ(BuildTypingFrame(9, 5, "\x01\x02"), (TBytes{0x32, 9, 5, 1, 2}));
    // Without the third argument the filler is chosen by the function, one to ten bytes after the
    // three fixed ones. Its content may differ between calls, so just the head and the length
    // range are checked, over fifty calls.
    for (int i = 0; i < 50; ++i) {
        const TFrameBytes f = BuildTypingFrame(9, 5);
        ASSERT_GE(f.size(), 4u);
        ASSERT_LE(f.size(), 13u);
        EXPECT_EQ(f[0], 0x32);
        EXPECT_EQ(f[1], 9);
        EXPECT_EQ(f[2], 5);
    }
}

TEST(ChatSendFrames, RoomLoginLengthIsOneByte) {
    const std::string login(300, 'x');
    const TFrameBytes f = BuildRoomMessageFrame(1, {}, 0, login, "t");
    // The login of 300 characters is cut to 255, the most its length byte can express. The 16
    // bytes in front are two lead bytes, the own id, eight for the room, four for the message id
    // and the length at index 15; one byte of text follows.
    ASSERT_EQ(f.size(), 16u + 255 + 1);
    EXPECT_EQ(f[15], 255);
}

}  // namespace
