// mcContactAvatar: which contacts take the picture, what reaches the avatar cache and under
// which name, and the handler behind the dispatcher.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/utils/paths.h"
#include "ui/chat/chat_handlers.h"
#include "chat/chat_pool.h"
#include "ui/chat/chat_window.h"
#include "ui/chat/chat_windows.h"
#include "ui/chat/smiley_picker.h"
#include "crypto/md5.h"
#include "lang/ui_texts.h"
#include "session/contacts/contact_list_messages.h"
#include "session/contacts/contact_record.h"
#include "session/session_state.h"
#include "session/wire/message_codes.h"
#include "settings/settings_globals.h"
#include "tests/support/dispatch_fixture.h"
#include "tests/support/test_app.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/main/avatar_handlers.h"
#include "ui/main/form1.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A real JPEG built in memory, so the code under test gets data that decodes. The size of 24x24
// matters: it differs from the 4x4 of SomePicture(), which is how DecodedPictureIsTheSentOne tells
// the new picture from the old one.
Bytes SampleJpeg(QColor Color = Qt::darkCyan) {
    QImage Image(24, 24, QImage::Format_RGB32);
    Image.fill(Color);
    QByteArray Data;
    QBuffer Buffer(&Data);
    // The buffer writes straight into Data and has to be open for writing before save() can use
    // it.
    Buffer.open(QIODevice::WriteOnly);
    Image.save(&Buffer, "JPG", 80);
    return {Data.begin(), Data.end()};
}

// Lays the frame out as code byte, login, 0xFF as terminator, then the picture to the end of the
// frame. "pepa" with three data bytes gives 9 bytes: the code at 0, the login at 1 to 4, 0xFF at 5
// and the data from 6. There is no length field, so an empty Jpeg ends the frame at the
// terminator.
Bytes AvatarFrame(const std::string& Login, const Bytes& Jpeg) {
    Bytes F(Login.size() + 2 + Jpeg.size());
    F[0] = mcContactAvatar;
    std::copy(Login.begin(), Login.end(), F.begin() + 1);
    F[Login.size() + 1] = 0xFF;
    std::copy(Jpeg.begin(), Jpeg.end(), F.begin() + static_cast<long>(Login.size()) + 2);
    return F;
}

// The view carries its length, so zero bytes inside a JPEG do not cut the digest short.
std::string Md5Of(const Bytes& B) {
    return Md5Hex(std::string_view(reinterpret_cast<const char*>(B.data()), B.size()));
}

// A contact made here is online with id 5, so two of them share the id until a test changes one,
// as ChatWindowsShowThePartnersPicture does.
Tklient Contact(const std::string& Login, uint8_t Kind = ckNative) {
    Tklient C;
    C.Login = Login;
    C.Kind = Kind;
    C.Id = 5;
    C.Status = psPresent;
    return C;
}

// Two calls give equal images because QImage compares contents, so a test can call this again to
// check that an entry kept its old picture.
QImage SomePicture() {
    QImage Old(4, 4, QImage::Format_RGB32);
    Old.fill(Qt::red);
    return Old;
}

// The files of the cache folder under AppData.
QStringList CacheFiles(const QString& AppData) {
    // A folder that does not exist lists as empty, so "nothing was written" passes whether or not
    // the folder was made.
    return QDir(AppData + QStringLiteral("/Vantok")).entryList(QDir::Files);
}

}  // namespace

// Rejected frames must also leave the message with an empty login and no data. An empty login
// before a terminator still parses; without a terminator the frame fails, even when login bytes
// are there.
TEST(ContactAvatarParse, FramesAndTheirFields) {
    struct TCase {
        const char* What;
        Bytes Payload;
        bool Ok;
        std::string Login;
        size_t JpegSize;
    };
    const TCase Cases[] = {
        {"login and data", AvatarFrame("pepa", {1, 2, 3}), true, "pepa", 3},
        {"no data after the terminator", AvatarFrame("pepa", {}), true, "pepa", 0},
        {"empty login", AvatarFrame("", {9}), true, "", 1},
        {"login without terminator", {mcContactAvatar, 'p', 'e'}, false, "", 0},
        {"code alone", {mcContactAvatar}, false, "", 0},
        {"another code", {mcOwnAvatar, 'p', 0xFF, 1}, false, "", 0},
        {"empty payload", {}, false, "", 0},
    };
    for (const TCase& C : Cases) {
        // A new message for each row, so fields filled by an earlier frame cannot hide or fake a
        // result.
        TContactAvatarMessage M;
        EXPECT_EQ(ParseContactAvatar(C.Payload, M), C.Ok) << C.What;
        EXPECT_EQ(M.Login, C.Login) << C.What;
        EXPECT_EQ(M.Jpeg.size(), C.JpegSize) << C.What;
    }
}

