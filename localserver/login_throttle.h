// Slows down password guessing: each wrong password for an account, or from an address,
// makes the next wrong answer for it wait longer (up to a cap). Right passwords are never
// delayed, so the real user is not locked out; failures are forgotten after a quiet while.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

class TLoginThrottle {
public:
    using TClock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr int FreeFailures = 3;     // answered without delay
    static constexpr int FirstDelayMs = 250;   // then doubled per failure
    static constexpr int MaxDelayMs = 10000;
    static constexpr int ForgetAfterMs = 15 * 60 * 1000;

    explicit TLoginThrottle(TClock clock = {});

    // Records a wrong password for the account (its login key) from address; the delay in
    // milliseconds before that answer goes out.
    int Failed(const std::string& accountKey, const std::string& address);
    // A right password for the account: its count starts again.
    void Succeeded(const std::string& accountKey);

private:
    struct TCount {
        int Failures = 0;
        std::chrono::steady_clock::time_point Last;
    };
    int Bump(std::map<std::string, TCount>& m, const std::string& key,
             std::chrono::steady_clock::time_point now);
    void ForgetOld(std::chrono::steady_clock::time_point now);

    TClock Now;
    std::mutex Lock;
    std::map<std::string, TCount> Accounts, Addresses;
};
