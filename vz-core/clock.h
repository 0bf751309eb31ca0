#pragma once
// The program's one clock. Every time rule (hold-offs, day changes, last-seen
// stamps, expiry) reads it, so tests can set it and move it without sleeping.

#include <cstdint>

namespace vz::core {

// Milliseconds since the Unix epoch (UTC); 0 for a system clock before 1970.
std::int64_t now_ms();

// A monotonic clock in microseconds, for durations and hold-offs.
std::int64_t monotonic_us();
inline std::int64_t monotonic_ms() {
    return monotonic_us() / 1000;
}

// Sleeps for real, or, while a test clock is set, moves that clock on at once.
void sleep_ms(std::int64_t ms);

// While one of these lives, both clocks read from it. Tests only; one at a time.
class TestClock {
  public:
    explicit TestClock(std::int64_t now_ms = 1'700'000'000'000);
    ~TestClock();
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    void set_ms(std::int64_t now_ms);
    // Moves both the wall clock and the monotonic clock forward.
    void advance_ms(std::int64_t ms);
    // Moves the wall clock only (the user set the computer's clock).
    void set_wall_only_ms(std::int64_t now_ms);
};

}  // namespace vz::core
