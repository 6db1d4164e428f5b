/*
 * Rations log lines per address and over all addresses in fixed windows, each starting at the
 * first call after the previous one has run out; one mutex guards both counts.
 */
#include "localserver/log_limiter.h"

#include <chrono>

TLogLimiter::TLogLimiter(std::function<int64_t()> now) : Now(std::move(now)) {
    if (!Now) {
        Now = [] {
            return int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count());
        };
    }
}

std::optional<int64_t> TLogLimiter::Admit(const std::string& address) {
    // Read before locking, so another thread may already have stored a later Start; the negative
    // difference then resets nothing.
    const int64_t now = Now();
    std::lock_guard<std::mutex> guard(Lock);
    if (now - All.Start >= WindowMs) {
        All.Start = now;
        All.Lines = 0;
        // Addresses whose window is over: forgotten (what they had left out is lost from the
        // note only, not from the count of lines written).
        for (auto it = ByAddress.begin(); it != ByAddress.end();) {
            it = now - it->second.Start >= WindowMs && it->second.Left == 0 ? ByAddress.erase(it)
                                                                             : std::next(it);
        }
    }
    auto it = ByAddress.find(address);
    if (it == ByAddress.end()) {
        if (ByAddress.size() >= MaxAddresses) {
            ++All.Left;
            return std::nullopt;
        }
        it = ByAddress.emplace(address, TCount{now, 0, 0}).first;
    }
    TCount& c = it->second;
    // Left survives the reset: of 40 connections in one window 32 pass and 8 are refused, and the
    // first admitted in the next window returns 8.
    if (now - c.Start >= WindowMs) {
        c.Start = now;
        c.Lines = 0;
    }
    // A refusal uses up neither budget.
    if (c.Lines >= Burst || All.Lines >= AllBurst) {
        ++c.Left;
        return std::nullopt;
    }
    ++c.Lines;
    ++All.Lines;
    const int64_t left = c.Left;
    c.Left = 0;
    return left;
}
