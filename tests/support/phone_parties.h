// Whole clients' phones in one process: each party is one client's TPhoneHost with its own
// main-thread queue and its tone on the test audio backend; a router passes the session
// frames between them the way the server does.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "media/phone_client.h"
#include "tests/media/tone.h"
#include "tests/support/fast_clock.h"

namespace phoneparties {

struct TPhoneParty;

// The server's routing of call frames: byte 2 is the addressee's session id.
struct TPartyRouter {
    virtual ~TPartyRouter() = default;
    std::map<uint8_t, TPhoneParty*> Parties;
    std::atomic<bool> Cut{false};  // the server drops every call frame
    virtual void Route(uint8_t from, const std::vector<uint8_t>& frame);
};

struct TPhoneParty : TPhoneHost {
    // c holds the addresses and ports of the test; the party fills in its own id and login.
    TPhoneParty(TPartyRouter& router, uint8_t id, const char* login, double toneHz, IMediaClock& clock,
                TPhoneConfig c)
        : Router(router), Id(id), Login(login), Tone(toneHz), Clock(clock) {
        c.OwnSessionId = id;
        c.OwnLogin = login;
        c.Capture.VoiceActivation = false;
        Phone = std::make_unique<TPhoneClient>(c, *this, clock);
        router.Parties[id] = this;
    }

    // The phone's threads may still post while it stops: it goes before the queue.
    ~TPhoneParty() override { Phone.reset(); }

    // ---- TPhoneHost ----
    void Post(std::function<void()> fn) override {
        std::lock_guard g(QueueLock);
        Queue.push_back(std::move(fn));
    }
    void SendFrame(const std::vector<uint8_t>& frame) override {
        Sent.push_back(frame);
        Router.Route(Id, frame);
    }
    std::optional<TCallContact> ContactById(uint8_t id) const override {
        auto it = Router.Parties.find(id);
        if (it == Router.Parties.end() || id == Id || Unknown.count(id))
            return std::nullopt;
        TCallContact c;
        c.Login = it->second->Login;
        c.Online = true;
        return c;
    }
    std::vector<std::pair<std::string, std::string>> NameMap() const override { return Aliases; }
    bool VoiceAvailable() const override { return true; }
    bool ProxyInUse() const override { return false; }
    std::unique_ptr<IWaveIn> MakeWaveIn(IMediaClock& clock) override {
        ++MicsOpened;
        auto in = std::make_unique<TTestWaveIn>(clock, tone::Source(Tone));
        in->FailOpen = FailMic;
        return in;
    }
    std::unique_ptr<IWaveOut> MakeWaveOut(IMediaClock& clock) override {
        auto out = std::make_unique<TRecordingOut>(clock, Played);
        out->FailOpen = FailSpeaker;
        return out;
    }
    void Notice(const TPhoneNotice& n) override {
        Notices.push_back(n.Event);
        if (n.Event == TPhoneEvent::Ringing)
            ++Rings;
        if (n.Event == TPhoneEvent::Connected)
            Direct = n.Direct;
        if (n.Event == TPhoneEvent::Ringing || n.Event == TPhoneEvent::Members)
            Shown = n.Members;
        if (n.Event == TPhoneEvent::VideoRinging || n.Event == TPhoneEvent::VideoWaiting ||
            n.Event == TPhoneEvent::VideoPreparing)
            PromptVisible = true;
        if (n.Event == TPhoneEvent::VideoEnded)
            PromptVisible = false;
        // A member list queued before the end does not show the window again.
        if (n.Event != TPhoneEvent::Members)
            Window = n.Event != TPhoneEvent::Ended;
    }
    bool CallWindowVisible() const override { return Window; }
    void Ring(TCallTone tone) override {
        Tones.push_back(tone);
        Tone_ = tone;
    }
    void Warn(TCallWarning kind, uint8_t) override { Warnings.push_back(kind); }
    void BlockedAlert(const std::string& login) override { Alerts.push_back("blocked " + login); }
    void CallAttemptAlert(const QString& name) override { Alerts.push_back("attempt " + name.toStdString()); }
    void HangupAlert(const QString&) override { ++HangupAlerts; }
    void MissedCall(bool video, const QString&) override {
        ++Missed;
        MissedVideo += video ? 1 : 0;
    }
    void DialingAlert(const std::string& login) override { Alerts.push_back("dialing " + login); }
    void PlayHangupSound() override { ++HangupSounds; }
    void ParticipantLost(const QString& name) override { Lost.push_back(name.toStdString()); }
    void FirewallWarning() override { ++FirewallWarnings; }
    void VideoPathOpen(const TCallState& call, std::unique_ptr<TUdpEndpoint> socket, const std::string& host,
                       uint16_t port) override {
        VideoSocket = std::move(socket);
        VideoPeer = {host, port};
        VideoIds = call.Id;
        VideoKey = call.Key;
        PromptVisible = false;
        VideoActive = true;
    }
    bool VideoPromptVisible() const override { return PromptVisible; }
    bool VideoCallActive() const override { return VideoActive; }
    void CloseVideo() override {
        ++VideoClosed;
        PromptVisible = VideoActive = false;
    }

