#include "vz-core/memory.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "vz-core/clock.h"

namespace vz::core {
namespace {

constexpr std::int32_t kMinNice = 0;
constexpr std::int32_t kMaxNice = 19;

// The process-wide job controls. Readers may see a change one item late, so no
// ordering is needed.
std::atomic<std::uint64_t> g_workers_limit{0};  // 0: half the cores
std::atomic<bool> g_playing{false};
std::atomic<std::uint64_t> g_playing_workers{2};
std::atomic<std::int32_t> g_job_nice{kMaxNice};

}  // namespace

// --- allocator -----------------------------------------------------------------

bool apply_allocator_settings(std::uint64_t arena_max, std::uint64_t mmap_threshold,
                              MalloptFunction mallopt_function) {
    bool ok = true;
    if (arena_max != 0) {
        auto value = static_cast<int>(std::min<std::uint64_t>(arena_max, INT32_MAX));
        ok = mallopt_function(M_ARENA_MAX, value) == 1 && ok;
    }
    if (mmap_threshold != 0) {
        auto value = static_cast<int>(std::min(mmap_threshold, kMaxMmapThreshold));
        ok = mallopt_function(M_MMAP_THRESHOLD, value) == 1 && ok;
    }
    return ok;
}

bool apply_allocator_settings(std::uint64_t arena_max, std::uint64_t mmap_threshold) {
    return apply_allocator_settings(arena_max, mmap_threshold, ::mallopt);
}

std::vector<std::pair<std::string, std::string>> allocator_env_defaults(
    std::uint64_t arena_max, std::uint64_t mmap_threshold) {
    std::vector<std::pair<std::string, std::string>> pairs;
    if (arena_max != 0) pairs.emplace_back("MALLOC_ARENA_MAX", std::to_string(arena_max));
    if (mmap_threshold != 0) {
        pairs.emplace_back("MALLOC_MMAP_THRESHOLD_",
                           std::to_string(std::min(mmap_threshold, kMaxMmapThreshold)));
    }
    return pairs;
}

void apply_startup_allocator_limits() {
    apply_allocator_settings(kStartupArenaMax, kStartupMmapThreshold);
    for (const auto& [name, value] :
         allocator_env_defaults(kStartupArenaMax, kStartupMmapThreshold)) {
        ::setenv(name.c_str(), value.c_str(), /*overwrite=*/0);
    }
}

void trim_memory() {
    ::malloc_trim(0);
}

// --- idle trimmer --------------------------------------------------------------

void TrimSchedule::call_ended(bool heavy, std::int64_t now_us) {
    if (running_ > 0) --running_;
    last_end_us_ = now_us;
    pending_ = pending_ || heavy;
}

TrimSchedule::Next TrimSchedule::decide(std::optional<std::int64_t> last_end_us, unsigned running,
                                        bool pending, std::int64_t now_us, std::int64_t idle_us) {
    if (!last_end_us || !pending || running > 0) return {};
    std::int64_t since = now_us - *last_end_us;
    if (since >= idle_us) return {.trim = true, .wait_us = std::nullopt};
    return {.trim = false, .wait_us = idle_us - since};
}

TrimSchedule::Next TrimSchedule::next(std::int64_t now_us, std::int64_t idle_us) {
    Next next = decide(last_end_us_, running_, pending_, now_us, idle_us);
    if (next.trim) pending_ = false;
    return next;
}

// Calls note themselves in atomic words, so an ordinary call takes no lock
// and wakes nobody: only the end of a heavy call, which makes a trim due,
// wakes the thread. While a trim is due the thread looks again at the latest
// when the idle time would be over, so calls that end meanwhile need not
// wake it.
struct MemoryTrimmer::Shared {
    static constexpr std::int64_t kNoEnd = INT64_MIN;

    std::atomic<unsigned> running{0};
    std::atomic<std::int64_t> last_end_us{kNoEnd};
    // Heavy calls ended so far; the thread keeps how many it trimmed for.
    std::atomic<std::uint64_t> heavy_ends{0};

    std::mutex mutex;  // guards the fields below and the thread's sleep
    std::condition_variable wake;
    bool stop = false;
    bool has_thread = false;
    std::int64_t idle_us = 0;
    std::function<void()> action;

    void call_ended(bool heavy) {
        last_end_us.store(monotonic_us(), std::memory_order_release);
        running.fetch_sub(1, std::memory_order_acq_rel);
        if (!heavy) return;
        heavy_ends.fetch_add(1, std::memory_order_acq_rel);
        // Taking the lock orders this wake-up after the thread's last look.
        { std::lock_guard lock(mutex); }
        wake.notify_all();
    }

