/*
 * Brings two or three driver clients to the point where a call can be placed, and judges
 * afterwards what they heard. SetUpCallUsers runs the whole chain: accounts and contacts on disk,
 * then the server, then drivers, tones, sign-in and the wait for readiness. The steps share the
 * Users vector, whose order ties each user to its entry in Tones and Prefixes. Diagnostics is a
 * callback so that its text is gathered only when an assertion fails.
 */
#include "tests/e2e/call_clients.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "session/contacts/contact_record.h"

// A fatal assertion returns from this function only. A user joins Users after its driver has
// started, so after a failure the vector holds just the users before the failing one.
void StartUsers(const QString& Host, const std::vector<const char*>& Logins, std::vector<TClientUser>& Users,
                const std::vector<QStringList>& Prefixes) {
    for (size_t i = 0; i < Logins.size(); ++i) {
        const char* l = Logins[i];
        TClientUser u;
        u.Login = l;
        u.Profile = std::make_unique<TClientProfile>();
        ASSERT_TRUE(u.Profile->Create(Host));
        u.Client = std::make_unique<TDriverClient>(l);
        // Prefixes may be shorter than Logins: with one entry only the first driver gets a prefix.
        // It has to be set before Start, which launches the driver.
        if (i < Prefixes.size())
            u.Client->Prefix = Prefixes[i];
        ASSERT_TRUE(u.Client->Start(*u.Profile)) << u.Client->Errors().toStdString();
        Users.push_back(std::move(u));
    }
}

// Tones is a bare pointer and must have at least as many entries as Users.
void GiveTones(std::vector<TClientUser>& Users, const QString& Command, const double* Tones) {
    for (size_t i = 0; i < Users.size(); ++i)
        ASSERT_TRUE(Users[i].Client->Command(Command + " " + QString::number(Tones[i])).startsWith("ok"));
}

void SignInUsers(std::vector<TClientUser>& Users, const std::function<std::string()>& Diagnostics) {
    for (TClientUser& u : Users)
        ASSERT_TRUE(u.Client->SignIn(u.Login, u.Login + "pw12")) << Diagnostics();
}

void WaitReadyForCalls(TDriverClient& C, const QStringList& Others,
                       const std::function<std::string()>& Diagnostics, int NatTimeoutMs) {
    // Contacts are awaited one after another, each with WaitFor's own time limit; NatTimeoutMs
    // applies to the NAT test alone. A login not yet listed gives an empty object, which means
    // keep waiting.
    for (const QString& other : Others)
        ASSERT_TRUE(C.WaitFor("contacts", [&](const QJsonObject& o) {
            const QJsonObject c = FindBy(o["contacts"].toArray(), "login", other);
            return !c.isEmpty() && c["status"].toInt() == psPresent;
        })) << Diagnostics();
    ASSERT_TRUE(C.WaitFor(
        "state", [](const QJsonObject& o) { return o["natdone"].toBool(); }, NatTimeoutMs))
        << Diagnostics();
}

std::string UsersDiagnostics(TServerProcess& Server, std::vector<TClientUser>& Users, const QStringList& Commands) {
    std::string out = "server:\n" + Server.Output().toStdString();
    for (TClientUser& u : Users) {
        out += "\n" + u.Login.toStdString() + ":\n" + u.Client->Errors().toStdString() +
               u.Client->Command("messages").toStdString();
        for (const QString& c : Commands)
            out += "\n" + u.Client->Command(c).toStdString();
    }
    return out;
}

void ExpectEachHeardTheOther(std::vector<TClientUser>& Users, const double* Tones, int MinSamples,
                             const std::function<std::string()>& Diagnostics, double MinRatio) {
    // Each user is asked for the other's tone first and its own second: with tones 440 and 660,
    // user 0 gets "callheard 660 440". Users needs at least two entries. The checks are not fatal,
    // so both directions are reported.
    for (size_t i : {size_t(0), size_t(1)}) {
        const QJsonObject h = Users[i].Client->Query("callheard " + QString::number(Tones[1 - i]) + " " +
                                                     QString::number(Tones[i]));
        EXPECT_GT(h["samples"].toInt(), MinSamples) << Users[i].Login.toStdString() << Diagnostics();
        EXPECT_GT(h["ratio"].toDouble(), MinRatio)
            << Users[i].Login.toStdString() << " " << h["ratio"].toDouble() << Diagnostics();
    }
}

void SetUpCallUsers(const std::string& Host, bool Third, const QTemporaryDir& Data, TServerProcess& Server,
                    std::vector<TClientUser>& Users, const double* Tones,
                    const std::function<std::string()>& Diagnostics, const std::vector<QStringList>& Prefixes,
                    const QString& ToneCommand) {
    std::vector<const char*> logins{"anna", "bert"};
    if (Third)
        logins.push_back("cara");
    ASSERT_TRUE(Data.isValid());
    // The password must follow the same pattern as in SignInUsers.
    for (const char* l : logins)
        CreateAccount(Data.path(), l, std::string(l) + "pw12");
    ASSERT_TRUE(MakeContacts(Data.path(), "anna", "bert"));
    if (Third) {
        ASSERT_TRUE(MakeContacts(Data.path(), "cara", "bert"));
    }
    // Start returns once the server reports that it is listening, so the drivers can connect at
    // once.
    ASSERT_TRUE(Server.Start(Host.c_str(), 38963, Data.path())) << Server.Output().toStdString();
    ASSERT_NO_FATAL_FAILURE(StartUsers(Host.c_str(), logins, Users, Prefixes));
    // The tone backend before the sign-in, which tells the server whether calls can be made.
    ASSERT_NO_FATAL_FAILURE(GiveTones(Users, ToneCommand, Tones));
    ASSERT_NO_FATAL_FAILURE(SignInUsers(Users, Diagnostics));
    // Calls (video calls too) are placed once the NAT test has ended, like every direct path.
    for (size_t i = 0; i < Users.size(); ++i)
        ASSERT_NO_FATAL_FAILURE(WaitReadyForCalls(*Users[i].Client, {Users[i == 1 ? 0 : 1].Login}, Diagnostics));
}
