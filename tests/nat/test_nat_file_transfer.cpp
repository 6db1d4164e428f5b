// A file between two clients' transfer sides behind two real NATs: the rendezvous service of
// the local server in the "internet" namespace pairs them, the gate opener hands over to the
// UDP engine through the NATs' mappings, and the file arrives whole with both direct-transfer
// reports sent. Each side handles its frames inside its own namespace, so its sockets live
// there.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <random>

#include "tests/nat/lab_rendezvous.h"
#include "tests/nat/nat_lab.h"
#include "tests/support/core_app.h"
#include "tests/support/file_transfer_sides.h"
#include "tests/support/wait_until.h"

namespace {

TEST(NatFileTransfer, DirectThroughTwoNats) {
    TNatLab lab(false);
    if (!lab.Ready) {
        GTEST_SKIP() << lab.Why;
    }
    EnsureCoreApp();
    const auto rendezvous = MakeLabRendezvous();
    TUdpServices& udp = *rendezvous;
    ASSERT_TRUE(InNs(lab.N("srv"), [&] { return udp.Start(); }));

    QTemporaryDir da, db;
    TNet net;
    TSide a(net, 1, "alice", da.path().toStdString());
    TSide b(net, 2, "bobby", db.path().toStdString());
    a.Peer = &b;
    b.Peer = &a;
    a.Ns = lab.N("ca");
    b.Ns = lab.N("cb");
    a.Local = {"192.0.2.2"};  // not reachable from the other side: only the rendezvous helps
    b.Local = {"192.0.2.18"};
    for (TSide* s : {&a, &b}) {
        s->ServerAt = {"203.0.113.10", udp.RendezvousPort()};
        s->Ft = std::make_unique<TFileTransfers>(*s);
    }

    std::vector<uint8_t> data(2 * 1024 * 1024 + 77);
    std::mt19937 g(42);
    for (auto& c : data)
        c = uint8_t(g());
    const std::string src = da.filePath("photo.raw").toStdString();
    std::ofstream(src, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    ASSERT_TRUE(a.Ft->OfferFile(src, a.PeerView()));
    const TTransferId id{a.Ft->Table().Rows().back().IdHi, a.Ft->Table().Rows().back().IdLo};

    const bool ended = WaitUntil(
        [&] {
            while (!net.Queue.empty()) {
                auto [to, f] = net.Queue.front();
                net.Queue.pop_front();
                InNs(to->Ns, [&] {
                    to->Ft->HandleFrame(f.data(), f.size());
                    return 0;
                });
            }
            a.Ft->Poll();
            b.Ft->Poll();
            const TTrans* ra = a.Ft->Find(id);
            const TTrans* rb = b.Ft->Find(id);
            return ra && rb && !ra->Live() && !rb->Live();
        },
        60000);
    ASSERT_TRUE(ended) << "states " << (a.Ft->Find(id) ? int(a.Ft->Find(id)->State) : -1) << " "
                       << (b.Ft->Find(id) ? int(b.Ft->Find(id)->State) : -1) << ", pairs "
                       << udp.PairsMade() << ", dropped " << udp.Dropped() << ", problems "
                       << b.Problems.size();
    EXPECT_EQ(a.Ft->Find(id)->State, TTransferState::Finished);
    EXPECT_EQ(b.Ft->Find(id)->State, TTransferState::Finished);
    EXPECT_FALSE(b.Ft->Progress(id).Relay);
    std::ifstream in(db.filePath("photo.raw").toStdString(), std::ios::binary);
    const std::vector<uint8_t> got{std::istreambuf_iterator<char>(in), {}};
    EXPECT_TRUE(got == data);
    EXPECT_EQ(a.SentOf(0xFA), 1u);
    EXPECT_EQ(b.SentOf(0xFA), 1u);
    EXPECT_GE(udp.PairsMade(), 1);
    a.Ft->Clear();
    b.Ft->Clear();
    udp.Stop();
}

}  // namespace
