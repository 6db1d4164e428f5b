// What an XMPP server may send the Jabber transport: the stream guard's bounds, and a fake
// XMPP server of the test's own that sends a deep, an entity-expanding and an endless stream
// to a user's link; the link ends, the owner is told, and the server goes on serving.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "localserver/xmpp_stream_guard.h"
#include "platform/tcp_socket.h"
#include "signed_in_client.h"

namespace {

// The root element stays open, as it does for the life of an XMPP stream, so whatever a case
// appends is a child of stream:stream.
const std::string kHeader =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
    "xmlns:stream='http://etherx.jabber.org/streams' id='s1' from='example.test' "
    "version='1.0'>";

std::string Repeat(const std::string& s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

// Balanced nesting: Nested(2) is "<a><a></a></a>". The closing tags matter for the accepted case,
// where the message around it must end properly.
std::string Nested(size_t levels) {
    return Repeat("<a>", levels) + Repeat("</a>", levels);
}

// Entities l1 to l9 each name the one before ten times, so l9 stands for 10^9 copies of "ha",
// about 2 GB, from a declaration of well under a kilobyte. The text ends after the document type;
// the caller adds the element that uses l9.
std::string Laughs() {
    std::string dtd = "<!DOCTYPE m [<!ENTITY l0 'ha'>";
    for (int i = 1; i < 10; ++i)
        dtd += "<!ENTITY l" + std::to_string(i) + " '" + Repeat("&l" + std::to_string(i - 1) + ";", 10) + "'>";
    return dtd + "]>";
}

// The names count up (a0, a1, ...) because XML forbids a repeated attribute name; a case then
// differs in nothing but the number of attributes.
std::string Attributes(int n) {
    std::string s = "<presence";
    for (int i = 0; i < n; ++i)
        s += " a" + std::to_string(i) + "='x'";
    return s + "/>";
}

}  // namespace

TEST(XmppStreamGuard, BoundsOfWhatReachesTheParser) {
    // The guard judges stream features by whether this element came before them: the ordinary case
    // offers no binding and passes, while the same lack after it is refused.
    const std::string kSuccess = "<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>";
    // Legal input that resembles what is refused: predefined entities and character references, a
    // tag inside CDATA, "]]" that does not end the CDATA, and ">" inside quoted attribute values,
    // which must not end the tag.
    const std::string ordinary =
        "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
        "<mechanism>PLAIN</mechanism></mechanisms></stream:features>"
        "<message from='b@example.test/r' to='a@example.test'><body>a &amp; b &lt; &#x41;&#66;"
        "<![CDATA[<not> a tag ]] ]]></body></message>\n "
        "<presence from='b@example.test/r' x='&quot;&gt;'/><iq type='result' id='a>b'/>";
    // Several cases sit on either side of a bound. The message with 30 nested elements makes 32
    // open ones counting the stream, and passes; one more is refused. Thirty stanzas of 100,000
    // letters pass although they make 3 MB together, while a single one of 1,100,000 does not, so
    // the size counts per stanza and starts afresh with the next.
    const struct Case {
        const char* Name;
        std::string Stream;
        bool Accepted;
    } cases[] = {
        {"ordinary stanzas", kHeader + ordinary, true},
        {"binding offered after the sign-in",
         kHeader + kSuccess + "<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>"
                              "</stream:features>", true},
        {"no binding offered after the sign-in",
         kHeader + kSuccess + "<stream:features><biiind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>"
                              "</stream:features>", false},
        {"empty features after the sign-in", kHeader + kSuccess + "<stream:features/>", false},
        {"nesting at the bound", kHeader + "<message>" + Nested(30) + "</message>", true},
        {"nesting past the bound", kHeader + "<message>" + Nested(31) + "</message>", false},
        {"nesting a million deep", kHeader + Repeat("<a>", 1000000), false},
        {"document type", "<?xml version='1.0'?>" + Laughs() + "<stream:stream>", false},
        {"document type inside the stream", kHeader + Laughs(), false},
        {"undeclared entity", kHeader + "<message><body>&l9;</body></message>", false},
        {"entity in an attribute", kHeader + "<message to='&l9;'/>", false},
        {"comment", kHeader + "<!-- x -->", false},
        {"processing instruction", kHeader + "<?php x?>", false},
        {"second XML declaration", kHeader + "<?xml version='1.0'?>", false},
        {"CDATA between stanzas", kHeader + "<![CDATA[x]]>", false},
        {"attributes at the bound", kHeader + Attributes(64), true},
        {"attributes past the bound", kHeader + Attributes(65), false},
        {"tag past its size", kHeader + "<message to='" + std::string(17000, 'x') + "'/>", false},
        {"stanza past its size",
         kHeader + "<message><body>" + std::string(1100000, 'x') + "</body></message>", false},
        {"text of many stanzas",
         kHeader + Repeat("<message><body>" + std::string(100000, 'x') + "</body></message>", 30),
         true},
        {"elements past the count",
         kHeader + "<iq>" + Repeat("<i/>", 20000) + "</iq>", false},
    };
    for (const Case& c : cases) {
        TXmppStreamGuard whole;
        EXPECT_EQ(whole.Feed(c.Stream.data(), c.Stream.size()), c.Accepted) << c.Name;
        EXPECT_EQ(whole.Failed(), !c.Accepted) << c.Name;
        // bytes as the network splits them: the same verdict
        TXmppStreamGuard split;
        bool ok = true;
        // Seven bytes are fewer than the nine of "<![CDATA[", so that marker is always cut and the
        // guard must carry its state from one Feed to the next. The last piece may be shorter, and
        // the loop ends at the first refusal.
        for (size_t i = 0; i < c.Stream.size() && ok; i += 7)
            ok = split.Feed(c.Stream.data() + i, std::min<size_t>(7, c.Stream.size() - i));
        EXPECT_EQ(ok, c.Accepted) << c.Name << " (split)";
    }
}

TEST(XmppStreamGuard, NewStreamAfterResetAndNothingAfterARefusal) {
    TXmppStreamGuard g;
    const std::string first = kHeader + "<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>";
    ASSERT_TRUE(g.Feed(first.data(), first.size()));
    g.Reset();  // the stream restarts (TLS, SASL): a new declaration and root are fine
    // Without the reset this second XML declaration would be refused, as the case table above
    // shows.
    ASSERT_TRUE(g.Feed(kHeader.data(), kHeader.size()));
    const std::string bad = "<!-- x -->";
    EXPECT_FALSE(g.Feed(bad.data(), bad.size()));
    EXPECT_FALSE(g.Reason().empty());
    g.Reset();
    EXPECT_FALSE(g.Feed(kHeader.data(), kHeader.size()));  // refused for good
}

namespace {

using namespace signed_in;

constexpr const char* kServerHost = "127.0.0.152";
constexpr const char* kXmppHost = "127.0.0.153";

// Reads from s until the text holds needle (after from); false on time-out or close.
bool ReadUntil(TTcpSocket& s, std::string& text, const std::string& needle, size_t from = 0) {
    // The deadline covers the whole wait. Reads last at most 200 ms so that it is looked at again
    // even when the peer stays silent.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (text.find(needle, from) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        char buf[4096];
        size_t got = 0;
        const TIoResult r = s.ReadSome(buf, sizeof buf, got, 200);
        if (r == TIoResult::Timeout)
            continue;
        if (r != TIoResult::Ok)
            return false;
        // Bytes that arrive behind the needle stay in text, so a later call can find them without
        // reading again.
        text.append(buf, got);
    }
    return true;
}

// The stream header with its closing ">" (after from).
bool ReadStreamHeader(TTcpSocket& s, std::string& text, size_t from = 0) {
    if (!ReadUntil(s, text, "<stream:stream", from))
        return false;
    // The search starts at the tag because the XML declaration before it has a ">" of its own.
    return ReadUntil(s, text, ">", text.find("<stream:stream", from));
}

bool Write(TTcpSocket& s, const std::string& text) {
    return s.WriteAll(text.data(), text.size(), 5000);
}

// An XMPP server of one connection at a time: each runs the script; the server then
// waits (bounded) for the link to hang up.
struct TFakeXmppServer {
    using TScript = std::function<void(TTcpSocket&)>;
    TTcpListener Listener;
    // Written by the serving thread and read by the test, which should join that thread first to
    // see the final value.
    std::atomic<bool> Hung{false};  // the last connection was closed by the link

