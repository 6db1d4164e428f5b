// The media clock k times faster than real time, for tests of calls on real threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

#include "media/wave_io.h"

class TFastClock : public IMediaClock {
public:
    explicit TFastClock(int k) : K(k), Start(std::chrono::steady_clock::now()) {}
    uint32_t Now() override {
        return uint32_t(1000 + std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now() - Start)
                                       .count() *
                                   K / 1000);
    }
    void Sleep(int ms) override { std::this_thread::sleep_for(std::chrono::microseconds(ms * 1000 / K)); }

private:
    int K;
    std::chrono::steady_clock::time_point Start;
};
