// The main window's voice calls: the call controller behind the call frames, the contact
// menu's call item and the call window.
#pragma once

#include <functional>
#include <memory>

#include <QString>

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

// The session ends (sign-out, lost connection): every call, video call and their windows
// end, hang-ups going out while the session still stands; the next session gets a new phone.
void EndCallsForSession();
// The contact with this session id went offline: a call with it ends with its alert (name:
// the alias, else the login), or it leaves the conference we host.
void CallContactLeft(uint8_t peerId, const QString& name);
QString CallOfflineAlertCaption(int languageIndex);
QString CallOfflineAlertText(int languageIndex, const QString& name);
// A voice call runs: our conference bridge or a received call's leaf.
bool VoiceCallRuns();
// A voice call or a video call runs.
bool AnyCallRuns();
// The phone has a call set up, ringing or running, or the video window holds a call.
bool PhoneInCall();
// The call window's hang-up of the running voice call.
void HangUpVoiceCall();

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
