// The server's UDP side: rendezvous pairing, the NAT test answers and the class it reports,
// and what is dropped.
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include "localserver/server_options.h"
#include "localserver/udp_services.h"
#include "media/nat_prober.h"
#include "media/rendezvous.h"
#include "media/udp_endpoint.h"
#include "session/wire/call_frames.h"
#include "session/wire/message_codes.h"
#include "signed_in_client.h"

namespace {

using namespace signed_in;

// Keeps the sender's address and port beside the data, so that a test can tell which of the
// server's ports answered.
struct TGot {
    TBytes Data;
    std::string From;
    uint16_t FromPort = 0;
};

// One datagram within ms, or none.
std::optional<TGot> Receive(TUdpEndpoint& e, int ms = 1000) {
    // The timeout turns a missing answer into nullopt instead of blocking the test. Reading the
    // handle directly works because the sockets here are only bound; a receiver started on the
    // endpoint would compete for the same datagrams.
    pollfd p{e.Handle(), POLLIN, 0};
    if (::poll(&p, 1, ms) != 1)
        return std::nullopt;
    uint8_t buf[2048];
    sockaddr_in from{};
    socklen_t fl = sizeof from;
    const ssize_t n =
        ::recvfrom(e.Handle(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
    if (n < 0)
        return std::nullopt;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    return TGot{TBytes(buf, buf + n), text, ntohs(from.sin_port)};
}

// A running server with its UDP side on and three signed-in clients. Members are destroyed in
// reverse order, so the clients go first, then the server, and the data directory it uses last.
struct TUdpServer {
    TDataDir Dir;
    std::unique_ptr<LocalServer> Server;
    std::string Host;
    TClient Alice, Bob, Carol;

    TUdpServer(const std::string& host, TNatReport report, uint8_t mode = 3) : Host(host) {
        // The accounts have to be in the directory before the server starts on it. Bob signs in as
        // bruno.
        MakeAccounts(Dir.Path, {"alice", "bruno", "carol"}, {});
        LocalServerOptions o = Options(host, Dir.Path);
        o.Udp = true;
        o.NatReport = report;
        // Port 0 lets the system choose free ports, so tests have to ask Rv(), Alt() and Third()
        // for the real ones.
        o.UdpConfig.RendezvousPort = 0;
        o.UdpConfig.AltPort = 0;
        o.UdpConfig.ThirdPort = 0;
        o.UdpConfig.Mode = mode;
        Server = Start(o);
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow. A failed sign-in therefore shows up again in the test that follows.
        EXPECT_TRUE(Server->udp());
        EXPECT_TRUE(Alice.SignIn(host, Server->port(), "alice"));
        EXPECT_TRUE(Bob.SignIn(host, Server->port(), "bruno"));
        EXPECT_TRUE(Carol.SignIn(host, Server->port(), "carol"));
    }
    uint16_t Rv() const { return Server->udp()->RendezvousPort(); }
    uint16_t Alt() const { return Server->udp()->AltPort(); }
    uint16_t Third() const { return Server->udp()->ThirdPort(); }
};

// A client socket on the address the TCP sessions come from.
std::unique_ptr<TUdpEndpoint> Socket(const std::string& address = "127.0.0.1") {
    auto e = std::make_unique<TUdpEndpoint>();
    EXPECT_TRUE(e->Bind(address, 0));
    return e;
}

// A file offer from one client to another and its acceptance, relayed by the server: the
// transfer's id becomes a path of the two.
void OfferAndAccept(TClient& sender, TClient& receiver, TPathId id, bool accept = true) {
    // Both frames start with code, sender, receiver and the two id bytes. An offer has 58 fixed
    // bytes before the file name, here the single letter f.
    TBytes offer{mcFileOffer, sender.Id, receiver.Id, id.Hi, id.Lo};
    offer.resize(58, 0);
    offer.push_back('f');
    ASSERT_TRUE(sender.Raw.Send(offer));
    // Waiting for the relayed frame orders TCP before UDP: once it has arrived, the server has
    // handled the offer, and a registration sent afterwards cannot overtake it. The same holds for
    // the acceptance below.
    ASSERT_TRUE(receiver.ReadCode(mcFileOffer));
    if (!accept)
        return;
    TBytes acceptance{mcFileAccept, receiver.Id, sender.Id, id.Hi, id.Lo};
    acceptance.resize(13, 0);
    acceptance.insert(acceptance.end(), {0x00, 0x9C, 0x40, 63});
    ASSERT_TRUE(receiver.Raw.Send(acceptance));
    ASSERT_TRUE(sender.ReadCode(mcFileAccept));
}

// Matches the frame that tells a client its NAT class; the class itself is the third byte and is
// left for the caller to check.
bool NatClassFrame(const TBytes& p) {
    return p.size() == 3 && p[0] == mcNatInfo && p[1] == 1;
}

}  // namespace

TEST(UdpServices, RendezvousPairsTwoSessionsOfOnePath) {
    TUdpServer s("127.0.0.170", TNatReport::Forced, 3);
    const TPathId path{0x01, 0x02};
    OfferAndAccept(s.Alice, s.Bob, path);
    // Gives Carol a path of her own, so that her later registration on it is accepted while the
    // one on Alice and Bob's path is not.
    OfferAndAccept(s.Bob, s.Carol, {0x01, 0x03});
    auto a = Socket(), b = Socket(), c = Socket();

    // The first party to register gets only a confirmation, as there is no peer address to tell
    // yet.
    ASSERT_TRUE(a->SendTo(s.Host, s.Rv(), BuildRvRegister(s.Alice.Id, path)));
    auto got = Receive(*a);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->Data, BuildRvRegistered(path));
    EXPECT_EQ(got->From, s.Host);  // from the address the client sent to
    EXPECT_EQ(got->FromPort, s.Rv());

    ASSERT_TRUE(b->SendTo(s.Host, s.Rv(), BuildRvRegister(s.Bob.Id, path)));
    // The second registration completes the pair and sets off two datagrams: each side gets the
    // other's address and port, with the server's mode byte at the end.
    auto toBob = Receive(*b), toAlice = Receive(*a);
    ASSERT_TRUE(toBob && toAlice);
    EXPECT_EQ(toBob->Data, BuildRvPeerAddress(path, "127.0.0.1", a->LocalPort(), 3));
    EXPECT_EQ(toAlice->Data, BuildRvPeerAddress(path, "127.0.0.1", b->LocalPort(), 3));

    // A third session gets nothing for a paired path; the two keep getting answers.
    ASSERT_TRUE(c->SendTo(s.Host, s.Rv(), BuildRvRegister(s.Carol.Id, path)));
    EXPECT_FALSE(Receive(*c, 300));
    // A repeated registration is answered with the peer's address again, so a client that lost the
    // first answer can simply register once more.
    ASSERT_TRUE(a->SendTo(s.Host, s.Rv(), BuildRvRegister(s.Alice.Id, path)));
    got = Receive(*a);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->Data, BuildRvPeerAddress(path, "127.0.0.1", b->LocalPort(), 3));
    // Another path id is a path of its own.
    ASSERT_TRUE(c->SendTo(s.Host, s.Rv(), BuildRvRegister(s.Carol.Id, {0x01, 0x03})));
    got = Receive(*c);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->Data, BuildRvRegistered({0x01, 0x03}));
    // Only one path has both its parties, yet the count is 2: Bob's registration and Alice's
    // repeated one were each answered with a peer address.
    EXPECT_EQ(s.Server->udp()->PairsMade(), 2);
}

