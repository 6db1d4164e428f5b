// The main window's voice calls: the call controller behind the call frames, the contact
// menu's call item and the call window.
#pragma once

#include <functional>
#include <memory>

#include "session/call_start_checks.h"
#include "session/video_call_checks.h"

class IMediaClock;
class IWaveIn;
class IWaveOut;
class TForm1;
class TForm15;
class TPhoneClient;
struct Tklient;

// The call window (nullptr before the main window registered the call handlers).
TForm15* CallWindow();
// The phone of the current session (nullptr before the call handlers were registered).
TPhoneClient* CallPhone();
// The audio devices of the next calls: the system's unless replaced.
using TCallWaveIn = std::function<std::unique_ptr<IWaveIn>(IMediaClock&)>;
using TCallWaveOut = std::function<std::unique_ptr<IWaveOut>(IMediaClock&)>;
void SetCallAudioDevices(TCallWaveIn in, TCallWaveOut out);

// The call button and the contact menu's call item: calls the selected contacts, or every
// member of the one selected group after a question (or adds them to the call we host).
void CallSelectedContact(TForm1& f);
// A voice call to a contact from source, after that source's checks (each refusal shown);
// false when no call was placed.
bool CallContact(TCallStartSource source, const Tklient* contact);
// The contact menu's video call item.
void VideoCallSelectedContact(TForm1& f);
// Places a video call to the contact after the checks of the source that asked for it
// (informations shown for the refusals); false when no call was placed.
bool StartVideoCall(TVideoCallSource source, const Tklient* contact);
