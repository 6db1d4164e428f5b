// The client's side of the key exchange, run by the dispatcher when the server's key offer
// arrives in the plaintext phase.
#include <QCoreApplication>

#include "app/utils/log_categories.h"
#include "lang/ui_texts.h"
#include "platform/clock.h"
#include "session/connect_thread.h"
#include "session/session_client.h"
#include "session/session_state.h"
#include "session/session_view.h"
#include "session/wire/key_exchange.h"
#include "settings/settings_globals.h"

void TSessionClient::HandleKeyOffer() {
    LogBlink.Stop();
    ViewRef.ShowSignInStep(1, true);
    SignInStage = 2;
    SignInBlink = 0;
    LogBlink.Start();

    if (ConnectThread) {
        ConnectThread->Release();
        ConnectThread = nullptr;
    }
    ViewRef.ShowStatusText(sStatusSecuring);

    TKeyOffer offer;
    const TKeyOfferStatus status = ParseKeyOffer(RecvBuffer.data(), FrameLength, offer);
    if (status != TKeyOfferStatus::Ok) {
        // An offer that cannot hold the key block is refused; nothing is sent.
        qCWarning(lcSession) << "key offer refused, error" << SecurityErrorCode(status);
        ShowSecurityError(SecurityErrorCode(status));
        return;
    }
    RsaKeyBits = offer.RsaKeyBits;

    TKeyBlockSeeds seeds =
        MakeKeyBlockSeeds(reinterpret_cast<uintptr_t>(qApp), ViewRef.KeySeedHandle());
    std::vector<uint8_t> block = BuildKeyBlock(offer.RsaKeyBits, seeds);
    seeds.Burn();
    std::optional<TSessionKeys> keys =
        DeriveSessionKeys(block.data(), block.size(), offer.RsaKeyBits);
    std::vector<uint8_t> answer;
    const uint8_t rsaError = keys ? BuildKeyAnswer(offer, block, answer) : SecurityErrorRsa;
    std::fill(block.begin(), block.end(), 0);
    if (rsaError != 0 || answer.empty()) {
        if (keys)
            keys->Burn();
        ShowSecurityError(rsaError != 0 ? rsaError : SecurityErrorRsa);
        return;
    }

    KeySeed = keys->KeySeed;
    IVSeed = keys->IVSeed;
    SessionRc4Key = keys->SessionRc4Key;
    {
        std::lock_guard<std::mutex> guard(SendLock);
        Channel->Ciphers.Send.Key(*keys);
    }
    {
        std::lock_guard<std::mutex> guard(Channel->RecvLock);
        Channel->Ciphers.Receive.Key(*keys);
    }
    keys->Burn();

    ChannelEncrypted = true;
    qCDebug(lcSession) << "channel keyed, RSA" << offer.RsaKeyBits << "bits";
    // A failed or short write breaks the session; the reader and the watchdogs end it.
    std::lock_guard<std::mutex> guard(SendLock);
    const TSessionSocketPtr sock = tcpclient;
    if (sock && sock->Connected())
        WriteSealed(sock, answer.data(), answer.size());
}

void TSessionClient::ShowSecurityError(uint8_t Code) {
    NoAutoReconnect = true;
    QuitRequested = true;
    // A plain message in Czech whatever the language; the address is a setting.
    const QString text = QString::fromUtf8("Interní chyba zabezpečení, kód 0x") +
                         QString("%1").arg(Code, 2, 16, QLatin1Char('0')).toUpper() +
                         QString::fromUtf8(".\rKontaktujte prosím autora e-mailem na adrese ") +
                         SupportEmail + ".";
    ViewRef.ShowMessage(4, true, text);
    ViewRef.CloseProgram();
}