TEST(UdpServices, CallPathsStayWithTheirParties) {
    TUdpServer s("127.0.0.191", TNatReport::Forced, 0);
    const TPathId path{0x44, 0x55};
    callframes::TOffer offer;
    offer.CallerId = s.Alice.Id;
    offer.CalleeId = s.Bob.Id;
    // The call's id serves as the path id, so the offer sent over TCP is what ties the path to
    // Alice and Bob.
    offer.Call = {path.Hi, path.Lo};
    offer.HasIV = true;
    offer.Local = {{"10.0.0.1"}, 38964};
    ASSERT_TRUE(s.Alice.Raw.Send(callframes::BuildOffer(offer)));
    // The invitation reaching Bob shows that the server has handled the offer, before any
    // registration is sent.
    ASSERT_TRUE(s.Bob.ReadCode(mcCallInvite));

    auto a = Socket(), b = Socket(), c = Socket();
    // An outsider cannot take the call's path, neither first nor second.
    ASSERT_TRUE(c->SendTo(s.Host, s.Rv(), BuildRvRegister(s.Carol.Id, path)));
    EXPECT_FALSE(Receive(*c, 300));
    ASSERT_TRUE(a->SendTo(s.Host, s.Rv(), BuildRvRegister(s.Alice.Id, path)));
    auto got = Receive(*a);
    ASSERT_TRUE(got);
    // A plain confirmation proves that Carol's attempt left nothing behind; had she been given the
    // first place, Alice would have been told her address here.
    EXPECT_EQ(got->Data, BuildRvRegistered(path));
    ASSERT_TRUE(c->SendTo(s.Host, s.Rv(), BuildRvRegister(s.Carol.Id, path)));
    EXPECT_FALSE(Receive(*c, 300));
    ASSERT_TRUE(b->SendTo(s.Host, s.Rv(), BuildRvRegister(s.Bob.Id, path)));
    auto toBob = Receive(*b), toAlice = Receive(*a);
    ASSERT_TRUE(toBob && toAlice);
    EXPECT_EQ(toBob->Data, BuildRvPeerAddress(path, "127.0.0.1", a->LocalPort(), 0));
    EXPECT_EQ(toAlice->Data, BuildRvPeerAddress(path, "127.0.0.1", b->LocalPort(), 0));
}

