// Views of the call engines that keep what the engines told them (the engines' threads call
// them, so they lock).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "media/call_bridge.h"
#include "media/call_leaf.h"

// Records what a bridge engine reports so that a test can check it later. Each callback takes Lock
// because it may run on an engine thread; a test reading the fields while the engine runs must
// hold it too. Members keeps just the latest list, while Lost and Ringbacks grow in call order.
struct TBridgeViewLog : TBridgeView {
    void MembersChanged(const std::vector<TMemberLine>& lines) override {
        std::lock_guard g(Lock);
        Members = lines;
    }
    void PlayHangupSound() override {
        std::lock_guard g(Lock);
        ++HangupSounds;
    }
    void ParticipantLost(const std::string& name) override {
        std::lock_guard g(Lock);
        Lost.push_back(name);
    }
    void Ringback(bool on) override {
        std::lock_guard g(Lock);
        Ringbacks.push_back(on);
    }

    std::mutex Lock;
    std::vector<TMemberLine> Members;
    int HangupSounds = 0;
    std::vector<std::string> Lost;
    std::vector<bool> Ringbacks;
};

// Counts the calls and drops their contents, under the same locking rule.
struct TLeafViewCount : TLeafView {
    void MembersChanged(const std::vector<std::string>&) override {
        std::lock_guard g(Lock);
        ++Lists;
    }
    void PlayHangupSound() override {
        std::lock_guard g(Lock);
        ++HangupSounds;
    }
    void PeerLost() override {
        std::lock_guard g(Lock);
        ++Lost;
    }

    std::mutex Lock;
    int Lists = 0, HangupSounds = 0, Lost = 0;
};
