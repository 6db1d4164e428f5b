// Event sounds: which event may sound, with which file and how loud, the built-in waves with
// the looped ring and ringback, and the players of the user's own sound files. The playing
// itself goes through a TSoundDevice (sounds_qt.h holds the one over Qt Multimedia).
#pragma once

#include <QString>

#include <memory>

#include "ui/main/sound_bank.h"

// The sound device: the built-in waves and streams of sound files. Every failure is silent:
// a call that fails only returns false or 0.
class TSoundDevice {
public:
    virtual ~TSoundDevice() = default;
    // Opens the device; false when there is none.
    virtual bool Initialize() = 0;
    virtual bool Initialized() const = 0;
    virtual void Finalize() = 0;
    // Plays a built-in wave; Gain < 0 keeps the wave's volume. False on a play error.
    virtual bool PlayWave(int Wave, double Gain, bool Looped) = 0;
    virtual void StopWave(int Wave) = 0;
    // Opens a sound-file stream; 0 when the file does not open.
    virtual int OpenStream(const QString& FileName) = 0;
    // Plays an open stream; with FreeWhenDone the device frees it when it has finished.
    virtual bool PlayStream(int Stream, double Gain, bool Looped, bool FreeWhenDone) = 0;
    // Stops and frees a stream (an unknown or freed one is ignored).
    virtual void FreeStream(int Stream) = 0;
};

// The linear gain of a volume entry: each step is 1 dB below full volume (0).
double VolumeGain(int VolumeEntry);

// The events with a setting of their own.
enum class TSoundEvent {
    Message,
    FileOffer,
    ContactOnline,
    ContactOffline,
    CallRing,
    TransferDone,
    VideoRing,
};

// What the settings make of an event.
struct TSoundChoice {
    bool Allowed = false;  // sound system and the event's flags are on
    bool OwnFile = false;  // the user's file plays instead of the built-in wave
    QString FileName;      // the own file (SoundFiles entry)
    int Volume = 0;        // SoundVolumes entry
    int Wave = -1;         // the built-in wave
};

// The caller's decision for an event. Jabber: the event concerns a Jabber contact; Room: a
// discussion-room message.
TSoundChoice ChooseEventSound(TSoundEvent Event, bool Jabber = false, bool Room = false);

// The one-shot player of sound files; concurrent files each have their own stream, which the
// device frees when it has played.
class TExtPlay {
public:
    explicit TExtPlay(TSoundDevice& Device) : Device(Device) {}
    void Play(const QString& FileName, int Volume);

private:
    TSoundDevice& Device;
};

// The repeating player of an own ring file; holds at most one stream.
class TExtPlayRepeat {
public:
    explicit TExtPlayRepeat(TSoundDevice& Device) : Device(Device) {}
    ~TExtPlayRepeat();
    TExtPlayRepeat(const TExtPlayRepeat&) = delete;
    TExtPlayRepeat& operator=(const TExtPlayRepeat&) = delete;
    void Start(const QString& FileName, int Volume);
    void Stop();
    bool HasStream() const { return Stream != 0; }

private:
    TSoundDevice& Device;
    int Stream = 0;
};

// The main window's sounds: one method per event over the built-in waves, the ring and the
// ringback. Main thread only.
class TSoundPlayer {
public:
    explicit TSoundPlayer(TSoundDevice& Device);
    ~TSoundPlayer();

    // At the main window's creation: opens the device when the sound system is on.
    void InitAtStart();
    // At the main window's close.
    void Finalize();

    // Built-in waves; each checks only the sound system.
    void PlayMessageSound();
    void PlayFileOfferSound();
    void PlayContactOnlineSound();
    void PlayContactOfflineSound();
    void PlayTransferDoneSound();
    void PlayMicOnSound();
    void PlayMicOffSound();
    void PlayRecordStartSound();
    void PlayRecordStopSound();
    void PlayHangupSound();
    // The sign-in melody (also needs ofLoginMelody); stops a melody that still plays first.
    void PlayLoginMelody();
    void PlayChimeSound();

    void StartCallRinging();
    void StartVideoRinging();
    void StopRinging();
    void StartRingback();
    void StopRingback();

    // The caller's side of the one-shot events (message, file offer, contact online or
    // offline, transfer finished): the own file or the built-in wave, when allowed.
    void PlayEventSound(TSoundEvent Event, bool Jabber = false, bool Room = false);

    // The sound device is open; OpenDevice opens it when it is not (false when it cannot).
    bool DeviceOpen() const { return Device.Initialized(); }
    bool OpenDevice() { return EnsureDevice(); }

    bool RingPlaying = false;
    bool RingbackPlaying = false;
    TExtPlay ExtPlayer;
    std::unique_ptr<TExtPlayRepeat> ExtPlayerRepeat;

private:
    bool EnsureDevice();
    void PlayBuiltIn(int Wave, double Gain, bool Looped);
    void PlayOnce(int Wave, double Gain);
    void StartRing(TSoundEvent Event);

    TSoundDevice& Device;
};

// The program's sound player (created with the main window; none before).
extern TSoundPlayer* SoundPlayer;
