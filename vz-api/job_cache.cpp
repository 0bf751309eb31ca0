#include "vz-api/job_cache.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

#include "vz-core/clock.h"

namespace vz::api {

JobCache::JobCache(std::shared_ptr<core::NetworkGate> gate) : gate_(std::move(gate)) {}

void JobCache::ring_work_bell() {
    {
        std::lock_guard lock(bell_mutex_);
        ++bell_;
    }
    bell_rung_.notify_all();
}

std::uint64_t JobCache::work_bell_count() const {
    std::lock_guard lock(bell_mutex_);
    return bell_;
}

void JobCache::wait_for_work_bell(std::uint64_t seen, std::chrono::nanoseconds timeout) {
    std::unique_lock lock(bell_mutex_);
    bell_rung_.wait_for(lock, timeout, [&] { return bell_ != seen; });
}

std::shared_ptr<core::NetworkGate> JobCache::gate() const {
    std::lock_guard lock(gate_mutex_);
    return gate_;
}

void JobCache::mark_run(std::int64_t run_id) {
    auto g = gate();
    std::uint64_t count = g ? g->offline_count() : 0;
    bool offline = g && g->state() == core::GateState::Offline;
    std::lock_guard lock(marks_mutex_);
    marks_.try_emplace(run_id, RunMark{count, offline});
}

int JobCache::freshness(std::int64_t run_id, bool forced) {
    auto g = gate();
    if (forced) return 1;
    std::lock_guard lock(marks_mutex_);
    auto it = marks_.find(run_id);
    if (it == marks_.end()) return 2;
    if (it->second.started_offline) return 1;
    std::uint64_t now_count = g ? g->offline_count() : 0;
    return now_count > it->second.offline_count ? 1 : 0;
}

std::optional<std::chrono::nanoseconds> JobCache::carry_on_wait(std::uintptr_t asker_key) {
    using namespace std::chrono;
    std::lock_guard lock(backoff_mutex_);
    auto now = steady_clock::time_point(microseconds(core::monotonic_us()));
    bool make_new = true;
    if (!current_delay_) {
        current_delay_ = kCarryOnInitialDelay;
        deadline_.reset();
    } else if (deadline_ && asker_key == last_asker_) {
        make_new = false;
    }
    if (make_new) {
        nanoseconds delay = *current_delay_;
        current_delay_ = std::min<nanoseconds>(delay * 2, kCarryOnMaximumDelay);
        deadline_ = now + delay;
        last_asker_ = asker_key;
    }
    if (*deadline_ <= now) return std::nullopt;
    return duration_cast<nanoseconds>(*deadline_ - now);
}

void JobCache::reset_carry_on() {
    std::lock_guard lock(backoff_mutex_);
    current_delay_.reset();
    deadline_.reset();
}

bool network_seems_down(const core::NetworkGate& gate) {
    switch (gate.state()) {
        case core::GateState::Offline:
            return true;
        case core::GateState::Online:
            return false;
        default:
            return gate.offline_count() != 0;
    }
}

bool musicbrainz_endpoint_set() {
    const char* v = std::getenv("VZ_MUSICBRAINZ_URL");
    if (v == nullptr) return false;
    std::string_view s(v);
    return s.find_first_not_of(" \t\n\r\f\v") != std::string_view::npos;
}

std::string offline_key_text(std::string_view text) {
    if (text.starts_with(kOfflinePrefix)) return std::string(text);
    std::string out(kOfflinePrefix);
    out += text;
    return out;
}

store::StoreResult<std::vector<store::StageCounts>> StageCountCache::counts(
    const store::JobRow& job, bool bypass, store::Db& db) {
    bool settled = job.state != store::JobState::Queued && job.state != store::JobState::Running;
    if (!bypass && settled) {
        {
            std::lock_guard lock(mutex_);
            auto it = entries_.find(job.id);
            if (it != entries_.end() && it->second.state == job.state &&
                it->second.updated_at == job.updated_at) {
                return it->second.counts;
            }
        }
        auto read = store::load_job_stage_counts(db, job.id);
        if (!read) return read;
        std::lock_guard lock(mutex_);
        entries_[job.id] = Entry{job.updated_at, job.state, *read};
        return read;
    }
    {
        std::lock_guard lock(mutex_);
        entries_.erase(job.id);
    }
    return store::load_job_stage_counts(db, job.id);
}

void StageCountCache::keep_only(const std::vector<std::int64_t>& job_ids) {
    std::unordered_set<std::int64_t> keep(job_ids.begin(), job_ids.end());
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const auto& e) { return !keep.contains(e.first); });
}

std::size_t StageCountCache::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace vz::api
