// The transfer engine's events as a test sees them (the engines' threads call them).
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "transfer/udp_transfer_engine.h"

struct TTransferEventLog : TTransferEngineEvents {
    void DirectPath() override { ++Reports; }
    void CancelToPeer() override { ++Cancels; }
    void Failed(TTransferFailure what, int) override {
        std::lock_guard g(Lock);
        Failures.push_back(what);
    }
    std::vector<TTransferFailure> Seen() {
        std::lock_guard g(Lock);
        return Failures;
    }

    std::atomic<int> Reports{0}, Cancels{0};
    std::mutex Lock;
    std::vector<TTransferFailure> Failures;
};
