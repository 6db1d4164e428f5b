// Stored passwords (LogPass, RecPass, rooms), the user's key file, the group and room files
// and the file-name helper.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>

#include "crypto/md5.h"
#include "settings/ini_text.h"
#include "settings/safe_name.h"
#include "settings/saved_password.h"
#include "settings/settings_file.h"
#include "settings/settings_globals.h"
#include "settings/side_files.h"
#include "tests/support/files.h"

namespace {

// Checks how passwords are kept at rest and how the files beside the ini file are laid out. Fixed
// keys stand in for the derived one, so a value encrypted under one key can be tried with another.
// The sign-in password travels as a hash: it is encrypted into LogPass, checked at start-up into
// SavedPasswordHash and written out again on closing. These are globals, so the fixture resets
// them around each test, and within a test the order of the steps matters. The file-name helper at
// the end needs none of this state.
const TPasswordKey kUserKey{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// The same bytes in reverse order: a well-formed key that must still fail on values made with the
// first one.
const TPasswordKey kOtherKey{16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
// The hash of the password as 32 hex digits, which is the form that EncryptLogPass accepts.
const QString kHash = QString::fromStdString(Md5Hex("heslo123"));

// Each test gets a new fixture and so an empty folder of its own, which is removed afterwards. The
// settings globals outlive the fixture, which is why both SetUp and TearDown reset them.
class SettingsSecrets : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        ResetSettingsToDefaults();
        // Calls that take no key, such as CheckSavedPassword and ProtectText, work with this one,
        // so it has to match the key the tests encrypt with.
        SetSavedPasswordKey(kUserKey);
        IniPath = Dir.filePath("Vantok.ini");
        // The group and room files are written to this folder, which is how the tests find them
        // under Dir.
        ProfileDir = Dir.path() + "/";
    }
    void TearDown() override {
        ResetSettingsToDefaults();
        ResetSavedPasswordKey();
    }
    QTemporaryDir Dir;
};

}  // namespace

TEST_F(SettingsSecrets, LogPassRoundTripAndWrongKey) {
    const QString stored = EncryptLogPass(kHash, kUserKey);
    // 72 hex digits are 36 bytes, four more than the 32 characters of the hash. CheckSavedPassword
    // also goes by this length.
    ASSERT_EQ(stored.size(), 72);
    EXPECT_EQ(stored, stored.toUpper());
    EXPECT_FALSE(stored.contains(kHash, Qt::CaseInsensitive));
    EXPECT_EQ(DecryptLogPass(stored, kUserKey), kHash);
    EXPECT_EQ(DecryptLogPass(stored.toLower(), kUserKey), kHash);  // either case
    EXPECT_FALSE(DecryptLogPass(stored, kOtherKey));
    EXPECT_FALSE(DecryptLogPass(stored.left(70), kUserKey));
    // The length is right here but the last pair is not hexadecimal, so it must fail on the digits
    // and not on the length.
    EXPECT_FALSE(DecryptLogPass(stored.left(70) + "ZZ", kUserKey));
    // Text that is no 32-character hash is refused with an empty result instead of being stored.
    EXPECT_TRUE(EncryptLogPass("short", kUserKey).isEmpty());

    // Start-up check: a value of another length is no saved password; a wrong key turns
    // automatic sign-in off without touching the hash.
    LogPass = stored.left(71);
    // Switched on beforehand, so that the check of a 71-character value can be seen to leave it
    // alone.
    ofAutoLogin = true;
    EXPECT_EQ(CheckSavedPassword(), TSavedPasswordCheck::NotStored);
    EXPECT_TRUE(ofAutoLogin);

    LogPass = EncryptLogPass(kHash, kOtherKey);
    EXPECT_EQ(CheckSavedPassword(), TSavedPasswordCheck::Failed);
    EXPECT_FALSE(ofAutoLogin);
    EXPECT_TRUE(SavedPasswordHash.isEmpty());
    EXPECT_FALSE(UseSavedPassword);

    LogPass = stored;
    // The failed check above switched it off, so it is set again for the valid case.
    ofAutoLogin = true;
    EXPECT_EQ(CheckSavedPassword(), TSavedPasswordCheck::Valid);
    EXPECT_EQ(SavedPasswordHash, kHash);
    EXPECT_TRUE(UseSavedPassword);
}

