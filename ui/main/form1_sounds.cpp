// The main window's event sounds: the player over the Qt sound device and its forwarders.
#include "ui/chat/chat_view.h"
#include "ui/main/alerts.h"
#include "ui/main/form1.h"
#include "ui/main/signin_later.h"

// The device comes first because the player is built over it. The global SoundPlayer then points
// at the player this window owns, which lets free functions such as PlayLoginMelody reach it.
void TForm1::CreateSounds() {
    SoundDevice = std::make_unique<TQtSoundDevice>();
    Sounds = std::make_unique<TSoundPlayer>(*SoundDevice);
    SoundPlayer = Sounds.get();
    Sounds->InitAtStart();
    // The lambda captures nothing and reads SoundPlayer at each call, so a chime after FreeSounds
    // does nothing instead of using a destroyed player.
    PlayChimeSound = [] {
        if (SoundPlayer)
            SoundPlayer->PlayChimeSound();
    };
}

void TForm1::FreeSounds() {
    // The global is cleared only while it still points at this window's player; a different player
    // put there stays.
    if (SoundPlayer == Sounds.get())
        SoundPlayer = nullptr;
    // The player is destroyed before the device it was given by reference.
    Sounds.reset();
    SoundDevice.reset();
}

// This and the forwarders below use Sounds unchecked, so they need CreateSounds to have run and
// FreeSounds not yet.
void TForm1::PlayMessageSound() {
    Sounds->PlayMessageSound();
}
void TForm1::PlayFileOfferSound() {
    Sounds->PlayFileOfferSound();
}
void TForm1::PlayContactOnlineSound() {
    Sounds->PlayContactOnlineSound();
}
void TForm1::PlayContactOfflineSound() {
    Sounds->PlayContactOfflineSound();
}
void TForm1::PlayTransferDoneSound() {
    Sounds->PlayTransferDoneSound();
}
void TForm1::PlayMicOnSound() {
    Sounds->PlayMicOnSound();
}
void TForm1::PlayMicOffSound() {
    Sounds->PlayMicOffSound();
}
void TForm1::PlayRecordStartSound() {
    Sounds->PlayRecordStartSound();
}
void TForm1::PlayRecordStopSound() {
    Sounds->PlayRecordStopSound();
}
void TForm1::PlayHangupSound() {
    Sounds->PlayHangupSound();
}
void TForm1::StartCallRinging() {
    Sounds->StartCallRinging();
}
void TForm1::StartVideoRinging() {
    Sounds->StartVideoRinging();
}
void TForm1::StopRinging() {
    Sounds->StopRinging();
}
void TForm1::StartRingback() {
    Sounds->StartRingback();
}
void TForm1::StopRingback() {
    Sounds->StopRingback();
}

// The leading :: selects the free function; without it the method would call itself without end.
void TForm1::ShowBlockedAlert(const QString& Login, const QString& Text) {
    ::ShowBlockedAlert(Login, Text);
}

// The sign-in's melody.
void PlayLoginMelody() {
    if (SoundPlayer)
        SoundPlayer->PlayLoginMelody();
}
