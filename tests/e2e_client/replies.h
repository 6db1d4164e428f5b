// What the driver's commands share: their answers ("ok" with an optional JSON object, or
// "err ...") and the test audio backend of the call commands, each client with its own tone.
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "media/wave_io.h"
#include "session/signin_state.h"
#include "settings/settings_globals.h"
#include "tests/media/tone.h"
#include "ui/main/call_handlers.h"

namespace driverreplies {

inline QString Ok(const QJsonObject& o = {}) {
    return o.isEmpty() ? QStringLiteral("ok")
                       : QStringLiteral("ok ") +
                             QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

inline QString Err(const QString& why) { return QStringLiteral("err ") + why; }

// "HZ": every call's microphone plays this tone and its players are made by MakeOut.
inline QString UseToneBackend(const QString& Args,
                              std::function<std::unique_ptr<IWaveOut>(IMediaClock&)> MakeOut) {
    const double hz = Args.toDouble();
    if (hz <= 0)
        return Err("usage: HZ");
    SetCallAudioDevices(
        [hz](IMediaClock& clock) -> std::unique_ptr<IWaveIn> {
            return std::make_unique<TTestWaveIn>(clock, tone::Source(hz));
        },
        std::move(MakeOut));
    VoiceAvailable = true;  // the test backend is a microphone and a speaker
    // Nothing leads from its speaker to its microphone: with no echo to cancel, the canceller
    // only misadapts on two pure tones at once and passes the far tone on (its own tests have
    // an echo path).
    ofEchoCancel = false;
    return Ok();
}

// A player that hands every finished sample on to Sink as soon as it has played (the
// player's own thread pumps it).
class TLiveWaveOut : public TTestWaveOut {
public:
    TLiveWaveOut(IMediaClock& clock, std::mutex& lock, std::vector<int16_t>& sink)
        : TTestWaveOut(clock), Lock(lock), Sink(sink) {}
    void Pump() override {
        TTestWaveOut::Pump();
        if (Played.size() == Taken)
            return;
        std::lock_guard g(Lock);
        Sink.insert(Sink.end(), Played.begin() + std::ptrdiff_t(Taken), Played.end());
        Taken = Played.size();
    }

private:
    std::mutex& Lock;
    std::vector<int16_t>& Sink;
    size_t Taken = 0;
};

}  // namespace driverreplies
