/*
 * Turns the sound settings into playing decisions and carries them out on a TSoundDevice. An event
 * passes through ChooseEventSound, then goes either to a player of the user's file or to a
 * built-in wave. Ring and ringback loop until they are stopped; their two flags keep the built-in
 * loops from sounding together and must be cleared whenever the device is shut. Built-in playback
 * opens the device on demand, while the file players need it open already.
 */
#include "ui/main/sounds.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

#include "session/session_state.h"
#include "settings/settings_globals.h"

TSoundPlayer* SoundPlayer = nullptr;

namespace {

// Holds pointers to the settings, so the flags are read when the event occurs and a changed option
// takes effect at once.
struct TEventSettings {
    bool* On;
    bool* OwnFile;
    int Entry;  // SoundFiles and SoundVolumes entry
    int Wave;
};

// Call and video ring share one built-in wave but have their own flags, file and volume: entries 5
// and 7.
TEventSettings SettingsOf(TSoundEvent Event) {
    switch (Event) {
        case TSoundEvent::Message:
            return {&sfMessageOn, &sfMessageOwnFile, 1, wvMessage};
        case TSoundEvent::FileOffer:
            return {&sfFileOfferOn, &sfFileOfferOwnFile, 2, wvFileOffer};
        case TSoundEvent::ContactOnline:
            return {&sfContactOnlineOn, &sfContactOnlineOwnFile, 3, wvContactOnline};
        case TSoundEvent::ContactOffline:
            return {&sfContactOfflineOn, &sfContactOfflineOwnFile, 4, wvContactOffline};
        case TSoundEvent::CallRing:
            return {&sfCallRingOn, &sfCallRingOwnFile, 5, wvRing};
        case TSoundEvent::TransferDone:
            return {&sfTransferDoneOn, &sfTransferDoneOwnFile, 6, wvTransferDone};
        case TSoundEvent::VideoRing:
            return {&sfVideoRingOn, &sfVideoRingOwnFile, 7, wvRing};
    }
    // Reached only by a value outside the enumeration, which is then treated as a message.
    return {&sfMessageOn, &sfMessageOwnFile, 1, wvMessage};
}

}  // namespace

double VolumeGain(int VolumeEntry) {
    // DirectSound-style attenuation: 100 dB is the quietest step.
    const int db = std::clamp(VolumeEntry, 0, 100);
    return std::pow(10.0, -db / 20.0);
}

// The global switch and the event's own flag must both be on. Jabber narrows messages and contact
// changes only, and Room narrows messages only; a Jabber room message needs both extra flags. The
// other fields are filled in even when the sound isn't allowed, so callers must test Allowed
// first.
TSoundChoice ChooseEventSound(TSoundEvent Event, bool Jabber, bool Room) {
    const TEventSettings s = SettingsOf(Event);
    TSoundChoice c;
    c.Wave = s.Wave;
    c.Volume = SoundVolumes[size_t(s.Entry)];
    c.OwnFile = *s.OwnFile;
    c.FileName = c.OwnFile ? SoundFiles[size_t(s.Entry)] : QString();
    bool allowed = sfSoundSystem && *s.On;
    if (Event == TSoundEvent::Message) {
        allowed = allowed && (!Room || ofRoomSound) && (!Jabber || sjMessage);
    } else if (Event == TSoundEvent::ContactOnline) {
        allowed = allowed && (!Jabber || sjContactOnline);
    } else if (Event == TSoundEvent::ContactOffline) {
        allowed = allowed && (!Jabber || sjContactOffline);
    }
    c.Allowed = allowed;
    return c;
}

// ---- Sound-file players -------------------------------------------------------------------

void TExtPlay::Play(const QString& FileName, int Volume) {
    // An unset or missing file, or a closed device, means silence; the device isn't opened from
    // here.
    if (FileName.isEmpty() || !QFileInfo(FileName).isFile() || !Device.Initialized()) {
        return;
    }
    const int stream = Device.OpenStream(FileName);
    if (stream == 0) {
        return;
    }
    // Once playback starts, the device owns the stream and frees it at the end. If the start fails
    // that never happens, so the stream is freed here.
    if (!Device.PlayStream(stream, VolumeGain(Volume), false, true)) {
        Device.FreeStream(stream);
    }
}

