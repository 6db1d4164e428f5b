// The kept Jabber accounts: the password sealed at rest under the server's key file, read
// back with that key only, a row of an older server sealed at its first read, and a changed
// row or a wrong key file refused.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include "localserver/accounts.h"
#include "localserver/jabber_store.h"

namespace {

// GoogleTest builds a new fixture for each test, so a test starts with an empty folder and no key
// file. The two SQL helpers go around the store on a connection of their own, which lets a test
// see and change bytes that Load would decrypt or refuse.
class JabberStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Dir.isValid()); }
    std::string Path() const { return Dir.path().toStdString(); }
    QString DbFile() const { return Dir.filePath(QString::fromLatin1(TAccountStore::FileName)); }
    QString KeyFile() const { return Dir.filePath(QStringLiteral("jabber.key")); }
    // The password column of one row, as stored.
    std::string StoredPassword(int64_t account) {
        // The password is fetched as a blob with its length, because sealed bytes may contain
        // zeros that would end a C string. A missing row gives an empty string. The bytes are
        // copied before the finalize, which invalidates the column pointer.
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(DbFile().toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT password FROM jabber_accounts WHERE account = ?1", -1, &st,
                           nullptr);
        sqlite3_bind_int64(st, 1, account);
        std::string out;
        if (sqlite3_step(st) == SQLITE_ROW)
            out.assign(static_cast<const char*>(sqlite3_column_blob(st, 0)),
                       size_t(sqlite3_column_bytes(st, 0)));
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }
    void SetStoredPassword(int64_t account, const std::string& value) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(DbFile().toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "UPDATE jabber_accounts SET password = ?1 WHERE account = ?2", -1,
                           &st, nullptr);
        sqlite3_bind_blob(st, 1, value.data(), int(value.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 2, account);
        // An UPDATE that matches no row also ends in SQLITE_DONE, so the row must have been saved
        // before this helper is called.
        EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    QTemporaryDir Dir;
};

TEST_F(JabberStoreTest, PasswordsAreSealedAndReadBackWithTheKey) {
    // The second password holds a high byte and a zero in the middle, hence the explicit length of
    // 4; without it the text would stop after two bytes.
    const std::string passwords[] = {"secret1", std::string("p\x9A\x00w", 4), "x",
                                     std::string(200, 'z')};
    {
        // The block closes this store before the file is read from disk. Accounts 1 to 4 are
        // written, with UseSsl set for 1 and 3.
        TJabberStore store;
        ASSERT_TRUE(store.Open(Path()));
        for (size_t i = 0; i < std::size(passwords); ++i)
            ASSERT_TRUE(store.Save(int64_t(i + 1), {"al@x.cz", passwords[i], i % 2 == 0}));
    }
    QFile key(KeyFile());
    ASSERT_TRUE(key.exists());
    EXPECT_EQ(key.size(), 32);
    EXPECT_EQ(key.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    QFile db(DbFile());
    ASSERT_TRUE(db.open(QIODevice::ReadOnly));
    // The whole file is searched instead of the column, so a clear copy left elsewhere in it would
    // be found too.
    const QByteArray bytes = db.readAll();
    EXPECT_FALSE(bytes.contains("secret1"));
    EXPECT_FALSE(bytes.contains(QByteArray(200, 'z')));

    // A second store shares no memory with the first, so it can decrypt the rows only with the key
    // from the file.
    TJabberStore again;
    ASSERT_TRUE(again.Open(Path()));
    for (size_t i = 0; i < std::size(passwords); ++i) {
        const auto a = again.Load(int64_t(i + 1));
        ASSERT_TRUE(a.has_value()) << i;
        EXPECT_EQ(a->Password, passwords[i]);
        EXPECT_EQ(a->Jid, "al@x.cz");
        EXPECT_EQ(a->UseSsl, i % 2 == 0);
    }
}

TEST_F(JabberStoreTest, AnOlderClearRowIsSealedAtItsFirstRead) {
    {
        TJabberStore store;
        ASSERT_TRUE(store.Open(Path()));
        ASSERT_TRUE(store.Save(7, {"al@x.cz", "placeholder", true}));
    }
    // The earlier Save was needed to create the row; its sealed bytes are now replaced with clear
    // text.
    SetStoredPassword(7, "old clear");
    TJabberStore store;
    ASSERT_TRUE(store.Open(Path()));
    const auto a = store.Load(7);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->Password, "old clear");
    // Load has also rewritten the row, so the next Load takes the path for sealed passwords and
    // must still give the same text.
    EXPECT_TRUE(IsSealedSecret(StoredPassword(7)));
    EXPECT_EQ(store.Load(7)->Password, "old clear");
}

TEST_F(JabberStoreTest, AChangedRowOrAnotherKeyGivesNothing) {
    {
        TJabberStore store;
        ASSERT_TRUE(store.Open(Path()));
        ASSERT_TRUE(store.Save(1, {"al@x.cz", "secret1", true}));
        ASSERT_TRUE(store.Save(2, {"bo@x.cz", "secret2", true}));
    }
    std::string sealed = StoredPassword(1);
    // One flipped bit must be noticed and not decrypted into a wrong password. Row 2 stays
    // readable, so a damaged row does not affect the others.
    sealed[sealed.size() / 2] ^= 0x01;
    SetStoredPassword(1, sealed);
    {
        TJabberStore store;
        ASSERT_TRUE(store.Open(Path()));
        EXPECT_FALSE(store.Load(1).has_value());
        EXPECT_TRUE(store.Load(2).has_value());
    }
    // Another key file named by the options: the rows sealed under the first are not read.
    const std::string other = Dir.filePath(QStringLiteral("other.key")).toStdString();
    // Row 2 was readable a moment ago under jabber.key, so its refusal here comes from the key
    // alone.
    TJabberStore store;
    ASSERT_TRUE(store.Open(Path(), nullptr, other));
    EXPECT_FALSE(store.Load(2).has_value());
}

TEST_F(JabberStoreTest, AKeyFileThatIsNoKeyStopsTheOpen) {
    QFile key(KeyFile());
    ASSERT_TRUE(key.open(QIODevice::WriteOnly));
    key.write("short");
    // Closing flushes the five bytes to disk before Open looks at them. Open must fail and not put
    // a new key in place, since rows sealed under a lost key could not be read again.
    key.close();
    TJabberStore store;
    std::string error;
    EXPECT_FALSE(store.Open(Path(), &error));
    EXPECT_NE(error.find("not a key"), std::string::npos);
    EXPECT_FALSE(store.IsOpen());
}

}  // namespace