    void run() {
        std::uint64_t trimmed_for = 0;
        std::unique_lock lock(mutex);
        while (!stop) {
            const std::uint64_t ended = heavy_ends.load(std::memory_order_acquire);
            const std::int64_t last = last_end_us.load(std::memory_order_acquire);
            const unsigned now_running = running.load(std::memory_order_acquire);
            const bool pending = ended != trimmed_for;
            auto next = TrimSchedule::decide(
                last == kNoEnd ? std::nullopt : std::optional<std::int64_t>(last), now_running,
                pending, monotonic_us(), idle_us);
            if (next.trim) {
                trimmed_for = ended;
                lock.unlock();
                action();
                lock.lock();
            } else if (next.wait_us) {
                wake.wait_for(lock, std::chrono::microseconds(*next.wait_us));
            } else if (pending) {
                // Calls still run: look again when the idle time could be over.
                wake.wait_for(lock, std::chrono::microseconds(std::max<std::int64_t>(idle_us, 1)));
            } else {
                wake.wait(lock, [&] {
                    return stop || heavy_ends.load(std::memory_order_acquire) != trimmed_for;
                });
            }
        }
    }
};

MemoryTrimmer start_memory_trimmer(std::chrono::milliseconds idle, std::function<void()> action) {
    auto shared = std::make_shared<MemoryTrimmer::Shared>();
    shared->idle_us = std::chrono::duration_cast<std::chrono::microseconds>(idle).count();
    shared->action = std::move(action);
    try {
        std::thread thread([shared] { shared->run(); });
        ::pthread_setname_np(thread.native_handle(), "vz trim");
        thread.detach();
        std::lock_guard lock(shared->mutex);
        shared->has_thread = true;
    } catch (const std::system_error&) {
        // Without the thread calls are still counted; nothing is trimmed.
    }
    return MemoryTrimmer(std::move(shared));
}

MemoryTrimmer& MemoryTrimmer::operator=(MemoryTrimmer&& other) noexcept {
    if (this != &other) {
        stop();
        shared_ = std::move(other.shared_);
    }
    return *this;
}

MemoryTrimmer::~MemoryTrimmer() {
    stop();
}

void MemoryTrimmer::stop() {
    if (!shared_) return;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stop = true;
    }
    shared_->wake.notify_all();
}

bool MemoryTrimmer::has_thread() const {
    if (!shared_) return false;
    std::lock_guard lock(shared_->mutex);
    return shared_->has_thread;
}

MemoryTrimmer::CallGuard MemoryTrimmer::begin_call() {
    shared_->running.fetch_add(1, std::memory_order_acq_rel);
    return CallGuard(shared_);
}

MemoryTrimmer::CallGuard::CallGuard(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

MemoryTrimmer::CallGuard::CallGuard(CallGuard&& other) noexcept
    : shared_(std::move(other.shared_)), heavy_(other.heavy_) {}

MemoryTrimmer::CallGuard::~CallGuard() {
    if (shared_) shared_->call_ended(heavy_);
}

// --- job workers and priority -------------------------------------------------

std::uint64_t available_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<std::uint64_t>(count);
    }
    unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? hardware : 1;
}

std::uint64_t worker_count_for_cores(std::uint64_t wanted, std::uint64_t cores) {
    std::uint64_t half = std::max<std::uint64_t>(1, cores / 2);
    return std::max<std::uint64_t>(1, std::min(wanted, half));
}

std::uint64_t job_worker_count(std::uint64_t wanted) {
    std::uint64_t limit = g_workers_limit.load(std::memory_order_relaxed);
    if (limit == 0) limit = std::max<std::uint64_t>(1, available_cores() / 2);
    return std::max<std::uint64_t>(1, std::min(wanted, limit));
}

void set_job_workers_limit(bool given, std::uint64_t n) {
    g_workers_limit.store(given ? std::max<std::uint64_t>(n, 1) : 0, std::memory_order_relaxed);
}

void set_playing(bool playing) {
    g_playing.store(playing, std::memory_order_relaxed);
}

bool is_playing() {
    return g_playing.load(std::memory_order_relaxed);
}

void set_playing_workers(std::uint64_t n) {
    g_playing_workers.store(n, std::memory_order_relaxed);
}

std::uint64_t workers_while_playing(std::uint64_t count, bool playing) {
    if (!playing) return count;
    std::uint64_t allowed = g_playing_workers.load(std::memory_order_relaxed);
    if (allowed == 0) return 0;
    // A pool always has at least one worker.
    return std::min(std::max<std::uint64_t>(count, 1), allowed);
}

void set_job_priority(std::int32_t nice) {
    g_job_nice.store(std::clamp(nice, kMinNice, kMaxNice), std::memory_order_relaxed);
}

std::int32_t job_priority() {
    return g_job_nice.load(std::memory_order_relaxed);
}

void apply_job_priority() {
    set_thread_priority(job_priority());
}

void set_thread_priority(std::int32_t nice) {
    // PRIO_PROCESS with a thread id changes only that thread on Linux.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), nice);
}

std::int32_t job_priority_for_setting(std::string_view setting) {
    if (setting == "normal") return 0;
    if (setting == "low") return 10;
    return kMaxNice;
}

}  // namespace vz::core
