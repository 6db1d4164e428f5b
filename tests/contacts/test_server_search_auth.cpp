#include "session/contacts/contact_list_messages.h"
#include "tests/localserver/test_contacts_fixture.h"

namespace {

class SearchAuthTest : public ServerWorld {
protected:
    // The payloads of out for target, in order.
    static std::vector<TBytes> To(const TOutgoingList& out, uint8_t target) {
        std::vector<TBytes> got;
        for (const TOutgoing& o : out) {
            if (o.Target == target) {
                got.push_back(o.Payload);
            }
        }
        return got;
    }
    // The logins of a full list as the client reads it.
    std::vector<std::string> ListLogins(const TBytes& payload, uint8_t own) {
        TContactListUpdate parsed;
        EXPECT_TRUE(ParseContactList(payload, own, parsed));
        std::vector<std::string> logins;
        for (int i = 1; i <= parsed.Count(); ++i) {
            logins.push_back(parsed.List[size_t(i)].Login);
        }
        return logins;
    }
};

}  // namespace

TEST_F(SearchAuthTest, SearchFindsLoginsWithoutRegardToCase) {
    const int64_t alice = MakeAccount("alice");
    MakeAccount("Marek");
    MakeAccount("marketa");
    MakeAccount("Tomas");
    MakeAccount("zamar_ek");
    MakeAccount("zamarxek");
    const uint8_t a = SignIn(alice);

    struct TCase {
        const char* Text;
        TBytes Expected;
    };
    const TCase cases[] = {
        {"MARE", Frame({mcSearchResult}, "Marek\xFF")},
        {"mark", Frame({mcSearchResult}, "marketa\xFF")},
        {"AMAR", Frame({mcSearchResult}, "zamar_ek\xFFzamarxek\xFF")},
        {"r_ek", Frame({mcSearchResult}, "zamar_ek\xFF")},  // no wildcards
        {"mar%", Frame({mcSearchEmpty})},
        {"mar", Frame({mcSearchEmpty})},  // too short
        {"zzzz", Frame({mcSearchEmpty})},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        const TOutgoingList out = Auth.HandleFrame(Frame({mcSearchUsers, a}, c.Text), a, alice);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].Target, a);
        EXPECT_EQ(out[0].Payload, c.Expected);
    }
}

TEST_F(SearchAuthTest, AddAuthorizeFlowLeavesBothListsHoldingEachOther) {
    const int64_t alice = MakeAccount("alice");
    const int64_t bob = MakeAccount("Bobek");
    const uint8_t a = SignIn(alice);
    uint8_t b = SignIn(bob);

    // alice adds bob: added, alice's list shows him (offline until he grants), bob is asked.
    TOutgoingList out = Auth.HandleFrame(Frame({mcAddContact, a}, "bobek"), a, alice);
    auto toA = To(out, a);
    ASSERT_EQ(toA.size(), 2u);
    EXPECT_EQ(toA[0], Frame({mcContactAdded}, "Bobek"));
    EXPECT_EQ(ListLogins(toA[1], a), std::vector<std::string>{"Bobek"});
    {
        TContactListUpdate parsed;
        ASSERT_TRUE(ParseContactList(toA[1], a, parsed));
        EXPECT_EQ(parsed.List[1].Status, psOffline);
        EXPECT_EQ(parsed.List[1].Flags, 0);
    }
    EXPECT_EQ(To(out, b), std::vector<TBytes>{Frame({mcAuthRequest}, "alice")});

    // Adding again: exists; no second request.
    out = Auth.HandleFrame(Frame({mcAddContact, a}, "BOBEK"), a, alice);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Payload, Frame({mcContactExists}, "Bobek"));

    // bob signs out and in again: the request was shown already.
    SignOut(bob);
    b = SignIn(bob);
    EXPECT_TRUE(Auth.PendingRequests(bob, b).empty());

    // bob grants: both get their new list, each holding the other, online and authorized.
    out = Auth.HandleFrame(Frame({mcAuthGrant, b}, "alice"), b, bob);
    ASSERT_EQ(To(out, a).size(), 1u);
    ASSERT_EQ(To(out, b).size(), 1u);
    for (auto [target, other, otherId] : {std::tuple{a, "Bobek", b}, std::tuple{b, "alice", a}}) {
        TContactListUpdate parsed;
        ASSERT_TRUE(ParseContactList(To(out, target)[0], target, parsed));
        ASSERT_EQ(parsed.Count(), 1);
        EXPECT_EQ(parsed.List[1].Login, other);
        EXPECT_EQ(parsed.List[1].Status, psPresent);
        EXPECT_EQ(parsed.List[1].Id, otherId);
        EXPECT_EQ(parsed.List[1].Flags, cefAuthorized);
    }
    EXPECT_FALSE(Contacts.HasRequest(alice, bob));
    // A second grant has no request behind it.
    EXPECT_TRUE(Auth.HandleFrame(Frame({mcAuthGrant, b}, "alice"), b, bob).empty());
}

