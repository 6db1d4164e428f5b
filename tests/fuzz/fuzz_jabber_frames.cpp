// Arbitrary bytes as the Jabber transport's frames: the client's handling of the server's
// transport messages (0xD2, 0xD3, 0xD6 to 0xD9) and the local server's reading of an import
// and of the frames a user sends to the transport (with a link that does nothing).
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "localserver/jabber_bridge.h"
#include "localserver/jabber_store.h"
#include "session/jabber_transport.h"
#include "session/session_state.h"
#include "session/signin_state.h"

namespace {

class TQuietView : public TJabberTransportView {
public:
    QString Status;
    QString StatusText() const override { return Status; }
    void SetStatusText(const QString& Text) override { Status = Text; }
    void RecolourStatusText() override {}
    void EnableJabberMenu(bool) override {}
    void ShowNote(TJabberNote, const QString&) override {}
    void ShowAlert(int, const QString&, const QString&) override {}
};

class TIdleLink : public TXmppLink {
public:
    void SendMessage(const std::string&, const std::string&) override {}
    void SendPresence(const std::string&, bool) override {}
    void Subscribe(const std::string&) override {}
    void AnswerSubscription(const std::string&, bool) override {}
    void RemoveRosterItem(const std::string&) override {}
    void SetRosterItem(const std::string&, const std::string&, const std::string&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> in(data, size);
    SessionState = 2;
    JabberAccount = size > 0 && (data[0] & 1);
    TQuietView view;
    HandleJabberTransportFrame(in, view, QStringLiteral("x"));
    ParseJabberAccountFrame(in);

    static TJabberStore store;  // not opened: saving fails, nothing is written
    TJabberBridge bridge(store, [](const TXmppLinkConfig&, TXmppLinkEvents) {
        return std::make_unique<TIdleLink>();
    });
    bridge.SetDeliver([](uint8_t, std::vector<uint8_t>) {});
    TJabberAccount account;
    ParseJabberImport(in, account);
    if (size > 1)
        bridge.HandleFrame(in, data[1] == 0 ? 1 : data[1], 10);
    return 0;
}