TEST(UdpServices, TransferPathsOnlyBetweenTheSessionsThatOfferedAndAccepted) {
    TUdpServer s("127.0.0.190", TNatReport::Forced, 0);
    const TPathId path{0x12, 0x34}, offered{0x12, 0x35}, unknown{0x12, 0x36};
    OfferAndAccept(s.Alice, s.Bob, path);
    // Without the acceptance the offer alone must not open a path, even for Carol, to whom it was
    // made.
    OfferAndAccept(s.Alice, s.Carol, offered, false);
    auto a = Socket(), b = Socket(), c = Socket();
    // Taken after the set-up, so that only the registrations below count towards the difference.
    const int dropped = s.Server->udp()->Dropped();
    // A third session cannot take the transfer's path, neither first nor second; nor a path
    // that was only offered, nor one the server never saw.
    ASSERT_TRUE(c->SendTo(s.Host, s.Rv(), BuildRvRegister(s.Carol.Id, path)));
    EXPECT_FALSE(Receive(*c, 300));
    // The receiver registers before the sender here; either party may come first.
    ASSERT_TRUE(b->SendTo(s.Host, s.Rv(), BuildRvRegister(s.Bob.Id, path)));
    auto got = Receive(*b);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->Data, BuildRvRegistered(path));
    ASSERT_TRUE(c->SendTo(s.Host, s.Rv(), BuildRvRegister(s.Carol.Id, path)));
    EXPECT_FALSE(Receive(*c, 300));
    ASSERT_TRUE(a->SendTo(s.Host, s.Rv(), BuildRvRegister(s.Alice.Id, path)));
    auto toAlice = Receive(*a), toBob = Receive(*b);
    ASSERT_TRUE(toAlice && toBob);
    EXPECT_EQ(toAlice->Data, BuildRvPeerAddress(path, "127.0.0.1", b->LocalPort(), 0));
    EXPECT_EQ(toBob->Data, BuildRvPeerAddress(path, "127.0.0.1", a->LocalPort(), 0));
    for (TPathId p : {offered, unknown}) {
        ASSERT_TRUE(c->SendTo(s.Host, s.Rv(), BuildRvRegister(s.Carol.Id, p)));
        EXPECT_FALSE(Receive(*c, 300));
    }
    // The four are Carol's two attempts on the accepted path, one on the offered path and one on
    // the unknown path.
    EXPECT_EQ(s.Server->udp()->Dropped(), dropped + 4);
    // A cancelled transfer has no path any more.
    const TPathId cancelled{0x12, 0x37};
    // Carol is a party to this transfer and it was accepted, so only the cancellation can be the
    // reason for the refusal below. Reading the relayed cancel on Alice's side makes sure the
    // server has handled it first.
    OfferAndAccept(s.Alice, s.Carol, cancelled);
    ASSERT_TRUE(s.Carol.Raw.Send({mcTransferCancel, s.Carol.Id, s.Alice.Id, cancelled.Hi, cancelled.Lo}));
    ASSERT_TRUE(s.Alice.ReadCode(mcTransferCancel));
    ASSERT_TRUE(c->SendTo(s.Host, s.Rv(), BuildRvRegister(s.Carol.Id, cancelled)));
    EXPECT_FALSE(Receive(*c, 300));
}

