/*
 * Runs the account store through creation, lookup, password checks and profile updates, and then
 * through opening and reopening a database file. The fixture tests share the setup of an empty
 * in-memory database, while the file tests build their own stores on a path. An account begins
 * with Create, which returns the id that the later password and profile calls take. Passwords go
 * in as the MD5 hex of the text and are kept as salt, hash and iteration count.
 */
#include "localserver/accounts.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "crypto/md5.h"

namespace {

class AccountStoreTest : public ::testing::Test {
protected:
    // ":memory:" is SQLite's name for a database that lives with its connection, so a test starts
    // with no accounts and can expect exact counts.
    void SetUp() override { ASSERT_TRUE(Store.OpenFile(":memory:")); }

    // The argument is the hash iteration count; the salted-hash test expects the same 8 in the
    // stored record.
    TAccountStore Store{8};
};

}  // namespace

TEST_F(AccountStoreTest, CreateFindAndVerify) {
    const std::string hex = Md5Hex("secret1");
    int64_t id = 0;
    ASSERT_EQ(Store.Create("Karel", hex, &id), TAccountStore::TCreateResult::Created);
    EXPECT_GT(id, 0);

    // Lookup ignores letter case, while the record keeps the spelling given at creation.
    const auto found = Store.FindByLogin("kAREL");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->Id, id);
    EXPECT_EQ(found->Login, "Karel");
    EXPECT_TRUE(found->EmailVisible);
    EXPECT_EQ(found->AvatarDigest, (std::array<uint8_t, 16>{}));
    EXPECT_FALSE(Store.FindByLogin("Karel2"));

    EXPECT_TRUE(Store.VerifyPassword(id, hex));
    std::string upper = hex;
    for (char& c : upper) {
        // toupper is undefined for negative values, which a plain char may hold, hence the cast.
        c = char(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_TRUE(Store.VerifyPassword(id, upper));
    EXPECT_FALSE(Store.VerifyPassword(id, Md5Hex("secret2")));
    // A correct prefix of 31 digits must not pass for the full 32.
    EXPECT_FALSE(Store.VerifyPassword(id, hex.substr(0, 31)));
    EXPECT_FALSE(Store.VerifyPassword(id + 1, hex));
}

TEST_F(AccountStoreTest, CreateRefusals) {
    const std::string hex = Md5Hex("secret1");
    ASSERT_EQ(Store.Create("Karel", hex), TAccountStore::TCreateResult::Created);
    // Uniqueness ignores case too, in line with the lookup.
    EXPECT_EQ(Store.Create("KAREL", hex), TAccountStore::TCreateResult::Exists);
    EXPECT_EQ(Store.Create("abc", hex), TAccountStore::TCreateResult::BadLogin);
    EXPECT_EQ(Store.Create("1karel", hex), TAccountStore::TCreateResult::BadLogin);
    // The first bad password has 31 digits; the next has the right length but holds a "g", which
    // is no hex digit.
    EXPECT_EQ(Store.Create("Josef", hex.substr(1)), TAccountStore::TCreateResult::BadPassword);
    EXPECT_EQ(Store.Create("Josef", "g" + hex.substr(1)),
              TAccountStore::TCreateResult::BadPassword);
    EXPECT_EQ(Store.Count(), 1);
}

TEST_F(AccountStoreTest, StoresASaltedHashNotTheReceivedHex) {
    const std::string hex = Md5Hex("same password");
    int64_t a = 0, b = 0;
    ASSERT_EQ(Store.Create("Alena", hex, &a), TAccountStore::TCreateResult::Created);
    ASSERT_EQ(Store.Create("Bohous", hex, &b), TAccountStore::TCreateResult::Created);
    const auto ra = Store.PasswordRecordOf(a);
    const auto rb = Store.PasswordRecordOf(b);
    ASSERT_TRUE(ra && rb);
    EXPECT_EQ(ra->Salt.size(), 16u);
    EXPECT_EQ(ra->Hash.size(), 32u);
    EXPECT_EQ(ra->Iterations, 8);
    // Both strings are 32 bytes long, so the comparison really tells a hash from a plain copy of
    // the hex.
    EXPECT_NE(ra->Hash, hex.substr(0, 32));
    EXPECT_EQ(ra->Hash.find(hex), std::string::npos);
    // The two accounts have the same password; different salts are what make their hashes differ.
    EXPECT_NE(ra->Salt, rb->Salt);
    EXPECT_NE(ra->Hash, rb->Hash);
}

TEST_F(AccountStoreTest, PasswordChangeAndProfile) {
    int64_t id = 0;
    ASSERT_EQ(Store.Create("Karel", Md5Hex("old pass"), &id),
              TAccountStore::TCreateResult::Created);
    ASSERT_TRUE(Store.SetPassword(id, Md5Hex("new pass")));
    EXPECT_FALSE(Store.VerifyPassword(id, Md5Hex("old pass")));
    EXPECT_TRUE(Store.VerifyPassword(id, Md5Hex("new pass")));
    // The hex is well formed, so the refusal comes from the id, which belongs to no account.
    EXPECT_FALSE(Store.SetPassword(id + 5, Md5Hex("x")));

    // Starts from the stored record because UpdateProfile takes a whole TAccount.
    TAccount a = *Store.FindById(id);
    a.FirstName = "Karel";
    // The literal is split because "a" is a hex digit and would otherwise be read as part of the
    // \x8C escape.
    a.Surname =
        "\xC4\x8C"
        "apek";  // UTF-8
    a.Address = "Praha";
    a.Email = "karel@example.cz";
    a.EmailVisible = false;
    a.AvatarDigest = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0xFF};
    a.PrivacyFlags = 0x15;
    ASSERT_TRUE(Store.UpdateProfile(a));
    const auto b = Store.FindById(id);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Login, "Karel");
    EXPECT_EQ(b->Surname, a.Surname);
    EXPECT_EQ(b->Address, a.Address);
    EXPECT_EQ(b->Email, a.Email);
    EXPECT_FALSE(b->EmailVisible);
    EXPECT_EQ(b->AvatarDigest, a.AvatarDigest);
    EXPECT_EQ(b->PrivacyFlags, 0x15);
}

