#pragma once
// Memory, job workers and thread priority.
//
// The program alternates between bursts of heavy work and long idle stretches
// while music plays. At start-up it limits glibc's malloc arenas and mmap
// threshold (and passes the same limits to child processes through the
// environment); an idle trimmer gives freed heap memory back to the system once
// the API has been idle for a while after heavy work; job threads run at a lower
// priority and, while music plays, fewer of them take items.
//
// The job controls are process-wide atomic words, read by every job loop before
// each item, so a change of a setting takes effect within one item.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vz::core {

// --- allocator -----------------------------------------------------------------

inline constexpr std::uint64_t kStartupArenaMax = 2;
inline constexpr std::uint64_t kStartupMmapThreshold = 262'144;
// glibc refuses larger thresholds (HEAP_MAX_SIZE / 2 on 64-bit systems).
inline constexpr std::uint64_t kMaxMmapThreshold = 33'554'432;

using MalloptFunction = int (*)(int param, int value);

// mallopt M_ARENA_MAX for a non-zero arena_max (at most INT32_MAX) and
// M_MMAP_THRESHOLD for a non-zero threshold (at most kMaxMmapThreshold); true
// when every call made succeeded, also when none was made.
bool apply_allocator_settings(std::uint64_t arena_max, std::uint64_t mmap_threshold);
// The same through another mallopt, for tests.
bool apply_allocator_settings(std::uint64_t arena_max, std::uint64_t mmap_threshold,
                              MalloptFunction mallopt_function);

// The environment pairs that carry the same limits to child processes:
// "MALLOC_ARENA_MAX", then "MALLOC_MMAP_THRESHOLD_", each only when not 0.
std::vector<std::pair<std::string, std::string>> allocator_env_defaults(
    std::uint64_t arena_max, std::uint64_t mmap_threshold);

// The start-up step, before any other thread exists: the allocator limits for
// this process (2 arenas, 256 KiB), and the same in the environment for child
// processes, where the environment does not set them already.
void apply_startup_allocator_limits();

// Gives freed heap memory back to the system (malloc_trim(0)).
void trim_memory();

// --- idle trimmer --------------------------------------------------------------

// When the trimmer should trim: after a heavy call has ended, no call is running
// and none has ended for the idle time. Pure bookkeeping, times in microseconds
// of the monotonic clock. The trimmer thread applies the same rule (`decide`)
// to the atomic words in which calls note their beginning and end, so a call
// takes no lock.
class TrimSchedule {
  public:
    struct Next {
        bool trim = false;                    // run the trim action now
        std::optional<std::int64_t> wait_us;  // else wait this long, or until woken when none
    };

    void call_began() { ++running_; }
    void call_ended(bool heavy, std::int64_t now_us);
    // What to do at `now_us`; a trim clears the pending flag.
    Next next(std::int64_t now_us, std::int64_t idle_us);
    // The same rule over a state read elsewhere (the trimmer's atomic words):
    // when the last call ended, how many run, whether a heavy one ended since
    // the last trim. Clears nothing.
    static Next decide(std::optional<std::int64_t> last_end_us, unsigned running, bool pending,
                       std::int64_t now_us, std::int64_t idle_us);

    unsigned running() const { return running_; }
    bool pending() const { return pending_; }

  private:
    std::optional<std::int64_t> last_end_us_;
    unsigned running_ = 0;
    bool pending_ = false;
};

class MemoryTrimmer {
    struct Shared;

  public:
    // Marks one API call as running; dropping it marks the call as ended.
    class CallGuard {
      public:
        CallGuard(CallGuard&& other) noexcept;
        CallGuard& operator=(CallGuard&&) = delete;
        CallGuard(const CallGuard&) = delete;
        ~CallGuard();
        // The API's call wrapper sets this when the call took 30 ms or more.
        void set_heavy(bool heavy = true) { heavy_ = heavy; }

      private:
        friend class MemoryTrimmer;
        explicit CallGuard(std::shared_ptr<Shared> shared);
        std::shared_ptr<Shared> shared_;
        bool heavy_ = false;
    };

    MemoryTrimmer(MemoryTrimmer&&) noexcept = default;
    MemoryTrimmer& operator=(MemoryTrimmer&&) noexcept;
    MemoryTrimmer(const MemoryTrimmer&) = delete;
    ~MemoryTrimmer();

    CallGuard begin_call();
    // Ends the trimmer thread; also done when the handle is dropped.
    void stop();
    // Whether the trimmer thread is running (false when it could not be spawned).
    bool has_thread() const;

  private:
    friend MemoryTrimmer start_memory_trimmer(std::chrono::milliseconds, std::function<void()>);
    explicit MemoryTrimmer(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    std::shared_ptr<Shared> shared_;
};

// The API's idle time, and the duration from which its call wrapper marks a call heavy.
inline constexpr std::chrono::milliseconds kTrimmerIdleTime{2'000};
inline constexpr std::chrono::milliseconds kHeavyCallTime{30};

// Starts the detached trimmer thread "vz trim" with the action trim_memory; the
// API passes kTrimmerIdleTime. Another action is for tests.
MemoryTrimmer start_memory_trimmer(std::chrono::milliseconds idle,
                                   std::function<void()> action = trim_memory);

// --- job workers and priority -------------------------------------------------

// The number of processors this process may use; 1 when it cannot be told.
std::uint64_t available_cores();

// The smaller of `wanted` and half the cores (at least 1); at least 1.
std::uint64_t worker_count_for_cores(std::uint64_t wanted, std::uint64_t cores);

// The smaller of `wanted` and the workers limit (half of available_cores while the
// limit is automatic); at least 1.
std::uint64_t job_worker_count(std::uint64_t wanted);

// The `jobs.workers` setting: a fixed number (0 counts as 1) when given, else automatic.
void set_job_workers_limit(bool given, std::uint64_t n);

void set_playing(bool playing);
bool is_playing();

// The `jobs.workers_playing` setting (default 2): how many workers of a job take
// items while music plays; 0 pauses them all.
void set_playing_workers(std::uint64_t n);

// How many of a job's `count` workers (by index from 0) may take items now.
std::uint64_t workers_while_playing(std::uint64_t count, bool playing);

// The nice value job threads take, clamped to 0..19 (default 19).
void set_job_priority(std::int32_t nice);
std::int32_t job_priority();

// Nice values apply per thread: only the calling thread changes. Failures are ignored.
void apply_job_priority();
void set_thread_priority(std::int32_t nice);

// The nice value for a `jobs.priority` setting: "normal" 0, "low" 10, anything
// else (the default "lowest" included) 19.
std::int32_t job_priority_for_setting(std::string_view setting);

}  // namespace vz::core