TEST(UdpServices, DropsWhatNoSessionSent) {
    TUdpServer s("127.0.0.171", TNatReport::Observed);
    const TPathId path{0x07, 0x08};
    auto a = Socket();
    auto elsewhere = Socket("127.0.0.99");
    TBytes longer = BuildRvRegister(s.Alice.Id, path);
    // One byte is added and the datagram sealed again, so that its length is at fault; the flipped
    // bit in badCrc covers the checksum.
    longer.push_back(0);
    SealDatagram(longer);
    TBytes badCrc = BuildRvRegister(s.Alice.Id, path);
    badCrc[2] ^= 0x10;
    struct TCase {
        const char* Name;
        TUdpEndpoint* From;
        uint16_t Port;
        TBytes Datagram;
    };
    // Ids 200 and 201 belong to none of the three clients. The other cases name Alice's id or 0
    // and differ from a good datagram in source address, length, checksum, port or type.
    const TCase cases[] = {
        {"session id nobody has", a.get(), s.Rv(), BuildRvRegister(200, path)},
        {"session id 0", a.get(), s.Rv(), BuildRvRegister(0, path)},
        {"not the session's address", elsewhere.get(), s.Rv(), BuildRvRegister(s.Alice.Id, path)},
        {"nine bytes", a.get(), s.Rv(), longer},
        {"bad checksum", a.get(), s.Rv(), badCrc},
        {"four bytes", a.get(), s.Rv(), {1, 2, 3, 4}},
        {"registration on the second port", a.get(), s.Alt(), BuildRvRegister(s.Alice.Id, path)},
        {"main probe on the second port", a.get(), s.Alt(),
         BuildNatProbe(npProbeMain, s.Alice.Id, a->LocalPort())},
        {"probe of another session", a.get(), s.Rv(),
         BuildNatProbe(npProbeMain, 201, a->LocalPort())},
        {"probe from elsewhere", elsewhere.get(), s.Rv(),
         BuildNatProbe(npProbeMain, s.Alice.Id, 1)},
        {"reply type", a.get(), s.Rv(), BuildNatReply(npMainReply, s.Alice.Id, 1)},
    };
    int dropped = s.Server->udp()->Dropped();
    for (const TCase& c : cases) {
        ASSERT_TRUE(c.From->SendTo(s.Host, c.Port, c.Datagram)) << c.Name;
        EXPECT_FALSE(Receive(*c.From, 200)) << c.Name;
        // The expected count grows by one with each case, so a datagram that is not counted, or is
        // counted twice, fails here. The wait above gives the server time to have counted it.
        EXPECT_EQ(s.Server->udp()->Dropped(), ++dropped) << c.Name;
    }
}

TEST(UdpServices, NatTestAnswersAndTheObservedClass) {
    struct TCase {
        const char* Host;
        TNatReport Report;
        bool ClassTold;
    };
    for (const TCase c : {TCase{"127.0.0.172", TNatReport::Observed, true},
                          TCase{"127.0.0.173", TNatReport::Silent, false}}) {
        TUdpServer s(c.Host, c.Report);
        auto a = Socket();
        const uint16_t local = a->LocalPort();
        const uint8_t id = s.Alice.Id;

        ASSERT_TRUE(a->SendTo(s.Host, s.Rv(), BuildNatProbe(npProbeMain, id, local)));
        auto got = Receive(*a);
        ASSERT_TRUE(got) << c.Host;
        // The main reply carries the third port, which is how a client learns where to send its
        // last probe.
        EXPECT_EQ(got->Data, BuildNatReply(npMainReply, id, s.Third()));
        EXPECT_EQ(got->FromPort, s.Rv());

        ASSERT_TRUE(a->SendTo(s.Host, s.Alt(), BuildNatProbe(npProbeAlt, id, local)));
        got = Receive(*a);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->Data, BuildNatReply(npAltReply, id));
        EXPECT_EQ(got->FromPort, s.Alt());

        ASSERT_TRUE(a->SendTo(s.Host, s.Third(), BuildNatProbe(npProbePort, id, local)));
        got = Receive(*a);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->Data, BuildNatReply(npPortReply, id));
        EXPECT_EQ(got->FromPort, s.Third());

        // One local port seen as one public port at both test ports: class 1.
        TBytes frame;
        // The wait is long when the class is expected and short when silence is, since silence
        // always costs the full time.
        const bool told = s.Alice.ReadUntil(NatClassFrame, &frame, c.ClassTold ? 3000 : 500);
        EXPECT_EQ(told, c.ClassTold) << c.Host;
        if (told) {
            EXPECT_EQ(frame, (TBytes{mcNatInfo, 1, 1}));
        }
    }
}

