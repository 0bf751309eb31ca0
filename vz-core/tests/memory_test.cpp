#include "vz-core/memory.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "vz-core/clock.h"

namespace vz::core {
namespace {

// --- allocator -----------------------------------------------------------------

struct MalloptCall {
    int param;
    int value;
    bool operator==(const MalloptCall&) const = default;
};
std::vector<MalloptCall> g_calls;
int g_mallopt_result = 1;

int recording_mallopt(int param, int value) {
    g_calls.push_back({param, value});
    return g_mallopt_result;
}

class Allocator : public ::testing::Test {
  protected:
    void SetUp() override {
        g_calls.clear();
        g_mallopt_result = 1;
    }
};

TEST_F(Allocator, ZeroLimitsCallNothingAndSucceed) {
    EXPECT_TRUE(apply_allocator_settings(0, 0, recording_mallopt));
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(Allocator, LimitsArePassedClampedToWhatGlibcTakes) {
    EXPECT_TRUE(apply_allocator_settings(2, 100'000'000, recording_mallopt));
    EXPECT_EQ(g_calls,
              (std::vector<MalloptCall>{{M_ARENA_MAX, 2}, {M_MMAP_THRESHOLD, 33'554'432}}));

    g_calls.clear();
    EXPECT_TRUE(apply_allocator_settings(10'000'000'000ull, 0, recording_mallopt));
    EXPECT_EQ(g_calls, (std::vector<MalloptCall>{{M_ARENA_MAX, 2'147'483'647}}));
}

TEST_F(Allocator, AFailingCallAnswersFalseButTheOtherIsStillMade) {
    g_mallopt_result = 0;
    EXPECT_FALSE(apply_allocator_settings(2, 262'144, recording_mallopt));
    EXPECT_EQ(g_calls.size(), 2u);
}

TEST_F(Allocator, EnvironmentPairsInOrder) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(allocator_env_defaults(2, 262'144),
              (Pairs{{"MALLOC_ARENA_MAX", "2"}, {"MALLOC_MMAP_THRESHOLD_", "262144"}}));
    EXPECT_EQ(allocator_env_defaults(0, 0), Pairs{});
    EXPECT_EQ(allocator_env_defaults(0, 100'000'000),
              (Pairs{{"MALLOC_MMAP_THRESHOLD_", "33554432"}}));
    EXPECT_EQ(allocator_env_defaults(4, 0), (Pairs{{"MALLOC_ARENA_MAX", "4"}}));
}

TEST_F(Allocator, StartupLeavesAValueTheUserSetAlone) {
    ::setenv("MALLOC_ARENA_MAX", "8", 1);
    ::unsetenv("MALLOC_MMAP_THRESHOLD_");
    apply_startup_allocator_limits();
    EXPECT_STREQ(std::getenv("MALLOC_ARENA_MAX"), "8");
    EXPECT_STREQ(std::getenv("MALLOC_MMAP_THRESHOLD_"), "262144");
    ::unsetenv("MALLOC_ARENA_MAX");
    ::unsetenv("MALLOC_MMAP_THRESHOLD_");
}

// --- trim schedule ----------------------------------------------------------------

constexpr std::int64_t kSecond = 1'000'000;
constexpr std::int64_t kIdle = 2 * kSecond;

TEST(TrimSchedule, HeavyCallThenTwoIdleSecondsTrimsOnce) {
    TrimSchedule s;
    EXPECT_FALSE(s.next(0, kIdle).trim);
    EXPECT_FALSE(s.next(0, kIdle).wait_us);  // nothing to wait for
    s.call_began();
    s.call_ended(/*heavy=*/true, 10 * kSecond);
    auto early = s.next(11 * kSecond, kIdle);
    EXPECT_FALSE(early.trim);
    EXPECT_EQ(early.wait_us, kSecond);
    EXPECT_TRUE(s.next(12 * kSecond, kIdle).trim);
    EXPECT_FALSE(s.next(13 * kSecond, kIdle).trim);
    EXPECT_FALSE(s.next(100 * kSecond, kIdle).trim);
}

TEST(TrimSchedule, LightCallsAloneNeverTrim) {
    TrimSchedule s;
    for (int i = 0; i < 5; ++i) {
        s.call_began();
        s.call_ended(false, i * kSecond);
    }
    EXPECT_FALSE(s.next(100 * kSecond, kIdle).trim);
}

TEST(TrimSchedule, LightCallsEverySecondPostponeTheTrimUntilTheyStop) {
    TrimSchedule s;
    s.call_began();
    s.call_ended(true, 0);
    std::int64_t t = 0;
    for (int i = 0; i < 10; ++i) {
        t += kSecond;
        EXPECT_FALSE(s.next(t, kIdle).trim) << i;
        s.call_began();
        s.call_ended(false, t);
    }
    EXPECT_FALSE(s.next(t + kSecond, kIdle).trim);
    EXPECT_TRUE(s.next(t + 2 * kSecond, kIdle).trim);
}

TEST(TrimSchedule, NoTrimWhileACallRuns) {
    TrimSchedule s;
    s.call_began();
    s.call_began();
    s.call_ended(true, 0);
    EXPECT_FALSE(s.next(10 * kSecond, kIdle).trim);
    s.call_ended(false, 10 * kSecond);
    EXPECT_FALSE(s.next(11 * kSecond, kIdle).trim);
    EXPECT_TRUE(s.next(12 * kSecond, kIdle).trim);
}

// --- the trimmer thread -------------------------------------------------------------

struct Counter {
    std::mutex mutex;
    std::condition_variable changed;
    int trims = 0;

    void bump() {
        std::lock_guard lock(mutex);
        ++trims;
        changed.notify_all();
    }
    bool wait_for_trims(int n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return trims >= n; });
    }
};

std::string thread_names_of_process() {
    std::string names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names += name + "\n";
    }
    return names;
}

TEST(MemoryTrimmer, TrimsAfterAHeavyCallOnItsOwnNamedThread) {
    auto counter = std::make_shared<Counter>();
    MemoryTrimmer trimmer =
        start_memory_trimmer(std::chrono::milliseconds(1), [counter] { counter->bump(); });
    ASSERT_TRUE(trimmer.has_thread());
    EXPECT_NE(thread_names_of_process().find("vz trim\n"), std::string::npos);
    {
        auto guard = trimmer.begin_call();
        guard.set_heavy();
    }
    EXPECT_TRUE(counter->wait_for_trims(1));
    {
        auto guard = trimmer.begin_call();
        guard.set_heavy();
    }
    EXPECT_TRUE(counter->wait_for_trims(2));
}

TEST(MemoryTrimmer, GuardsMoveWithoutEndingTheCallTwice) {
    auto counter = std::make_shared<Counter>();
    MemoryTrimmer trimmer =
        start_memory_trimmer(std::chrono::milliseconds(1), [counter] { counter->bump(); });
    std::optional<MemoryTrimmer::CallGuard> kept;
    {
        auto guard = trimmer.begin_call();
        guard.set_heavy();
        kept.emplace(std::move(guard));
    }
    // A second call that begins and ends while the first still runs.
    { auto light = trimmer.begin_call(); }
    kept.reset();
    EXPECT_TRUE(counter->wait_for_trims(1));
}

// The heavy call ends while another runs; the light call's end wakes
// nobody, yet the trim still follows once both are over.
TEST(MemoryTrimmer, TrimFollowsACallThatOutlivedTheHeavyOne) {
    auto counter = std::make_shared<Counter>();
    MemoryTrimmer trimmer =
        start_memory_trimmer(std::chrono::milliseconds(1), [counter] { counter->bump(); });
    std::optional<MemoryTrimmer::CallGuard> light;
    light.emplace(trimmer.begin_call());
    {
        auto heavy = trimmer.begin_call();
        heavy.set_heavy();
    }
    light.reset();
    EXPECT_TRUE(counter->wait_for_trims(1));
}

// Calls from many threads at once: every trim answers at least one heavy
// call, and the last heavy call is followed by a trim.
TEST(MemoryTrimmer, CallsFromManyThreads) {
    auto counter = std::make_shared<Counter>();
    MemoryTrimmer trimmer =
        start_memory_trimmer(std::chrono::milliseconds(1), [counter] { counter->bump(); });
    std::atomic<int> heavy_calls{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                auto guard = trimmer.begin_call();
                if ((i + t) % 500 == 0) {
                    guard.set_heavy();
                    heavy_calls.fetch_add(1);
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    ASSERT_GT(heavy_calls.load(), 0);
    EXPECT_TRUE(counter->wait_for_trims(1));
    trimmer.stop();
    std::lock_guard lock(counter->mutex);
    EXPECT_LE(counter->trims, heavy_calls.load());
}

TEST(MemoryTrimmer, StoppedTrimmerLeavesItsThreadAndCallsStillCount) {
    auto counter = std::make_shared<Counter>();
    MemoryTrimmer trimmer =
        start_memory_trimmer(std::chrono::milliseconds(1), [counter] { counter->bump(); });
    trimmer.stop();
    {
        auto guard = trimmer.begin_call();
        guard.set_heavy();
    }
    // The stopped thread ends; the handle itself stays usable.
    for (int i = 0; i < 3000 && thread_names_of_process().find("vz trim\n") != std::string::npos;
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(thread_names_of_process().find("vz trim\n"), std::string::npos);
    std::lock_guard lock(counter->mutex);
    EXPECT_EQ(counter->trims, 0);
}

// --- workers --------------------------------------------------------------------------

TEST(JobWorkers, WorkerCountForCores) {
    struct Case {
        std::uint64_t wanted, cores, expected;
    };
    for (const Case& c : {Case{8, 16, 8}, Case{8, 6, 3}, Case{5, 1, 1}, Case{0, 8, 1},
                          Case{UINT64_MAX, 15, 7}, Case{3, 0, 1}}) {
        EXPECT_EQ(worker_count_for_cores(c.wanted, c.cores), c.expected)
            << c.wanted << " on " << c.cores;
    }
}

TEST(JobWorkers, JobWorkerCountFollowsTheLimit) {
    std::uint64_t half = std::max<std::uint64_t>(1, available_cores() / 2);
    set_job_workers_limit(false, 0);
    EXPECT_EQ(job_worker_count(1'000), half);
    EXPECT_EQ(job_worker_count(1), 1u);
    EXPECT_EQ(job_worker_count(0), 1u);
    set_job_workers_limit(true, 3);
    EXPECT_EQ(job_worker_count(20), 3u);
    EXPECT_EQ(job_worker_count(2), 2u);
    set_job_workers_limit(true, 0);
    EXPECT_EQ(job_worker_count(20), 1u);
    set_job_workers_limit(false, 7);
    EXPECT_EQ(job_worker_count(1'000), half);
}

TEST(JobWorkers, AvailableCoresMatchesTheAffinityMask) {
    std::uint64_t cores = available_cores();
    EXPECT_GE(cores, 1u);
    EXPECT_LE(cores, static_cast<std::uint64_t>(::sysconf(_SC_NPROCESSORS_CONF)));
}

TEST(JobWorkers, FewerWorkersWhilePlaying) {
    set_playing_workers(2);
    EXPECT_EQ(workers_while_playing(6, false), 6u);
    EXPECT_EQ(workers_while_playing(6, true), 2u);
    EXPECT_EQ(workers_while_playing(1, true), 1u);
    EXPECT_EQ(workers_while_playing(0, true), 1u);
    set_playing_workers(0);
    EXPECT_EQ(workers_while_playing(6, true), 0u);
    EXPECT_EQ(workers_while_playing(6, false), 6u);
    set_playing_workers(10);
    EXPECT_EQ(workers_while_playing(6, true), 6u);
    set_playing_workers(2);

    set_playing(true);
    EXPECT_TRUE(is_playing());
    set_playing(false);
    EXPECT_FALSE(is_playing());
}

// --- priority ---------------------------------------------------------------------------

TEST(JobPriority, StoredClamped) {
    set_job_priority(-5);
    EXPECT_EQ(job_priority(), 0);
    set_job_priority(25);
    EXPECT_EQ(job_priority(), 19);
    set_job_priority(10);
    EXPECT_EQ(job_priority(), 10);
    set_job_priority(19);
}

TEST(JobPriority, SettingWords) {
    EXPECT_EQ(job_priority_for_setting("normal"), 0);
    EXPECT_EQ(job_priority_for_setting("low"), 10);
    EXPECT_EQ(job_priority_for_setting("lowest"), 19);
    EXPECT_EQ(job_priority_for_setting("Normal"), 19);
    EXPECT_EQ(job_priority_for_setting(""), 19);
}

// The nice value applies to the calling thread only.
TEST(JobPriority, AppliesToTheCallingThreadOnly) {
    int before = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    int seen = -100;
    set_job_priority(before + 3 > 19 ? 19 : before + 3);
    std::thread worker([&] {
        apply_job_priority();
        seen = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    });
    worker.join();
    EXPECT_EQ(seen, job_priority());
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())), before);

    std::thread other([&] {
        set_thread_priority(std::min(before + 1, 19));
        seen = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    });
    other.join();
    EXPECT_EQ(seen, std::min(before + 1, 19));
    set_job_priority(19);
}

}  // namespace
}  // namespace vz::core