TEST(ContactAvatarCache, FileIsTheLowerCaseDigestOfTheBytes) {
    const Bytes Jpeg = SampleJpeg();
    // The folder is given with a trailing slash here and without one further down; both spellings
    // must lead to the same path.
    const QString File = AvatarCacheFileOf(QStringLiteral("/data/"), Jpeg);
    EXPECT_EQ(File, QStringLiteral("/data/Vantok/") + QString::fromStdString(Md5Of(Jpeg)) +
                        QStringLiteral(".jpg"));
    // The case is checked apart from the digest, since a name differing in case is another file on
    // a case-sensitive file system.
    const QString Name = GetFileNamePart(File);
    EXPECT_EQ(Name, Name.toLower());
    // Without an application-data folder there is no name at all, rather than a relative path.
    EXPECT_TRUE(AvatarCacheFileOf(QString(), Jpeg).isEmpty());

    // A later full list looks for the picture under its digest: the same file.
    TAvatarDigest Digest{};
    const std::vector<uint8_t> Md5 =
        Md5Bytes(std::string_view(reinterpret_cast<const char*>(Jpeg.data()), Jpeg.size()));
    // The digest as raw bytes, not as hex text; AvatarCacheFile has to turn it into the same name
    // that was made from the picture itself.
    std::memcpy(Digest.data(), Md5.data(), Digest.size());
    EXPECT_EQ(AvatarCacheFile(QStringLiteral("/data"), Digest), File);
}

TEST(ContactAvatarCache, WriteCreatesTheFolderAndKeepsTheBytes) {
    QTemporaryDir AppData;
    ASSERT_TRUE(AppData.isValid());
    const Bytes Jpeg = SampleJpeg();
    // The temporary folder is new and empty, so success here means the subfolder was created on
    // the way.
    ASSERT_TRUE(WriteAvatarCache(AppData.path(), Jpeg));
    QFile File(AvatarCacheFileOf(AppData.path(), Jpeg));
    ASSERT_TRUE(File.open(QIODevice::ReadOnly));
    const QByteArray Written = File.readAll();
    EXPECT_EQ(Bytes(Written.begin(), Written.end()), Jpeg);
    // An empty folder name is reported as failure.
    EXPECT_FALSE(WriteAvatarCache(QString(), Jpeg));
}

// The list: 1 "Pepa" (own network), 2 "pepa" (Jabber), 3 "Jana", each with an old picture.
class ContactAvatarApply : public ::testing::Test {
protected:
    // PictureCacheAndSearchByCase also calls this by hand before each of its rows, so it has to
    // rebuild the list completely.
    void SetUp() override {
        ASSERT_TRUE(AppData.isValid());
        // Entry 0 is a placeholder, contacts start at 1. Entries 1 and 2 have the same login apart
        // from case and differ in network, which shows that the Jabber one is passed over.
        List = {Tklient(), Contact("Pepa"), Contact("pepa", ckJabber), Contact("Jana")};
        for (size_t I = 1; I < List.size(); ++I)
            List[I].Avatar = SomePicture();
    }
    // Goes through a real frame and the parser before applying. The 3 is the index of the last
    // contact, the placeholder not counted, and an empty folder name stands for a missing
    // application-data folder.
    TContactAvatarOutcome Apply(const std::string& Login, const Bytes& Jpeg, bool WithAppData) {
        TContactAvatarMessage M;
        EXPECT_TRUE(ParseContactAvatar(AvatarFrame(Login, Jpeg), M));
        return ApplyContactAvatar(List, 3, M, WithAppData ? AppData.path() : QString());
    }

    QTemporaryDir AppData;
    std::vector<Tklient> List;
};