    bool Start() { return Listener.Listen(kXmppHost, 0); }

    std::thread Serve(TScript script) {
        // Cleared before the thread starts, so a hang-up from the previous run cannot pass for
        // this one's.
        Hung = false;
        // The thread uses this object through its pointer, so it must be joined before the object
        // goes away.
        return std::thread([this, script] {
            TTcpSocket s;
            if (Listener.Accept(s, 10000) != TIoResult::Ok)
                return;
            script(s);
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            char buf[4096];
            while (std::chrono::steady_clock::now() < end) {
                size_t got = 0;
                const TIoResult r = s.ReadSome(buf, sizeof buf, got, 100);
                // An error counts as a hang-up too: closing a socket with unread data can reach
                // the peer as a reset. Received data is dropped and the loop goes on to look for
                // the end.
                if (r == TIoResult::Closed || r == TIoResult::Error) {
                    Hung = true;
                    return;
                }
            }
        });
    }
};

// Offers PLAIN, takes any credentials and binds a resource; the link is signed in once it
// asks for its roster.
bool SignInDialogue(TTcpSocket& s) {
    std::string in;
    if (!ReadStreamHeader(s, in) ||
        !Write(s, kHeader +
                      "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
                      "<mechanism>PLAIN</mechanism></mechanisms></stream:features>") ||
        !ReadUntil(s, in, "</auth>") ||
        !Write(s, "<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>"))
        return false;
    // The link opens a second stream after the success, and the text still holds the first header;
    // searching from here keeps that old one from matching.
    const size_t restart = in.size();
    if (!ReadStreamHeader(s, in, restart) ||
        !Write(s, kHeader +
                      "<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>"
                      "</stream:features>"))
        return false;
    const size_t bindFrom = in.size();
    if (!ReadUntil(s, in, "</iq>", bindFrom))
        return false;
    // The link chooses the id and the reply must repeat it. For id='b1' the quote is at idAt + 3,
    // the value starts at idAt + 4, and the length is idEnd - idAt - 4 = 2. Taking the quote from
    // the text allows either kind.
    const size_t idAt = in.find("id=", bindFrom);
    if (idAt == std::string::npos)
        return false;
    const char quote = in[idAt + 3];
    const size_t idEnd = in.find(quote, idAt + 4);
    const std::string id = in.substr(idAt + 4, idEnd - idAt - 4);
    return Write(s, "<iq type='result' id='" + id +
                        "'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'>"
                        "<jid>alice@example.test/r</jid></bind></iq>") &&
           ReadUntil(s, in, "jabber:iq:roster", bindFrom);
}


// Writes the bytes, then filler bytes of text, in pieces until they are out or the link
// hangs up.
void Flood(TTcpSocket& s, const std::string& bytes, size_t filler) {
    // Sending in 64 KB pieces lets a failed write end the flood soon after the link hangs up. The
    // failure is not reported, since being cut off is the expected end.
    for (size_t at = 0; at < bytes.size(); at += 65536) {
        if (!s.WriteAll(bytes.data() + at, std::min<size_t>(65536, bytes.size() - at), 5000))
            return;
    }
    const std::string text(65536, 'x');
    // One 64 KB string is sent again and again, so 200 MB of filler is 3,200 writes and never sits
    // in the test's memory.
    for (size_t sent = 0; sent < filler; sent += text.size()) {
        if (!s.WriteAll(text.data(), text.size(), 5000))
            return;
    }
}

// Layout: code, own id, JID, 0xFF, password, 0xFF, TLS flag. The byte 0xFF does not occur in UTF-8
// text, so it can end the two strings.
TBytes ImportFrame(uint8_t own) {
    TBytes f{mcJabberImport, own};
    const std::string jid = "alice@example.test";
    f.insert(f.end(), jid.begin(), jid.end());
    f.push_back(0xFF);
    const std::string pw = "pw";
    f.insert(f.end(), pw.begin(), pw.end());
    f.push_back(0xFF);
    f.push_back(0);  // no TLS
    return f;
}

}  // namespace