TEST(UdpServices, ClassFromThePortsSeen) {
    struct TCase {
        uint16_t Main, Alt;
        uint8_t Class;
    };
    // The class depends on the distance between the two ports, whichever is higher: 0 gives 1, 1
    // to 10 gives 2, 11 to 100 gives 4, and more gives 5. The pairs sit on both sides of each
    // limit, for example 40011 and 40101 against 40000.
    for (const TCase c : {TCase{40000, 40000, 1}, TCase{40000, 40001, 2}, TCase{40010, 40000, 2},
                          TCase{40000, 40011, 4}, TCase{40100, 40000, 4}, TCase{40000, 40101, 5},
                          TCase{1024, 65535, 5}}) {
        EXPECT_EQ(ClassifyNat(c.Main, c.Alt), c.Class) << c.Main << " " << c.Alt;
    }
}

TEST(UdpServices, CommandLine) {
    struct TCase {
        QStringList Args;
        bool Ok;
        bool Udp;
        TNatReport Report;
        int NatClass, Mode, Third;
    };
    // A number after --nat-class sets both the Forced report and the class, while silent leaves
    // the class at 1. A third port of 0 is refused here, although TUdpServer puts 0 straight into
    // the options. Mode 256 does not fit the mode byte.
    const TCase cases[] = {
        {{}, true, true, TNatReport::Observed, 1, 0, 38967},
        {{"--no-udp"}, true, false, TNatReport::Forced, 1, 0, 38967},
        {{"--nat-class", "4"}, true, true, TNatReport::Forced, 4, 0, 38967},
        {{"--nat-class", "silent"}, true, true, TNatReport::Silent, 1, 0, 38967},
        {{"--rendezvous-mode", "3", "--udp-third-port", "38970"}, true, true,
         TNatReport::Observed, 1, 3, 38970},
        {{"--rendezvous-mode", "256"}, false, true, TNatReport::Observed, 1, 0, 0},
        {{"--udp-third-port", "38960"}, false, true, TNatReport::Observed, 1, 0, 0},
        {{"--udp-third-port", "0"}, false, true, TNatReport::Observed, 1, 0, 0},
        {{"--nat-class", "loud"}, false, true, TNatReport::Observed, 1, 0, 0},
    };
    for (const TCase& c : cases) {
        LocalServerOptions o;
        std::string text;
        // The first argument stands for the program's name, as in a real command line.
        const QStringList args = QStringList{"vantok-localserver"} + c.Args;
        const bool ok = ParseServerCommandLine(args, o, text) == TCommandLineResult::Run;
        EXPECT_EQ(ok, c.Ok) << args.join(' ').toStdString() << " " << text;
        // After a refusal the options are not compared, so the remaining columns of the refused
        // cases have no effect.
        if (!ok || !c.Ok)
            continue;
        EXPECT_EQ(o.Udp, c.Udp) << args.join(' ').toStdString();
        EXPECT_EQ(o.NatReport, c.Report) << args.join(' ').toStdString();
        EXPECT_EQ(o.NatClass, c.NatClass) << args.join(' ').toStdString();
        EXPECT_EQ(o.UdpConfig.Mode, c.Mode) << args.join(' ').toStdString();
        EXPECT_EQ(o.UdpConfig.ThirdPort, c.Third) << args.join(' ').toStdString();
    }
}
