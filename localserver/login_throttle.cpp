/*
 * Counts wrong passwords per account and per address and turns the counts into a delay that Failed
 * returns; nothing here waits. Lock guards both maps, and a right password clears the account's
 * count but not the address's.
 */
#include "localserver/login_throttle.h"

#include <algorithm>

TLoginThrottle::TLoginThrottle(TClock clock) : Now(std::move(clock)) {
    if (!Now) {
        Now = [] { return std::chrono::steady_clock::now(); };
    }
}

int TLoginThrottle::Bump(std::map<std::string, TCount>& m, const std::string& key,
                         std::chrono::steady_clock::time_point now) {
    TCount& c = m[key];
    c.Failures = std::min(c.Failures + 1, 1000);
    c.Last = now;
    if (c.Failures <= FreeFailures) {
        return 0;
    }
    // The fourth failure gives 250 ms, the fifth 500, the ninth 8000; the tenth would give 16000
    // and is cut to 10000. The capped shift in 64 bits keeps high counts from overflowing.
    const int doublings = std::min(c.Failures - FreeFailures - 1, 16);
    return int(std::min<int64_t>(int64_t(FirstDelayMs) << doublings, MaxDelayMs));
}

void TLoginThrottle::ForgetOld(std::chrono::steady_clock::time_point now) {
    const auto old = now - std::chrono::milliseconds(ForgetAfterMs);
    for (auto* m : {&Accounts, &Addresses}) {
        for (auto it = m->begin(); it != m->end();) {
            it = it->second.Last < old ? m->erase(it) : std::next(it);
        }
    }
}

int TLoginThrottle::Failed(const std::string& accountKey, const std::string& address) {
    std::lock_guard<std::mutex> lock(Lock);
    const auto now = Now();
    ForgetOld(now);
    const int byAccount = Bump(Accounts, accountKey, now);
    const int byAddress = Bump(Addresses, address, now);
    return std::max(byAccount, byAddress);
}

void TLoginThrottle::Succeeded(const std::string& accountKey) {
    std::lock_guard<std::mutex> lock(Lock);
    Accounts.erase(accountKey);
}
