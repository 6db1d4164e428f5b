// Whom the main window's call button calls: the one selected group header (all its members,
// after a question) or every selected contact row. The refusals come in the order the button
// checks them; the participants are the contacts the bridge invites, in the order it adds them.
#pragma once

#include <functional>
#include <vector>

#include "session/call_start_checks.h"

struct Tklient;

// One selected row of the contact list: a group header (Index into GroupList) or a contact
// (Index into the contacts, from 1).
struct TCallRow {
    bool Group = false;
    int Index = 0;
};

struct TCallTargetInput {
    std::vector<TCallRow> Selected;                  // in row order
    bool FocusedSelected = false;                    // the focused row is one of them
    const std::vector<Tklient>* Contacts = nullptr;  // entries 1..Count
    int Count = 0;
    bool VoiceAvailable = true;
    bool ProxyInUse = false;
    bool NatProbeDone = true;
    uint8_t CallState = 0;
};

struct TCallTargets {
    // Start: add Participants; Silent: nothing happens (no selection, the question answered
    // No); any other verdict is shown with CallStartMessage.
    TCallStartVerdict Verdict = TCallStartVerdict::Silent;
    bool WholeGroup = false;        // the group question was asked
    std::vector<int> Participants;  // indices into the contacts
};

// The group call: the focused row is a group header and the only selected row.
bool IsGroupCall(const TCallTargetInput& in);

// Runs the checks, asks askGroup (true = Yes) for a group call, counts the targets and lists
// the participants. askGroup is called at most once, after the session-wide checks.
TCallTargets PlanCallTargets(const TCallTargetInput& in, const std::function<bool()>& askGroup);
