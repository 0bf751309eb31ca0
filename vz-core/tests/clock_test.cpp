#include "vz-core/clock.h"

#include <gtest/gtest.h>

namespace vz::core {
namespace {

TEST(Clock, RealClockIsAfter2020AndMonotonicMovesForward) {
    EXPECT_GT(now_ms(), 1'577'836'800'000);
    auto a = monotonic_us();
    auto b = monotonic_us();
    EXPECT_LE(a, b);
}

TEST(Clock, TestClockSetsBothClocksAndSleepAdvancesWithoutWaiting) {
    TestClock clock(5'000);
    EXPECT_EQ(now_ms(), 5'000);
    auto mono = monotonic_us();
    sleep_ms(30'000);
    EXPECT_EQ(now_ms(), 35'000);
    EXPECT_EQ(monotonic_us() - mono, 30'000'000);
    clock.set_wall_only_ms(1'000);
    EXPECT_EQ(now_ms(), 1'000);
    EXPECT_EQ(monotonic_us() - mono, 30'000'000);
}

TEST(Clock, OnlyOneTestClockAtATime) {
    TestClock clock;
    EXPECT_THROW(TestClock second, std::logic_error);
}

}  // namespace
}  // namespace vz::core
