#pragma once
// The job cache of the Api: the work bell that wakes the network watch, the
// network marks of processing-chain runs, the back-off of carrying on
// look-ups that waited for the internet, and the cache of stage counts of
// jobs that no longer run.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vz-core/gate.h"
#include "vz-store/jobs.h"

namespace vz::api {

inline constexpr std::string_view kOfflinePrefix = "offline: ";
inline constexpr std::chrono::milliseconds kCarryOnInitialDelay{30'000};
inline constexpr std::chrono::milliseconds kCarryOnMaximumDelay{300'000};

struct RunMark {
    std::uint64_t offline_count = 0;
    bool started_offline = false;
};

class JobCache {
  public:
    explicit JobCache(std::shared_ptr<core::NetworkGate> gate);
    JobCache(const JobCache&) = delete;
    JobCache& operator=(const JobCache&) = delete;

    // The bell: one more ring, and every waiter wakes.
    void ring_work_bell();
    std::uint64_t work_bell_count() const;
    // Blocks until the count differs from `seen` or the timeout passed.
    void wait_for_work_bell(std::uint64_t seen, std::chrono::nanoseconds timeout);

    std::shared_ptr<core::NetworkGate> gate() const;
    // Keeps the first mark of a run: the gate's offline count and whether it
    // was offline.
    void mark_run(std::int64_t run_id);
    // 1 when forced, begun offline or met an offline spell since its mark;
    // 0 when the network stayed up; 2 when the run has no mark.
    int freshness(std::int64_t run_id, bool forced);
    // How long the asker must still wait before its next try; none when it
    // may go on. Delays double per new asker from 30 s up to 300 s.
    std::optional<std::chrono::nanoseconds> carry_on_wait(std::uintptr_t asker_key);
    // Forgets the back-off (after look-ups were carried on).
    void reset_carry_on();

    std::atomic<bool> net_watch_started{false};
    std::atomic<bool> carry_on_asked{false};
    std::atomic<bool> sides_open{true};

  private:
    mutable std::mutex bell_mutex_;
    std::uint64_t bell_ = 0;

    mutable std::mutex gate_mutex_;
    std::shared_ptr<core::NetworkGate> gate_;

    std::mutex backoff_mutex_;
    std::uintptr_t last_asker_ = 0;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    std::optional<std::chrono::nanoseconds> current_delay_;

    std::mutex marks_mutex_;
    std::unordered_map<std::int64_t, RunMark> marks_;

    std::condition_variable bell_rung_;
};

// True when the gate is offline; for an unknown state, when it was ever offline.
bool network_seems_down(const core::NetworkGate& gate);
// Whether VZ_MUSICBRAINZ_URL holds something other than white space.
bool musicbrainz_endpoint_set();
// "offline: " before the text unless it already begins so.
std::string offline_key_text(std::string_view text);

// Stage counts of jobs that are paused, cancelled, completed, failed or
// interrupted, kept while their state and update time stay the same.
class StageCountCache {
  public:
    store::StoreResult<std::vector<store::StageCounts>> counts(const store::JobRow& job,
                                                               bool bypass, store::Db& db);
    // Forgets every job not in the list.
    void keep_only(const std::vector<std::int64_t>& job_ids);
    std::size_t size() const;

  private:
    struct Entry {
        std::int64_t updated_at = 0;
        store::JobState state = store::JobState::Queued;
        std::vector<store::StageCounts> counts;
    };
    mutable std::mutex mutex_;
    std::unordered_map<std::int64_t, Entry> entries_;
};

}  // namespace vz::api