TEST_F(ContactAvatarApply, PictureCacheAndSearchByCase) {
    const Bytes Jpeg = SampleJpeg();
    // Data that is present but no picture, to tell a failed decode from an empty frame.
    const Bytes Junk = {'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'};
    struct TCase {
        const char* What;
        std::string Login;
        Bytes Data;
        bool WithAppData;
        bool PepaHasPicture;  // decoded (or old) picture on entry 1
        int CachedIndex;
        bool FileWritten;
    };
    // CachedIndex 0 means that no contact was cached, which cannot be mistaken for a contact
    // because entry 0 is the placeholder. Without the folder the contact still takes the picture,
    // but the index stays 0 and no file appears.
    const TCase Cases[] = {
        {"login in other case", "PEPA", Jpeg, true, true, 1, true},
        {"no data drops the picture", "pepa", {}, true, false, 0, false},
        {"undecodable data drop the picture", "pepa", Junk, true, false, 0, false},
        {"no application-data folder keeps the picture", "pepa", Jpeg, false, true, 0, false},
        {"unknown login", "nobody", Jpeg, true, true, 0, false},
    };
    for (const TCase& C : Cases) {
        // The framework runs SetUp() once per test, not per row; without this call the second
        // row's dropped picture would carry over to the rows after it.
        SetUp();
        // The first row writes a file, and the rows after it expect an empty folder.
        QDir(AppData.path() + "/Vantok").removeRecursively();
        const QImage Old = List[1].Avatar;
        const TContactAvatarOutcome Out = Apply(C.Login, C.Data, C.WithAppData);
        EXPECT_EQ(!List[1].Avatar.isNull(), C.PepaHasPicture) << C.What;
        EXPECT_EQ(Out.CachedIndex, C.CachedIndex) << C.What;
        EXPECT_EQ(!CacheFiles(AppData.path()).isEmpty(), C.FileWritten) << C.What;
        // "Has a picture" does not tell an old picture from a new one, so for the unknown login
        // the image itself is compared.
        if (C.Login == "nobody") {
            EXPECT_EQ(List[1].Avatar, Old) << C.What;
        }
        // The Jabber entry with the same login and the other contact never change.
        EXPECT_EQ(List[2].Avatar, SomePicture()) << C.What;
        EXPECT_EQ(List[3].Avatar, SomePicture()) << C.What;
    }
}

TEST_F(ContactAvatarApply, DecodedPictureIsTheSentOne) {
    const Bytes Jpeg = SampleJpeg(Qt::blue);
    Apply("pepa", Jpeg, true);
    ASSERT_FALSE(List[1].Avatar.isNull());
    EXPECT_EQ(List[1].Avatar.size(), QSize(24, 24));
    // Comparing the whole listing also proves that no second file was written.
    EXPECT_EQ(CacheFiles(AppData.path()),
              QStringList{QString::fromStdString(Md5Of(Jpeg)) + QStringLiteral(".jpg")});
}

// Two own-network entries with one login: the search goes on past a contact whose picture
// could not be cached and ends at the first one that was.
TEST_F(ContactAvatarApply, SearchEndsAtTheFirstCachedContact) {
    // Entry 3 now matches "Pepa" as well as entry 1 does, when case is ignored.
    List[3].Login = "pepa";
    List[3].Avatar = SomePicture();
    // Entry 1 takes the picture and is cached, so the search ends there: one match, and entry 3
    // keeps its old picture.
    TContactAvatarOutcome Out = Apply("Pepa", SampleJpeg(), true);
    EXPECT_EQ(Out.Matched, 1);
    EXPECT_EQ(Out.CachedIndex, 1);
    EXPECT_EQ(List[3].Avatar, SomePicture());

    // With no data nothing can be cached, so the search runs through the list and both matching
    // contacts lose their pictures.
    Out = Apply("Pepa", {}, true);
    EXPECT_EQ(Out.Matched, 2);
    EXPECT_TRUE(List[1].Avatar.isNull());
    EXPECT_TRUE(List[3].Avatar.isNull());
}

// A window counts when its login is exactly the given one, it is on the own network, the partner
// has a session id and it is no room. Apart from the first row, each row breaks one or two of
// these conditions.
TEST(ContactAvatarChatWindows, WindowsThatShowTheContact) {
    TChatPool Pool;
    struct TWin {
        std::string Login;
        uint8_t Proto;
        int ContactId;
        bool IsRoom;
        bool Refreshed;
    };
    const TWin Wins[] = {
        {"pepa", cpNative, 7, false, true},    // the partner
        {"Pepa", cpNative, 7, false, false},   // login compared exactly
        {"pepa", cpJabber, -1, false, false},  // a Jabber partner
        {"pepa", cpNative, 0, false, false},   // partner offline
        {"pepa", cpNative, 7, true, false},    // a room
    };
    std::vector<int> Expected;
    for (size_t I = 0; I < std::size(Wins); ++I) {
        // The pool hands out the window numbers, so the test collects the expected ones from its
        // answers instead of assuming them.
        const TChatPick Pick = Pool.PickForRoom({uint8_t(I + 1)});
        ASSERT_GT(Pick.Number, 0);
        TChatWinState& W = Pool.Window(Pick.Number);
        W.ContactLogin = Wins[I].Login;
        W.Proto = Wins[I].Proto;
        W.ContactId = Wins[I].ContactId;
        W.IsRoom = Wins[I].IsRoom;
        if (Wins[I].Refreshed)
            Expected.push_back(Pick.Number);
    }
    EXPECT_EQ(ChatWindowsShowingAvatar(Pool, "pepa"), Expected);
}