TEST(AccountStoreFile, PersistsInTheDataFolderOwnerOnly) {
    namespace fs = std::filesystem;
    // The process id keeps parallel runs apart; the removal below clears what an earlier run with
    // the same id may have left.
    const fs::path dir =
        fs::temp_directory_path() / ("vantok-accounts-test-" + std::to_string(getpid()));
    fs::remove_all(dir);
    const std::string hex = Md5Hex("persisted");
    {
        TAccountStore store;  // the server's default strength
        std::string error;
        // Neither the folder nor its parent exists at this point, so Open has to create both.
        ASSERT_TRUE(store.Open((dir / "data").string(), &error)) << error;
        int64_t id = 0;
        ASSERT_EQ(store.Create("Karel", hex, &id), TAccountStore::TCreateResult::Created);
        EXPECT_EQ(store.PasswordRecordOf(id)->Iterations, TAccountStore::DefaultIterations);
    }
    const fs::path file = dir / "data" / TAccountStore::FileName;
    ASSERT_TRUE(fs::exists(file));
    // The mask drops the set-id and sticky bits; what remains must be exactly 0600.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    {
        TAccountStore store(8);
        ASSERT_TRUE(store.Open((dir / "data").string()));
        const auto a = store.FindByLogin("karel");
        ASSERT_TRUE(a);
        EXPECT_TRUE(store.VerifyPassword(a->Id, hex));  // the stored count, not the store's
    }
    fs::remove_all(dir);
}

TEST(AccountStoreFile, UnopenedOrUnopenableStoreFailsCleanly) {
    TAccountStore store(8);
    EXPECT_EQ(store.Create("Karel", Md5Hex("x")), TAccountStore::TCreateResult::Failed);
    EXPECT_FALSE(store.FindByLogin("Karel"));
    EXPECT_EQ(store.Count(), 0);
    std::string error;
    // The parent folder is missing, so the open fails and must explain itself in the error text.
    EXPECT_FALSE(store.OpenFile("/nonexistent-dir/x/accounts.sqlite", &error));
    EXPECT_FALSE(error.empty());
}