TEST_F(SettingsSecrets, OlderFormIsReadAndRewrittenWithTheUserKey) {
    // The digits read in pairs as 0x10, 0x0F down to 0x01, the same bytes as kOtherKey. They
    // differ from the user's key, so the check below can succeed only by way of this older key.
    LegacySavedPasswordKey = "10D78DC943A69F10D36D0B21C2FD12A6";
    ASSERT_EQ(ParseLegacyKey(LegacySavedPasswordKey),
              (TPasswordKey{0x10, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
    // Four digits make two bytes, while a key needs 16.
    EXPECT_FALSE(ParseLegacyKey("1234"));
    const TPasswordKey legacy = *ParseLegacyKey(LegacySavedPasswordKey);
    LogPass = EncryptLogPass(kHash, legacy);
    EXPECT_EQ(CheckSavedPassword(), TSavedPasswordCheck::Valid);
    EXPECT_EQ(SavedPasswordHash, kHash);

    // The close writes it again under the user's key.
    ofAutoLogin = true;
    TIniText ini;
    WriteUsersServersTo(ini);
    EXPECT_EQ(ini.ReadString("Users", "AutoLogon", ""), "1");
    // The value now opens with the user's key, although LogPass was encrypted with the older one.
    const QString written = ini.ReadString("Users", "LogPass", "");
    EXPECT_EQ(DecryptLogPass(written, kUserKey), kHash);
    EXPECT_FALSE(ini.ToBytes().contains(kHash.toLatin1()));

    // Without the legacy key it fails cleanly.
    LegacySavedPasswordKey.clear();
    LogPass = EncryptLogPass(kHash, legacy);
    SavedPasswordHash.clear();
    EXPECT_EQ(CheckSavedPassword(), TSavedPasswordCheck::Failed);

    // No key at all (secret unavailable): nothing is saved, automatic sign-in goes off.
    SetSavedPasswordKey(std::nullopt);
    // A hash is present, so the empty value below comes from the missing key and not from a
    // missing password.
    SavedPasswordHash = kHash;
    ofAutoLogin = true;
    TIniText none;
    WriteUsersServersTo(none);
    // The default "x" tells a missing entry from an empty one: getting "" back means that LogPass
    // was written, with no value.
    EXPECT_EQ(none.ReadString("Users", "LogPass", "x"), "");
    EXPECT_EQ(none.ReadString("Users", "AutoLogon", ""), "0");
    EXPECT_FALSE(ofAutoLogin);
}

TEST_F(SettingsSecrets, UserSecretFileIsPrivateAndStable) {
    // Neither subfolder exists yet, so the first call has to create them along with the file.
    const QString path = Dir.filePath("cfg/Vantok/Vantok.key");
    QByteArray first, second;
    ASSERT_TRUE(LoadOrCreateUserSecret(path, first));
    EXPECT_EQ(first.size(), 32);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask drops the file-type bits that st_mode also carries and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(LoadOrCreateUserSecret(path, second));
    EXPECT_EQ(first, second);

    // A widened mode is narrowed again; a damaged secret is replaced.
    ::chmod(QFile::encodeName(path).constData(), 0644);
    ASSERT_TRUE(LoadOrCreateUserSecret(path, second));
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Five bytes instead of 32 cannot be the secret, so the next call makes a new one and reports
    // success.
    WriteAll(path, "short");
    ASSERT_TRUE(LoadOrCreateUserSecret(path, second));
    EXPECT_EQ(second.size(), 32);
    EXPECT_NE(first, second);

    // The first byte is set and the other fifteen are zero, so the two machines differ in a single
    // byte.
    const std::array<uint8_t, 16> machineA{1};
    const std::array<uint8_t, 16> machineB{2};
    // The same secret and machine must give the same key again, or a password saved in one run
    // could not be read in the next.
    EXPECT_EQ(DeriveSavedPasswordKey(first, machineA), DeriveSavedPasswordKey(first, machineA));
    EXPECT_NE(DeriveSavedPasswordKey(first, machineA), DeriveSavedPasswordKey(first, machineB));
    EXPECT_NE(DeriveSavedPasswordKey(first, machineA), DeriveSavedPasswordKey(second, machineA));
}

TEST_F(SettingsSecrets, RecordPasswordIsStoredProtected) {
    const QString pass = QString::fromUtf8("tajné heslo");
    const QString stored = ProtectText(pass);
    EXPECT_TRUE(IsProtectedText(stored));
    EXPECT_FALSE(stored.contains(pass));
    EXPECT_EQ(UnprotectText(stored, TOlderForm::AsTyped), pass);
    // With an explicit key a failure is reported as no value, whereas UnprotectText turns it into
    // empty text, as the last check here shows.
    EXPECT_FALSE(UnprotectTextWithKey(stored, kOtherKey));
    // No password stays an empty value, so an unset one does not look like a stored one.
    EXPECT_TRUE(ProtectText("").isEmpty());

    // The older form, as typed, is still read; the close stores it protected, and keeps the
    // stored value while the password stays the same.
    ReadSettingsFrom([] {
        // The lambda is called on the spot; it is there to pass a loaded object as a single
        // argument.
        TIniText ini;
        ini.LoadFromBytes("[Settings]\r\nRecPass=old typed\r\n");
        return ini;
    }());
    EXPECT_EQ(RecordPassword, "old typed");
    TIniText ini;
    ini.LoadFromBytes("[Settings]\r\nRecPass=old typed\r\n");
    WriteSettingsTo(ini);
    const QString first = ini.ReadString("Settings", "RecPass", "");
    EXPECT_TRUE(IsProtectedText(first));
    EXPECT_EQ(UnprotectText(first, TOlderForm::AsTyped), "old typed");
    WriteSettingsTo(ini);
    EXPECT_EQ(ini.ReadString("Settings", "RecPass", ""), first);

    // Protected under another user's key: not readable, no garbage.
    EXPECT_EQ(UnprotectText(ProtectText(pass, kOtherKey), TOlderForm::AsTyped), "");
}

TEST_F(SettingsSecrets, GroupAndRoomFilesUseTheAccountSection) {
    // The section name is the MD5 of login and host joined without a separator and in upper case,
    // so either spelling of the account finds the same section.
    const QString section = AccountSectionName("alice", "chat.example");
    EXPECT_EQ(section, QString::fromStdString(Md5Hex("ALICECHAT.EXAMPLE")));
    EXPECT_EQ(AccountSectionName("Alice", "Chat.Example"), section);

    std::vector<TGroupState> groups = {{"k1", false, 3}, {"k2", true, 1}};
    ASSERT_TRUE(WriteGroupFile("alice", "chat.example", groups));
    const QByteArray grp = ReadAll(Dir.filePath("Vantok.grp"));
    // Each group takes two lines: its key with 0 or 1 for expanded, and its order under the prefix
    // "OrderOf". The lines follow the vector and are not sorted by order.
    EXPECT_EQ(grp,
              "[" + section.toLatin1() + "]\r\nk1=0\r\nOrderOfk1=3\r\nk2=1\r\nOrderOfk2=1\r\n");
    // The caller names the groups and the file fills them in. The third is not in the file and
    // ends expanded, with order 0.
    std::vector<TGroupState> read = {{"k1"}, {"k2"}, {"k3"}};
    ReadGroupFile("ALICE", "chat.example", read);
    EXPECT_FALSE(read[0].Expanded);
    EXPECT_EQ(read[0].Order, 3);
    EXPECT_TRUE(read[1].Expanded);
    EXPECT_TRUE(read[2].Expanded);
    EXPECT_EQ(read[2].Order, 0);
    // The same vector is used again on purpose: the first group was collapsed by the previous
    // read, and a read that finds no section must put it back to expanded.
    ReadGroupFile("bob", "chat.example", read);  // another account: defaults
    EXPECT_TRUE(read[0].Expanded);

    // The lowest byte comes first: 0x80 in the last place sets bit 63, the sign, and 0x01 adds
    // one, which gives -2^63 + 1.
    const uint8_t idBytes[8] = {0x01, 0, 0, 0, 0, 0, 0, 0x80};
    const int64_t id = RoomIdFromBytes(idBytes);
    EXPECT_EQ(id, INT64_MIN + 1);
    uint8_t back[8];
    RoomIdToBytes(id, back);
    EXPECT_EQ(0, memcmp(back, idBytes, 8));

    ASSERT_TRUE(StoreRoom("alice", "chat.example", id, "roompass"));
    ASSERT_TRUE(StoreRoom("alice", "chat.example", 42, NoRoomPassword));
    EXPECT_EQ(StoredRoomPassword("alice", "chat.example", id), "roompass");
    EXPECT_EQ(StoredRoomPassword("alice", "chat.example", 42), NoRoomPassword);
    // A room that was never stored gives the same answer as one stored without a password, so this
    // call cannot tell them apart.
    EXPECT_EQ(StoredRoomPassword("alice", "chat.example", 7), NoRoomPassword);
    const QByteArray dcr = ReadAll(Dir.filePath("Vantok.dcr"));
    EXPECT_TRUE(dcr.contains("-9223372036854775807=~VP1~"));
    EXPECT_FALSE(dcr.contains("roompass"));

    // Older rooms stored Base64 of the password; keys that are no numbers are skipped.
    TIniText ini;
    ini.LoadFromFile(Dir.filePath("Vantok.dcr"));
    // This is "oldpass" in Base64, without the prefix that newly stored passwords carry.
    ini.WriteString(section, "99", "b2xkcGFzcw==");
    ini.WriteString(section, "notanid", "x");
    ASSERT_TRUE(ini.SaveToFile(Dir.filePath("Vantok.dcr")));
    const auto rooms = ReadStoredRooms("alice", "chat.example");
    // Four keys stand in the section and one is skipped as no number; the others keep file order:
    // the negative id, 42, 99.
    ASSERT_EQ(rooms.size(), 3u);
    EXPECT_EQ(rooms[0].RoomId, id);
    EXPECT_EQ(rooms[0].Password, "roompass");
    EXPECT_EQ(rooms[1].Password, NoRoomPassword);
    EXPECT_EQ(rooms[2].RoomId, 99);
    EXPECT_EQ(rooms[2].Password, "oldpass");

    ASSERT_TRUE(ForgetRoom("alice", "chat.example", id));
    EXPECT_EQ(ReadStoredRooms("alice", "chat.example").size(), 2u);
}

TEST(SettingsSafeName, EncodesWhatCouldLeaveTheFolder) {
    struct Case {
        const char* In;
        const char* Out;
    };
    // Dots are encoded only when the name consists of nothing else: ".." changes, but "../.."
    // keeps its dots, since without the slash they name no parent folder. The percent sign is
    // encoded too, so a typed "%2F" becomes "%252F" and cannot be mistaken for an encoded slash.
    const Case cases[] = {
        {"alice", "alice"},
        {"jan.novak", "jan.novak"},
        {"server.vantok.example", "server.vantok.example"},
        {"10.0.0.5:38963", "10.0.0.5:38963"},
        {"", ""},
        {".", "%2E"},
        {"..", "%2E%2E"},
        {"...", "%2E%2E%2E"},
        {"../../etc/passwd", "..%2F..%2Fetc%2Fpasswd"},
        {"/abs", "%2Fabs"},
        {"a\\b", "a%5Cb"},
        {"..\\..\\x", "..%5C..%5Cx"},
        {"100%", "100%25"},
        {"%2F", "%252F"},
        {"tab\there", "tab%09here"},
        {"nl\nx", "nl%0Ax"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SafeFileNamePart(QString::fromUtf8(c.In)), QString::fromUtf8(c.Out)) << c.In;
    }
    EXPECT_EQ(SafeFileNamePart(QString::fromUtf8("Žluťoučký")), QString::fromUtf8("Žluťoučký"));
    // Built from a QChar because a C string in the table would end at the zero character.
    EXPECT_EQ(SafeFileNamePart(QString(QChar(0))), "%00");
}