// The handler behind the dispatcher: the list entry takes the picture and the cache under the
// user's application-data folder holds the bytes.
class ContactAvatarHandler : public TEncryptedWindowTest {
protected:
    // The contact list is global, so it is emptied before and after each test. The session values
    // come after the base class's SetUp(), so they are the ones the tests run with.
    void SetUp() override {
        ClearContactList(true);
        TEncryptedWindowTest::SetUp();
        OwnSessionId = 1;
        SessionState = 2;
        AppData = GetShellFolder(QStringLiteral("appdata"));
        ASSERT_FALSE(AppData.isEmpty());
        // This folder is not a temporary one and files in it outlive a test; leftovers would upset
        // the file counts.
        QDir(AppData + "/Vantok").removeRecursively();
        InstallContactList({Tklient(), Contact("pepa"), Contact("jana")}, {});
    }
    void TearDown() override {
        TEncryptedWindowTest::TearDown();
        ClearContactList(true);
    }

    QString AppData;
};

TEST_F(ContactAvatarHandler, AvatarReachesTheListAndTheCache) {
    const Bytes Jpeg = SampleJpeg();
    // The frame says "Jana" and the list has "jana": the handler too finds the contact without
    // regard to case.
    Dispatch(AvatarFrame("Jana", Jpeg));
    EXPECT_TRUE(ContactList[1].Avatar.isNull());
    EXPECT_FALSE(ContactList[2].Avatar.isNull());
    EXPECT_TRUE(QFile::exists(AvatarCacheFileOf(AppData, Jpeg)));
    EXPECT_EQ(CacheFiles(AppData).size(), 1);

    // An empty picture clears the entry but leaves the cached file, and it is no protocol error:
    // the connection stays up.
    Dispatch(AvatarFrame("jana", {}));
    EXPECT_TRUE(ContactList[2].Avatar.isNull());
    EXPECT_EQ(CacheFiles(AppData).size(), 1);  // nothing is removed or added
    EXPECT_FALSE(ConnectionBroken);
}

// An open chat window shows its partner's picture: at once when the contact has one, and
// when the picture arrives later.
TEST_F(ContactAvatarHandler, ChatWindowsShowThePartnersPicture) {
    ofShowAvatars = true;
    ChatWinStates = TChatPool();
    if (!Form7)
        Form7 = new TForm7();
    CreateChatWindows();
    // Both contacts came with id 5; pepa gets another one so that the two partners have different
    // ids.
    ContactList[1].Id = 6;
    ContactList[1].Avatar = SomePicture();

    // OpenChatWithContact takes an index in the list and returns a window number, which ChatWindow
    // turns into the form.
    TForm2* pepa = ChatWindow(OpenChatWithContact(1));
    TForm2* jana = ChatWindow(OpenChatWithContact(2));
    ASSERT_TRUE(pepa && jana && pepa != jana);
    EXPECT_FALSE(pepa->Image1->isHidden());
    EXPECT_TRUE(jana->Image1->isHidden());

    // No window is reopened here: the handler itself has to refresh the one that is already
    // showing.
    Dispatch(AvatarFrame("JANA", SampleJpeg()));
    EXPECT_FALSE(jana->Image1->isHidden());
    EXPECT_FALSE(jana->Image1->pixmap().isNull());

    // The windows, Form7 and the pool are globals, so they are taken down here for the tests that
    // follow.
    FreeChatWindows();
    delete Form7;
    Form7 = nullptr;
    ChatWinStates = TChatPool();
}

// A login that looks like a path names no file: only the digest does, and an unknown login
// writes nothing at all.
TEST_F(ContactAvatarHandler, LoginNeverSteersTheCacheFile) {
    // Nobody in the list has this login, so the picture is dropped before a file is made.
    Dispatch(AvatarFrame("../../evil", SampleJpeg()));
    EXPECT_TRUE(CacheFiles(AppData).isEmpty());
    EXPECT_FALSE(QFile::exists(AppData + "/evil"));

    // Now a contact really has the path as login. The picture is cached, under its digest alone.
    InstallContactList({Tklient(), Contact("../../evil")}, {});
    const Bytes Jpeg = SampleJpeg();
    Dispatch(AvatarFrame("../../evil", Jpeg));
    EXPECT_EQ(CacheFiles(AppData),
              QStringList{QString::fromStdString(Md5Of(Jpeg)) + QStringLiteral(".jpg")});
    EXPECT_FALSE(QFile::exists(AppData + "/evil"));
}
