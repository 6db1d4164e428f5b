/*
 * Turns call state into what the call window shows, without touching the window itself. Tick takes
 * a snapshot and fills a face step by step: recording sign, leaf quality, mute hotkey, then the
 * bridge and leaf parts, where later steps may overwrite earlier ones. Between ticks it remembers
 * the sign last shown, so that only changes are reported.
 */
#include "media/call_window_face.h"

#include <algorithm>

#include "lang/ui_texts.h"
#include "media/call_bridge_slot.h"

QString CallMemberLine(const TMemberLine& m) {
    const QString name = QString::fromStdString(m.DisplayName.empty() ? m.UserName : m.DisplayName);
    const QString* suffix = nullptr;
    switch (m.State) {
        case slFree: return name;
        case slNew:
        case slWaiting: suffix = &sPartyWaiting; break;
        case slLocalFirst: suffix = &sPartyConnectingDirect; break;
        case slServer: suffix = &sPartyConnectingServer; break;
        case slPunching: suffix = &sPartyConnectingClient; break;
        case slRinging: suffix = &sPartyRinging; break;
        case slActive: suffix = &sPartyActive; break;
        default: return name + QString::fromUtf8(" (neznámý stav)");
    }
    // suffix is set here, since the states without one have already returned.
    return name + u' ' + *suffix;
}

// Each pair is a dark and a bright shade of one colour: green from level 5, yellow for 3 and 4,
// red below.
std::pair<TRgb, TRgb> QualityColours(uint8_t level) {
    if (level >= 5)
        return {{0, 128, 0}, {0, 255, 0}};
    if (level >= 3)
        return {{128, 128, 0}, {255, 255, 0}};
    return {{128, 0, 0}, {255, 0, 0}};
}

// Kind 2 is a path over the server and 1 a direct one; anything else, or no info, hides the
// quality display.
TPathFace PathFace(const std::optional<TParticipantInfo>& info) {
    TPathFace f;
    if (!info || (info->Kind != 1 && info->Kind != 2)) {
        f.Quality.View = TQualityView::Hidden;
        return f;
    }
    if (info->Kind == 2) {
        f.Conn = TConnText::OverServer;
        f.Quality.View = TQualityView::Server;
        return f;
    }
    f.Conn = TConnText::Direct;
    if (info->WantQuality == 0) {
        f.Quality.View = TQualityView::Dash;
        return f;
    }
    // The last value is the share that arrived: a loss of 7 gives 93, and the clamp keeps it
    // within 0 to 100.
    f.Quality = {TQualityView::Bar, info->WantQuality, 100 - std::clamp<int>(info->LossPercent, 0, 100)};
    return f;
}

void TCallWindowRefresh::Reset() {
    // After a reset, a recording already running is reported as Shown again on the next tick.
    SignShown = false;
    LastLevel = -1;
}

TCallWindowFace TCallWindowRefresh::Tick(const TCallSnapshot& c, int& hotkeys, int selected, bool voiceActivation) {
    TCallWindowFace f;
    f.RecordEnabled = c.Capture;

    f.RecordSign = c.RecordingOwn || c.RecordingPeer;
    f.RecordSignOwn = c.RecordingOwn;
    if (f.RecordSign != SignShown)
        f.SignChange = f.RecordSign ? TRecordSignChange::Shown : TRecordSignChange::Hidden;
    SignShown = f.RecordSign;

    if (c.Leaf && !c.LeafStopping) {
        LastLevel = c.LeafQuality;
        if (c.LeafOverRelay)
            f.Quality.View = TQualityView::Server;
        else
            f.Quality = {TQualityView::Bar, c.LeafQuality, 100 - std::clamp(c.LeafLoss, 0, 100)};
    }

    // One press is used up per tick from the caller's counter, so three presses toggle the mute on
    // three ticks in a row.
    if (hotkeys > 0) {
        --hotkeys;
        f.MuteToggles = 1;
    }
    // The mute toggled by this tick counts for the talk indicator below.
    const bool muted = f.MuteToggles ? !c.Muted : c.Muted;

    if (c.Bridge && c.BridgeRunning) {
        if (selected < 0 && !c.Members.empty()) {
            f.SelectFirstLine = true;
            // The caller still has to select the line; setting the local copy lets this same tick
            // show the first member's path.
            selected = 0;
        }
        f.Seconds = c.CallSeconds;
        // Without voice activation the indicator is lit whenever capture runs unmuted and the call
        // has lasted at least a second; with it, voice must also be detected.
        f.Talk = c.Capture && (c.VoiceDetected || !voiceActivation) && c.CallSeconds > 0 && !muted;
        f.SettingsEnabled = true;
        if (selected >= 0 && selected < int(c.Members.size())) {
            const TPathFace p = PathFace(c.Members[size_t(selected)].Path);
            f.Conn = p.Conn;
            f.Quality = p.Quality;
        }
    }

    if (c.Leaf) {
        // A stopping leaf only asks for the form to end, so the time and path fields are not
        // filled for it.
        if (c.LeafStopping) {
            f.EndForm = true;
            return f;
        }
        f.Seconds = c.CallSeconds;
        f.Talk = false;
        if (c.Capture) {  // the call was accepted and the capture runs
            // Same rule as for the bridge, but without waiting for the call time to pass zero.
            f.Talk = !((!c.VoiceDetected && voiceActivation) || muted);
            f.Conn = c.LeafOverRelay ? TConnText::OverServer : TConnText::Direct;
            f.Needful = c.LeafOverRelay && c.NatType == 5;
            f.HidePanel = true;
            f.SettingsEnabled = true;
        }
    }
    return f;
}