TEST_F(SearchAuthTest, RequestToOfflineUserWaitsForItsSignIn) {
    const int64_t alice = MakeAccount("alice");
    const int64_t bob = MakeAccount("bobek");
    const uint8_t a = SignIn(alice);
    const TOutgoingList out = Auth.HandleFrame(Frame({mcAddContact, a}, "bobek"), a, alice);
    EXPECT_EQ(out.size(), 2u);  // added + alice's list; bob is not there to ask
    const uint8_t b = SignIn(bob);
    EXPECT_EQ(To(Auth.PendingRequests(bob, b), b),
              std::vector<TBytes>{Frame({mcAuthRequest}, "alice")});
    EXPECT_TRUE(Auth.PendingRequests(bob, b).empty());  // once

    // bob refuses: alice keeps an unauthorized entry and may ask again.
    EXPECT_TRUE(Auth.HandleFrame(Frame({mcAuthRefuse, b}, "alice"), b, bob).empty());
    EXPECT_FALSE(Contacts.Find(alice, bob)->Authorized);
    EXPECT_FALSE(Contacts.Find(bob, alice));
    EXPECT_TRUE(Auth.HandleFrame(Frame({mcAuthGrant, b}, "alice"), b, bob).empty());
    const TOutgoingList again =
        Auth.HandleFrame(Frame({mcAuthReRequest, a, 0x00}, "bobek"), a, alice);
    EXPECT_EQ(To(again, b), std::vector<TBytes>{Frame({mcAuthRequest}, "alice")});
    EXPECT_EQ(Auth.HandleFrame(Frame({mcAuthGrant, b}, "alice"), b, bob).size(), 2u);
}

TEST_F(SearchAuthTest, BadAndForgedRequestsAreRefused) {
    const int64_t alice = MakeAccount("alice");
    const int64_t bob = MakeAccount("bobek");
    const uint8_t a = SignIn(alice);
    const uint8_t b = SignIn(bob);
    // Unknown or own login: no such user.
    for (const char* login : {"nikdo", "ALICE", ""}) {
        const TOutgoingList out = Auth.HandleFrame(Frame({mcAddContact, a}, login), a, alice);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].Payload, Frame({mcNoSuchUser}));
    }
    const TBytes silent[] = {
        Frame({mcAddContact, b}, "bobek"),           // forged sender
        Frame({mcSearchUsers, b}, "bobek"),          // forged sender
        Frame({mcAddContact}),                       // truncated
        Frame({mcAuthGrant, a}, "bobek"),            // grant without a request
        Frame({mcAuthReRequest, a}),                 // truncated
        Frame({mcAuthReRequest, a, 0xFD}, "x"),      // Jabber
        Frame({mcAuthReRequest, a, 0x00}, "bobek"),  // not in the list
    };
    for (const TBytes& f : silent) {
        EXPECT_TRUE(Auth.HandleFrame(f, a, alice).empty());
    }
    EXPECT_FALSE(Contacts.Find(alice, bob));
    EXPECT_FALSE(Contacts.Find(bob, alice));
}
