// A small server world for the contact, presence, authorization and chat tests: the account
// store and the modules' tables in one database file of a fresh folder.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "crypto/md5.h"
#include "localserver/accounts.h"
#include "localserver/chat_relay.h"
#include "localserver/contacts.h"
#include "localserver/presence.h"
#include "localserver/search_auth.h"
#include "localserver/signin.h"
#include "session/wire/message_codes.h"

using TBytes = std::vector<uint8_t>;

// Each test gets a fresh object of this class and so empty stores. The stores are built closed,
// and SetUp opens all three on the same folder, so a subclass with its own SetUp has to call this
// one before it makes accounts.
class ServerWorld : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vantok-contacts-XXXXXX";
        // mkdtemp writes the final name over the XXXXXX, so the template must be a writable array
        // and not a string constant.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        Dir = tmpl;
        ASSERT_TRUE(Accounts.Open(Dir));
        ASSERT_TRUE(Contacts.Open(Dir));
        ASSERT_TRUE(Offline.Open(Dir));
    }
    void TearDown() override {
        std::error_code ec;
        // Runs while the stores are still open, since members are destroyed after TearDown. The
        // error_code overload reports a failure in ec instead of throwing.
        std::filesystem::remove_all(Dir, ec);
    }

    int64_t MakeAccount(const std::string& login, const std::string& first = {},
                        const std::string& surname = {}) {
        int64_t id = 0;
        EXPECT_EQ(Accounts.Create(login, Md5Hex("pw" + login), &id),
                  TAccountStore::TCreateResult::Created);
        auto a = Accounts.FindById(id);
        EXPECT_TRUE(a);
        a->FirstName = first;
        a->Surname = surname;
        EXPECT_TRUE(Accounts.UpdateProfile(*a));
        return id;
    }
    // Signs the account in the way the session does; returns its session id.
    uint8_t SignIn(int64_t account, uint8_t caps = 0x3F, TOutgoingList* out = nullptr) {
        uint8_t id = 0;
        EXPECT_EQ(Users.Allocate(account, MaxSessionId, id), TSignedInUsers::TAllocation::Ok);
        TOutgoingList frames = Presence.SignedIn(account, id, caps);
        if (out) {
            *out = std::move(frames);
        }
        return id;
    }
    TOutgoingList SignOut(int64_t account) {
        // The id is read first and freed last: the chat relay has to drop its state for the id
        // before another sign-in can be given it.
        const auto id = Users.SessionOf(account);
        TOutgoingList out = Presence.SignedOut(account);
        if (id) {
            Relay.SessionEnded(*id);
            Users.Release(*id);
        }
        return out;
    }
    // Mutual, authorized entries.
    void Befriend(int64_t a, int64_t b) {
        Contacts.Add(a, b, true);
        Contacts.Add(b, a, true);
    }

    std::string Dir;
    TAccountStore Accounts{1};
    TContactStore Contacts;
    TOfflineStore Offline;
    TPresenceBoard Board;
    TSignedInUsers Users;
    // Members are built in the order of declaration, so the objects from here on must stay below
    // the stores, Board and Users that they take.
    TPresenceFanOut Presence{Accounts, Contacts, Board};
    TSearchAuth Auth{Accounts, Contacts, Board};
    TChatRelay Relay{Accounts, Users, Offline, [] { return int64_t(1'700'000'000'000); }};
    TContactCommands Commands{Accounts, Contacts, Board};
};

// Joins the head bytes and the characters of tail, with no length or end mark between or after
// them: Frame({1, 2}, "ab") gives 1, 2, 0x61, 0x62.
inline TBytes Frame(std::initializer_list<uint8_t> head, const std::string& tail = {}) {
    TBytes f(head);
    f.insert(f.end(), tail.begin(), tail.end());
    return f;
}