TExtPlayRepeat::~TExtPlayRepeat() {
    Stop();
}

// A second Start while a stream is held does nothing, so a repeated ring neither restarts the file
// nor loses the first stream's number.
void TExtPlayRepeat::Start(const QString& FileName, int Volume) {
    if (Stream != 0 || FileName.isEmpty() || !QFileInfo(FileName).isFile() ||
        !Device.Initialized()) {
        return;
    }
    Stream = Device.OpenStream(FileName);
    if (Stream == 0) {
        return;
    }
    // A looping stream has no end at which the device could free it, so its number is kept until
    // Stop.
    if (!Device.PlayStream(Stream, VolumeGain(Volume), true, false)) {
        Device.FreeStream(Stream);
        Stream = 0;
    }
}

// Clearing the number makes a second Stop, such as the destructor's after an explicit one,
// harmless.
void TExtPlayRepeat::Stop() {
    if (Stream != 0) {
        Device.FreeStream(Stream);
        Stream = 0;
    }
}

// ---- Built-in waves -----------------------------------------------------------------------

TSoundPlayer::TSoundPlayer(TSoundDevice& Device) : ExtPlayer(Device), Device(Device) {}

TSoundPlayer::~TSoundPlayer() {
    ExtPlayerRepeat.reset();
}

void TSoundPlayer::InitAtStart() {
    if (sfSoundSystem) {
        Device.Initialize();
    }
}

// The repeating player goes first because its destructor still calls the device. Clearing the
// flags matters as well: a flag left set would block the next ring or ringback.
void TSoundPlayer::Finalize() {
    ExtPlayerRepeat.reset();
    RingPlaying = false;
    RingbackPlaying = false;
    Device.Finalize();
}

// Tries to open the device on each call while it is closed, so an output that was absent at start
// can still be picked up by a later sound.
bool TSoundPlayer::EnsureDevice() {
    if (!Device.Initialized()) {
        Device.Initialize();
    }
    return Device.Initialized();
}

// Makes at most two attempts and reports nothing; callers can't learn whether the wave was heard.
void TSoundPlayer::PlayBuiltIn(int Wave, double Gain, bool Looped) {
    if (!Device.PlayWave(Wave, Gain, Looped)) {
        // A lost device comes back for one more try.
        if (Device.Initialize()) {
            Device.PlayWave(Wave, Gain, Looped);
        }
    }
}

namespace {
// Used by the methods that play an event's wave directly, so they follow the same volume setting
// as ChooseEventSound.
double EventGain(TSoundEvent Event) {
    return VolumeGain(SoundVolumes[size_t(SettingsOf(Event).Entry)]);
}
}  // namespace

void TSoundPlayer::PlayOnce(int Wave, double Gain) {
    if (!sfSoundSystem || !EnsureDevice()) {
        return;
    }
    PlayBuiltIn(Wave, Gain, false);
}

void TSoundPlayer::PlayMessageSound() {
    PlayOnce(wvMessage, EventGain(TSoundEvent::Message));
}
void TSoundPlayer::PlayFileOfferSound() {
    PlayOnce(wvFileOffer, EventGain(TSoundEvent::FileOffer));
}
void TSoundPlayer::PlayContactOnlineSound() {
    PlayOnce(wvContactOnline, EventGain(TSoundEvent::ContactOnline));
}
void TSoundPlayer::PlayContactOfflineSound() {
    PlayOnce(wvContactOffline, EventGain(TSoundEvent::ContactOffline));
}
void TSoundPlayer::PlayTransferDoneSound() {
    PlayOnce(wvTransferDone, EventGain(TSoundEvent::TransferDone));
}
// A negative gain means the device leaves the wave's volume as it is; these sounds have no volume
// setting of their own.
void TSoundPlayer::PlayMicOnSound() {
    PlayOnce(wvMicOn, -1.0);
}
void TSoundPlayer::PlayMicOffSound() {
    PlayOnce(wvMicOff, -1.0);
}
void TSoundPlayer::PlayRecordStartSound() {
    PlayOnce(wvRecordStart, -1.0);
}
void TSoundPlayer::PlayRecordStopSound() {
    PlayOnce(wvRecordStop, -1.0);
}
void TSoundPlayer::PlayChimeSound() {
    PlayOnce(wvChime, -1.0);
}

