// What the call window shows, decided without widgets: the participant lines of a hosted
// call, the quality bar's colours, and the 300-ms refresh turned from a snapshot of the call
// into the window's face (record button and sign, quality view, connection label, call
// length, talk indicator, the hot-key presses consumed one per tick).
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "media/call_bridge.h"

// One participant line of the bridge: what the list shows, who it is, its path.
struct TCallMemberRow {
    QString Line;          // display name and its state suffix
    std::string UserName;  // login (the one hang-up of a member goes by it)
    int Slot = 0;
    std::optional<TParticipantInfo> Path;
};

// A participant line: the display name (the login when it has none), a blank and the state's
// suffix; an unknown non-zero state gets " (neznámý stav)" in both languages.
QString CallMemberLine(const TMemberLine& member);

// The call as the refresh sees it (read by the main thread without locks).
struct TCallSnapshot {
    uint8_t CallState = 0;
    bool Bridge = false;         // we host the call
    bool BridgeRunning = false;  // not yet finished
    bool Leaf = false;           // a received call handed to the leaf
    bool LeafStopping = false;   // its thread was told to stop
    bool LeafOverRelay = false;
    uint8_t LeafQuality = 0;  // the leaf's quality level (5, 3, 1)
    int LeafLoss = 0;         // percent
    bool Capture = false;     // a capture thread exists
    bool VoiceDetected = false;
    bool Muted = false;
    bool RecordingOwn = false;
    bool RecordingPeer = false;
    uint32_t CallSeconds = 0;
    uint8_t NatType = 0;
    std::vector<TCallMemberRow> Members;  // the bridge's lines
};

struct TRgb {
    uint8_t R = 0, G = 0, B = 0;
    bool operator==(const TRgb&) const = default;
};
// The quality bar's gradient, from and to: green at level 5 and above, olive to yellow at 3
// and 4, maroon to red below.
std::pair<TRgb, TRgb> QualityColours(uint8_t level);

enum class TQualityView {
    Keep,    // unchanged
    Hidden,  // bar and label hidden
    Bar,     // the bar in the level's colours at Position
    Server,  // the label "defined by server" in purple
    Dash,    // the label "-" in black (a direct path not measured yet)
};
struct TQualityFace {
    TQualityView View = TQualityView::Keep;
    uint8_t Level = 0;
    int Position = 100;
    bool operator==(const TQualityFace&) const = default;
};

enum class TConnText { Keep, Direct, OverServer, Connecting };

// What a participant's path shows (the selected line of a hosted call).
struct TPathFace {
    TConnText Conn = TConnText::Connecting;
    TQualityFace Quality;
};
TPathFace PathFace(const std::optional<TParticipantInfo>& info);

enum class TRecordSignChange { None, Shown, Hidden };

struct TCallWindowFace {
    bool RecordEnabled = false;
    bool RecordSign = false;     // Image2 visible
    bool RecordSignOwn = false;  // we record (else the remote side does)
    TRecordSignChange SignChange = TRecordSignChange::None;
    int MuteToggles = 0;         // 0 or 1: one hot-key press consumed
    bool SelectFirstLine = false;
    std::optional<uint32_t> Seconds;  // the call's length for lablen
    std::optional<bool> Talk;         // the talk indicator
    bool SettingsEnabled = false;
    TConnText Conn = TConnText::Keep;
    bool Needful = false;  // the relay is the only way (NAT class 5)
    TQualityFace Quality;
    bool HidePanel = false;  // the incoming-call panel goes
    bool EndForm = false;    // the leaf stopped: the window ends
};

// The refresh of the call window, tick by tick; Reset at each showing of the window.
class TCallWindowRefresh {
public:
    void Reset();
    // hotkeys: presses not yet consumed (one is taken per tick); selected: the list's row or
    // -1; voiceActivation: the capture sends only while it hears a voice.
    TCallWindowFace Tick(const TCallSnapshot& call, int& hotkeys, int selected, bool voiceActivation);

private:
    bool SignShown = false;
    int LastLevel = -1;
};