    // The main thread's turn: queued calls, then the 500-ms and the one-second timers.
    void Turn() {
        Within([&] {
            std::deque<std::function<void()>> q;
            {
                std::lock_guard g(QueueLock);
                q.swap(Queue);
            }
            for (auto& fn : q)
                fn();
            if (Phone && Clock.Now() - LastTick >= 500) {
                LastTick = Clock.Now();
                Phone->Tick();
            }
            if (Phone && Clock.Now() - LastWatch >= 1000) {
                LastWatch = Clock.Now();
                Phone->Watchdog();
            }
        });
    }
    // Where the party's main thread runs (a namespace of its own, for one).
    virtual void Within(const std::function<void()>& fn) { fn(); }

    // The played samples outlive each call's player.
    class TRecordingOut : public TTestWaveOut {
    public:
        TRecordingOut(IMediaClock& clock, std::vector<int16_t>& sink) : TTestWaveOut(clock), Sink(sink) {}
        ~TRecordingOut() override { Sink.insert(Sink.end(), Played.begin(), Played.end()); }

    private:
        std::vector<int16_t>& Sink;
    };

    TPartyRouter& Router;
    uint8_t Id;
    std::string Login;
    double Tone;
    IMediaClock& Clock;
    std::unique_ptr<TPhoneClient> Phone;
    std::mutex QueueLock;
    std::deque<std::function<void()>> Queue;
    uint32_t LastTick = 0, LastWatch = 0;
    bool FailMic = false;  // the microphone does not open
    bool FailSpeaker = false;  // the sound output does not open
    std::vector<std::vector<uint8_t>> Sent;
    std::vector<TPhoneEvent> Notices;
    std::vector<TCallWarning> Warnings;
    std::set<uint8_t> Unknown;  // ids left out of the contact list
    std::vector<int16_t> Played;
    int MicsOpened = 0, Rings = 0, HangupAlerts = 0, Missed = 0, MissedVideo = 0;
    int HangupSounds = 0, FirewallWarnings = 0;
    std::vector<TCallTone> Tones;  // every Ring() in order
    TCallTone Tone_ = TCallTone::Off;  // what sounds now
    std::vector<std::string> Alerts, Lost, Shown;
    std::vector<std::pair<std::string, std::string>> Aliases;  // the NameMap
    bool Window = false, Direct = false, PromptVisible = false, VideoActive = false;
    std::unique_ptr<TUdpEndpoint> VideoSocket;
    std::pair<std::string, uint16_t> VideoPeer;
    callframes::TCallId VideoIds;
    std::array<uint8_t, 32> VideoKey{};
    int VideoClosed = 0;
};

inline void TPartyRouter::Route(uint8_t, const std::vector<uint8_t>& frame) {
    if (frame.size() < 3 || Cut)
        return;
    auto it = Parties.find(frame[2]);
    if (it == Parties.end())
        return;
    TPhoneParty* to = it->second;
    to->Post([to, frame] { to->Phone->HandleFrame(frame); });
}

// Runs every party's main thread until done() or the limit (real time).
template <class P, class F>
bool RunUntil(const std::vector<P*>& parties, F done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        for (P* p : parties)
            p->Turn();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

template <class F>
bool RunUntil(std::initializer_list<TPhoneParty*> parties, F done, std::chrono::milliseconds limit) {
    return RunUntil(std::vector<TPhoneParty*>(parties), done, limit);
}

}  // namespace phoneparties