// Stays silent during ringback, so the caller must run StopRingback first if the hangup is to be
// heard, and also while the program is closing.
void TSoundPlayer::PlayHangupSound() {
    if (RingbackPlaying || AppClosing || !sfSoundSystem || !EnsureDevice()) {
        return;
    }
    PlayBuiltIn(wvHangup, -1.0, false);
}

void TSoundPlayer::PlayLoginMelody() {
    if (!sfSoundSystem || !ofLoginMelody || !EnsureDevice()) {
        return;
    }
    Device.StopWave(wvLoginMelody);
    PlayBuiltIn(wvLoginMelody, -1.0, false);
}

// ---- Ring and ringback --------------------------------------------------------------------

void TSoundPlayer::StartRing(TSoundEvent Event) {
    // Jabber and Room keep their defaults here, so a ring depends only on the global switch and
    // the event's own flag.
    const TSoundChoice c = ChooseEventSound(Event);
    if (!c.Allowed) {
        return;
    }
    // An existing repeating player means the own file has already been started; the call then
    // falls through to the next test, which returns because OwnFile is set.
    if (c.OwnFile && !ExtPlayerRepeat) {
        ExtPlayerRepeat = std::make_unique<TExtPlayRepeat>(Device);
        ExtPlayerRepeat->Start(c.FileName, c.Volume);
        return;
    }
    if (c.OwnFile || RingPlaying || RingbackPlaying || !EnsureDevice()) {
        return;
    }
    // The flag is set before playing and stays set even if playback fails, so ringback is held off
    // until StopRinging.
    RingPlaying = true;
    PlayBuiltIn(wvRing, VolumeGain(c.Volume), true);
}

void TSoundPlayer::StartCallRinging() {
    StartRing(TSoundEvent::CallRing);
}

void TSoundPlayer::StartVideoRinging() {
    StartRing(TSoundEvent::VideoRing);
}

// Dropping the repeating player stops its file through the destructor. Without a ring in progress,
// nothing happens.
void TSoundPlayer::StopRinging() {
    if (ExtPlayerRepeat) {
        ExtPlayerRepeat.reset();
    } else if (RingPlaying) {
        RingPlaying = false;
        Device.StopWave(wvRing);
    }
}

// Refused while a built-in ring sounds, the counterpart of the test in StartRing.
void TSoundPlayer::StartRingback() {
    if (RingbackPlaying || RingPlaying || !sfSoundSystem || !EnsureDevice()) {
        return;
    }
    RingbackPlaying = true;
    PlayBuiltIn(wvRingback, -1.0, true);
}

void TSoundPlayer::StopRingback() {
    if (RingbackPlaying) {
        RingbackPlaying = false;
        Device.StopWave(wvRingback);
    }
}

// ---- Callers' side ------------------------------------------------------------------------

void TSoundPlayer::PlayEventSound(TSoundEvent Event, bool Jabber, bool Room) {
    const TSoundChoice c = ChooseEventSound(Event, Jabber, Room);
    if (!c.Allowed) {
        return;
    }
    // The own file plays once on this path; a ring that should loop it is started through
    // StartCallRinging or StartVideoRinging.
    if (c.OwnFile) {
        ExtPlayer.Play(c.FileName, c.Volume);
        return;
    }
    // The methods called here check the sound system again, and the two ring methods evaluate the
    // event's settings anew.
    switch (Event) {
        case TSoundEvent::Message:
            PlayMessageSound();
            break;
        case TSoundEvent::FileOffer:
            PlayFileOfferSound();
            break;
        case TSoundEvent::ContactOnline:
            PlayContactOnlineSound();
            break;
        case TSoundEvent::ContactOffline:
            PlayContactOfflineSound();
            break;
        case TSoundEvent::TransferDone:
            PlayTransferDoneSound();
            break;
        case TSoundEvent::CallRing:
            StartCallRinging();
            break;
        case TSoundEvent::VideoRing:
            StartVideoRinging();
            break;
    }
}