// Each round starts the fake server's script, has alice import her account so that the link
// connects, and waits for the message that the link is down. The same server and the same client
// go through all rounds, so damage left by one would show in the next.
TEST(XmppStreamGuard, HostileXmppServerEndsOnlyItsLink) {
    TFakeXmppServer xmpp;
    ASSERT_TRUE(xmpp.Start());
    TDataDir dir;
    MakeAccounts(dir.Path, {"alice", "bruno"}, {{0, 1}});
    LocalServerOptions o = Options(kServerHost, dir.Path);
    o.Jabber.XmppHost = kXmppHost;
    // Read after Start, because the listener asked for port 0. The listener is kept for all
    // rounds, so this port stays right.
    o.Jabber.XmppPort = xmpp.Listener.Port();
    std::vector<std::string> log;
    // The server may log from threads of its own. The log and this lock are declared before the
    // server, so they still exist while it shuts down.
    std::mutex logLock;
    o.Log = [&](const std::string& line) {
        std::lock_guard<std::mutex> g(logLock);
        log.push_back(line);
    };
    auto server = Start(o);
    TClient alice;
    ASSERT_TRUE(alice.SignIn(kServerHost, server->port(), "alice"));

    // In the last case the body is never closed, so the filler belongs to a single stanza and must
    // run into the guard's size bound.
    const struct Case {
        const char* Name;
        bool SignedIn;  // the hostile bytes come after a sign-in
        std::string Bytes;
        size_t Filler;  // bytes of text after them
    } cases[] = {
        {"a million levels at the stream's start", false, kHeader + Repeat("<a>", 1000000), 0},
        {"entities expanding at the stream's start", false,
         "<?xml version='1.0'?>" + Laughs() + "<m>&l9;</m>", 0},
        {"a million levels after the sign-in", true, Repeat("<a>", 1000000), 0},
        {"entities after the sign-in", true, Laughs() + "<m>&l9;</m>", 0},
        {"200 MB of text after the sign-in", true, "<message><body>", 200u << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The script refers to c, which is safe to use because the thread is joined before the
        // loop moves on.
        std::thread t = xmpp.Serve([&](TTcpSocket& s) {
            if (c.SignedIn) {
                if (!SignInDialogue(s))
                    return;
            } else {
                std::string in;
                // The hostile answer waits for the link's own header, so it arrives as the reply
                // to a stream the link has opened.
                if (!ReadStreamHeader(s, in))
                    return;
            }
            Flood(s, c.Bytes, c.Filler);
        });
        ASSERT_TRUE(alice.Raw.Send(ImportFrame(alice.Id)));
        TBytes down;
        if (c.SignedIn) {
            // Expected only where the dialogue got through the sign-in; the other cases fail
            // before it and go straight to the down message.
            EXPECT_TRUE(alice.ReadCode(mcJabberImported, nullptr, 10000));
        }
        EXPECT_TRUE(alice.ReadCode(mcJabberDown, &down, 10000));
        if (c.SignedIn && down.size() >= 2) {
            EXPECT_EQ(down[1], 1) << "told as when the XMPP server drops the link";
        }
        // Joined before Hung is read, since the serving thread sets the flag just before it ends.
        t.join();
        EXPECT_TRUE(xmpp.Hung) << "the link hung up";
    }
    {
        std::lock_guard<std::mutex> g(logLock);
        // At least one refusal for each of the five cases. This ties the ends to the guard; a link
        // lost for another reason would also send the down message.
        EXPECT_GE(std::count_if(log.begin(), log.end(),
                                [](const std::string& l) {
                                    return l.find("stream was refused") != std::string::npos;
                                }),
                  5);
    }

    // The server goes on: another user signs in, and an honest XMPP server signs
    // the first user in.
    TClient bruno;
    ASSERT_TRUE(bruno.SignIn(kServerHost, server->port(), "bruno"));
    std::thread t = xmpp.Serve([](TTcpSocket& s) { SignInDialogue(s); });
    ASSERT_TRUE(alice.Raw.Send(ImportFrame(alice.Id)));
    // The same account signs in again, so five refused streams must not have blocked its later
    // imports.
    EXPECT_TRUE(alice.ReadCode(mcJabberImported, nullptr, 10000));
    ASSERT_TRUE(alice.Raw.Send({mcJabberDeactivate, alice.Id}));
    EXPECT_TRUE(alice.ReadCode(mcJabberDeactivated, nullptr, 10000));
    // Joined after the deactivation because Serve holds the connection until the link hangs up or
    // ten seconds have passed.
    t.join();
}
