/*
 * Turns the selection in the contact list into the contacts to invite, or into the reason for
 * inviting nobody. PlanCallTargets tests the session first, then gathers callable contacts from
 * one group or from the selected rows, and tests voice support and the call state last, on the
 * gathered set as a whole. It keeps no state between calls.
 */
#include "session/call_targets.h"

#include <algorithm>

#include "session/contacts/contact_record.h"

namespace {

// A contact of our network with a status and a session id: one the bridge can invite.
bool CallableNative(const Tklient& k) {
    return k.Kind == ckNative && k.Status != psOffline && k.Id > 0 && k.Id <= 255;
}

}  // namespace

bool IsGroupCall(const TCallTargetInput& in) {
    return in.Selected.size() == 1 && in.Selected[0].Group && in.FocusedSelected;
}

TCallTargets PlanCallTargets(const TCallTargetInput& in, const std::function<bool()>& askGroup) {
    using V = TCallStartVerdict;
    TCallTargets out;
    if (in.Selected.empty() || !in.Contacts)
        return out;
    if (!in.VoiceAvailable) {
        out.Verdict = V::NoMicrophone;
        return out;
    }
    if (in.ProxyInUse) {
        out.Verdict = V::Proxy;
        return out;
    }
    if (!in.NatProbeDone) {
        out.Verdict = V::NatPending;
        return out;
    }

    const std::vector<Tklient>& list = *in.Contacts;
    // Entry 0 is not used, so a vector of 4 holds contacts 1..3 and a Count of 5 is cut to 3.
    const int last = std::min(in.Count, int(list.size()) - 1);
    bool found = false, voice = false;
    if (IsGroupCall(in)) {
        out.WholeGroup = true;
        // A missing askGroup counts as No: the verdict stays Silent, with WholeGroup already set.
        if (!askGroup || !askGroup())
            return out;
        const int group = in.Selected[0].Index;
        for (int i = 1; i <= last; ++i) {
            const Tklient& k = list[size_t(i)];
            if (k.GroupIndex != group || !CallableNative(k))
                continue;
            found = true;
            voice = voice || k.CanVoice;
            out.Participants.push_back(i);
        }
    } else {
        for (const TCallRow& r : in.Selected) {
            if (r.Group || r.Index < 1 || r.Index > last)
                continue;
            const Tklient& k = list[size_t(r.Index)];
            if (!CallableNative(k))
                continue;
            // The verdict is settled by the first voice-capable one; every callable row joins.
            found = true;
            voice = voice || k.CanVoice;
            out.Participants.push_back(r.Index);
        }
    }
    if (!found) {
        out.Verdict = V::NativeOnly;
    } else if (!voice) {
        // One voice-capable contact is enough: of three callable ones, a single CanVoice lets all
        // three through.
        out.Verdict = V::NoVoip;
    } else if (in.CallState == 2 || in.CallState == 5) {
        out.Verdict = V::BusyWithUser;
    } else if (in.CallState != 0 && in.CallState != 3) {
        out.Verdict = V::AlreadyActive;
    } else {
        out.Verdict = V::Start;
        return out;
    }
    // Refusals drop what was gathered above, so Participants is filled only with Start.
    out.Participants.clear();
    return out;
}
