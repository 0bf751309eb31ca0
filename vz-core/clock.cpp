#include "vz-core/clock.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace vz::core {
namespace {

std::atomic<bool> g_fake{false};
std::atomic<std::int64_t> g_wall_ms{0};
std::atomic<std::int64_t> g_mono_us{0};

}  // namespace

std::int64_t now_ms() {
    if (g_fake.load(std::memory_order_acquire)) return g_wall_ms.load(std::memory_order_acquire);
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms < 0 ? 0 : ms;
}

std::int64_t monotonic_us() {
    if (g_fake.load(std::memory_order_acquire)) return g_mono_us.load(std::memory_order_acquire);
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::microseconds>(since).count();
}

void sleep_ms(std::int64_t ms) {
    if (ms <= 0) return;
    if (g_fake.load(std::memory_order_acquire)) {
        g_wall_ms.fetch_add(ms, std::memory_order_acq_rel);
        g_mono_us.fetch_add(ms * 1000, std::memory_order_acq_rel);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

TestClock::TestClock(std::int64_t now) {
    if (g_fake.exchange(true)) throw std::logic_error("a test clock is already set");
    g_wall_ms.store(now);
    g_mono_us.store(1'000'000'000);
}

TestClock::~TestClock() {
    g_fake.store(false, std::memory_order_release);
}

void TestClock::set_ms(std::int64_t now) {
    std::int64_t before = g_wall_ms.exchange(now);
    if (now > before) g_mono_us.fetch_add((now - before) * 1000);
}

void TestClock::advance_ms(std::int64_t ms) {
    g_wall_ms.fetch_add(ms);
    g_mono_us.fetch_add(ms * 1000);
}

void TestClock::set_wall_only_ms(std::int64_t now) {
    g_wall_ms.store(now);
}

}  // namespace vz::core
