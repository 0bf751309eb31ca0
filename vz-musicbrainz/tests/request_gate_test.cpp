#include "vz-musicbrainz/request_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "vz-core/clock.h"

namespace vz::musicbrainz {
namespace {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

// Waits (without a time rule) until the gate holds this many waiters.
void wait_until_waiting(const RequestGate& gate, std::size_t count) {
    for (;;) {
        auto c = gate_waiting_counts(gate);
        if (c.interactive + c.others == count) return;
        std::this_thread::yield();
    }
}

struct Passage {
    std::string name;
    std::int64_t at_us;
};

// Queues one named waiter per entry, in this arrival order, behind a pass the
// test holds, then releases the held pass and records the order and moments of
// the let-throughs. Each waiter releases its pass at once.
std::vector<Passage> run_queue(const std::shared_ptr<RequestGate>& gate,
                               const std::vector<std::pair<std::string, Priority>>& arrivals) {
    GatePass held = gate_wait(gate, Priority::background);
    std::mutex m;
    std::vector<Passage> order;
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < arrivals.size(); ++i) {
        threads.emplace_back([&, i] {
            GatePass pass = gate_wait(gate, arrivals[i].second);
            {
                std::lock_guard lock(m);
                order.push_back({arrivals[i].first, core::monotonic_us()});
            }
            pass.release();
        });
        wait_until_waiting(*gate, i + 1);
    }
    held.release();
    for (auto& t : threads) t.join();
    return order;
}

TEST(RequestGate, FirstPassesAtOnceAndTheNextWaitsOutTheSpacingFromTheFirst) {
    core::TestClock clock;
    auto gate = std::make_shared<RequestGate>(1100ms, kNoLimit);
    const auto t0 = core::monotonic_us();
    GatePass first = gate_wait(gate, Priority::background);
    EXPECT_EQ(first.waited_ms(), 0);
    EXPECT_EQ(core::monotonic_us(), t0);
    first.release();

    clock.advance_ms(300);
    GatePass second = gate_wait(gate, Priority::background);
    EXPECT_EQ(core::monotonic_us() - t0, 1'100'000);
    EXPECT_EQ(second.waited_ms(), 800);
}

TEST(RequestGate, SpacingIsMeasuredBetweenLetThroughsNotEndsOfRequests) {
    core::TestClock clock;
    auto gate = std::make_shared<RequestGate>(1100ms, kNoLimit);
    GatePass first = gate_wait(gate, Priority::interactive);
    clock.advance_ms(5'000);  // a long request, still holding its pass
    const auto before = core::monotonic_us();
    GatePass second = gate_wait(gate, Priority::interactive);
    EXPECT_EQ(core::monotonic_us(), before);
    EXPECT_EQ(second.waited_ms(), 0);
}

TEST(RequestGate, SubMillisecondSpacingStillSeparatesLetThroughs) {
    core::TestClock clock;
    auto gate = std::make_shared<RequestGate>(std::chrono::nanoseconds(1'100'000'001), kNoLimit);
    const auto t0 = core::monotonic_us();
    gate_wait(gate, Priority::background).release();
    gate_wait(gate, Priority::background).release();
    EXPECT_GE(core::monotonic_us() - t0, 1'100'001);
}

TEST(RequestGate, InteractiveOvertakesQueuedBackgroundWhichKeepArrivalOrder) {
    core::TestClock clock;
    auto gate = std::make_shared<RequestGate>(1100ms, 1);
    const auto t0 = core::monotonic_us();
    auto order = run_queue(gate, {{"b1", Priority::background},
                                  {"b2", Priority::background},
                                  {"b3", Priority::background},
                                  {"i", Priority::interactive}});
    ASSERT_EQ(order.size(), 4u);
    const std::vector<std::string> names = {"i", "b1", "b2", "b3"};
    for (std::size_t k = 0; k < names.size(); ++k) {
        EXPECT_EQ(order[k].name, names[k]);
        EXPECT_EQ(order[k].at_us - t0, static_cast<std::int64_t>(k + 1) * 1'100'000)
            << "let-through " << k;
    }
}

TEST(RequestGate, AheadGoesAfterLaterInteractiveAndBeforeEarlierBackground) {
    auto gate = std::make_shared<RequestGate>(0ms, 1);
    auto order = run_queue(gate, {{"b1", Priority::background},
                                  {"a1", Priority::ahead},
                                  {"b2", Priority::background},
                                  {"i1", Priority::interactive},
                                  {"a2", Priority::ahead},
                                  {"i2", Priority::interactive}});
    std::vector<std::string> names;
    for (auto& p : order) names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"i1", "i2", "a1", "a2", "b1", "b2"}));
}

TEST(RequestGate, WaitingCountsRightAfterALetThroughNameWhoIsStillQueued) {
    auto gate = std::make_shared<RequestGate>(0ms, 1);
    GatePass held = gate_wait(gate, Priority::background);
    std::atomic<bool> done{false};
    WaitingCounts seen;
    std::vector<std::thread> threads;
    const std::vector<Priority> arrivals = {Priority::interactive, Priority::interactive,
                                            Priority::ahead, Priority::background};
    for (std::size_t i = 0; i < arrivals.size(); ++i) {
        threads.emplace_back([&, i] {
            GatePass pass = gate_wait(gate, arrivals[i]);
            if (i == 0) {
                seen = gate_waiting_counts(*gate);
                done = true;
            }
        });
        wait_until_waiting(*gate, i + 1);
    }
    held.release();
    for (auto& t : threads) t.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(seen.interactive, 1u);  // the second interactive
    EXPECT_EQ(seen.others, 2u);       // ahead and background together
}

TEST(RequestGate, LimitHoldsTheHeadUntilAPassIsReleased) {
    auto gate = std::make_shared<RequestGate>(0ms, 4);
    std::vector<GatePass> passes;
    for (int i = 0; i < 4; ++i) passes.push_back(gate_wait(gate, Priority::interactive));
    EXPECT_EQ(gate->out(), 4u);
    std::atomic<bool> through{false};
    std::thread fifth([&] {
        GatePass pass = gate_wait(gate, Priority::interactive);
        through = true;
    });
    wait_until_waiting(*gate, 1);
    EXPECT_FALSE(through);
    EXPECT_EQ(gate->out(), 4u);
    passes.back().release();
    fifth.join();
    EXPECT_TRUE(through);
    EXPECT_EQ(gate->out(), 3u);  // the fifth released its own pass on leaving
}

TEST(RequestGate, ZeroLimitCountsAsOne) {
    auto gate = std::make_shared<RequestGate>(0ms, 0);
    EXPECT_EQ(gate->limit(), 1u);
}

TEST(RequestGate, ZeroSpacingWithoutLimitNeverWaitsForTime) {
    core::TestClock clock;
    auto gate = std::make_shared<RequestGate>(0ms, kNoLimit);
    const auto t0 = core::monotonic_us();
    std::vector<GatePass> passes;
    for (int i = 0; i < 10; ++i) passes.push_back(gate_wait(gate, Priority::background));
    EXPECT_EQ(core::monotonic_us(), t0);
    EXPECT_EQ(gate->out(), 10u);
}

TEST(RequestGate, ReleaseIsExactlyOnceWhetherExplicitMovedOrDropped) {
    auto gate = std::make_shared<RequestGate>(0ms, kNoLimit);
    {
        GatePass a = gate_wait(gate, Priority::background);
        GatePass b = gate_wait(gate, Priority::background);
        EXPECT_EQ(gate->out(), 2u);
        a.release();
        a.release();
        EXPECT_TRUE(a.released());
        EXPECT_EQ(gate->out(), 1u);
        GatePass c = std::move(b);
        EXPECT_TRUE(b.released());
        EXPECT_EQ(gate->out(), 1u);
    }
    EXPECT_EQ(gate->out(), 0u);
}

TEST(RequestGate, RegistryKeepsTheFirstSpacingAndLimitPerKey) {
    auto a = gate_for_service("test-gate registry a", 1100ms, kNoLimit);
    auto b = gate_for_service("test-gate registry a", 0ms, 4);
    auto c = gate_for_service("test-gate registry b", 0ms, 4);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(b->spacing(), 1100ms);
    EXPECT_EQ(b->limit(), kNoLimit);
    EXPECT_EQ(c->limit(), 4u);
}

TEST(RequestGate, LabelsOfTheClasses) {
    EXPECT_EQ(priority_label(Priority::interactive), "interactive");
    EXPECT_EQ(priority_label(Priority::ahead), "ahead");
    EXPECT_EQ(priority_label(Priority::background), "background");
}

}  // namespace
}  // namespace vz::musicbrainz
