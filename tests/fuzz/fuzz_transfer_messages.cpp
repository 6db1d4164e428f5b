// Arbitrary bytes as file-transfer session messages, as engine datagrams (also deciphered by
// a running receiver), as relay requests and through the relay store.
#include <cstdint>
#include <vector>

#include "localserver/http_relay.h"
#include "session/wire/message_codes.h"
#include "transfer/http_relay_protocol.h"
#include "transfer/safe_file_name.h"
#include "transfer/transfer_datagrams.h"
#include "transfer/transfer_messages.h"
#include "transfer/transfer_records.h"
#include "transfer/udp_transfer_engine.h"
#include "tests/support/transfer_events.h"

namespace {

// One input is tried in several roles: by the stand-alone parsers, by a transfer table, as a
// datagram to a running receiver and as a request to a relay store. The table is static, so any
// state it gathers carries over to later inputs, while the file, event log, receiver and store are
// new each time. The file fails each read and accepts each write without storing anything.
class TNullFile : public ITransferFile {
public:
    long Read(int64_t, uint8_t*, size_t) override { return -1; }
    bool Write(int64_t, const uint8_t*, size_t) override { return true; }
    int64_t Size() override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ParseFileOffer(data, size);
    ParseFileAccept(data, size);
    ParseTransferEndpoints(data, size);
    if (size > 0) {
        ParseTransferNotice(data[0], data, size);
        if (auto o = ParseFileOffer(data, size))
            SafeFileName(o->FileName);
    }
    // An empty input may come with a null pointer, so both are tested before the first byte is
    // read.
    ParseTransferDatagram(data, size, {data && size ? data[0] : uint8_t(0), 0});
    ParseRelayRequest(data, size);

    static uint8_t own = 1;
    static TTransferTable table(own, [](const TTransferBytes&) {},
                                [](uint8_t id) -> std::optional<TContactView> {
                                    // Each id gets a contact, so the lookup never comes back
                                    // empty.
                                    return TContactView{id, true, false, "x", ""};
                                });
    if (size > 0) {
        // The first byte chooses the handler but stays in the data passed on; other codes reach no
        // handler.
        switch (data[0]) {
            case mcFileOffer: table.OnFileOffer(data, size); break;
            case mcFileAccept: table.OnFileAccept(data, size, {}, 1); break;
            case mcTransferEndpoints: table.OnTransferEndpoints(data, size); break;
            case mcFileRefuse: table.OnFileRefuse(data, size); break;
            case mcTransferCancel: table.OnTransferCancel(data, size); break;
            default: break;
        }
    }

    TTransferParams p;
    p.FileSize = 100000;
    p.WindowBlocks = 2048;
    p.Peer = {"10.0.0.1", 1};
    TNullFile file;
    TTransferEventLog events;
    TUdpFileReceiver r(p, file, [](const TUdpPeer&, const uint8_t*, size_t) {}, events);
    r.Start(0);
    // The datagram comes from the same peer the receiver was set up with, after Start.
    r.OnDatagram(data, size, p.Peer, 1);
    r.Poll(2);

    TRelayStore store;
    store.Handle(data, size, std::chrono::milliseconds(0));
    return 0;
}
