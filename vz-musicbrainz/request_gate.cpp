#include "vz-musicbrainz/request_gate.h"

#include <algorithm>
#include <map>

#include "vz-core/clock.h"

namespace vz::musicbrainz {
namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<RequestGate>, std::less<>> gates;
};

Registry& registry() {
    static Registry* r = new Registry();  // lives for the whole process
    return *r;
}

}  // namespace

std::string_view priority_label(Priority priority) {
    switch (priority) {
        case Priority::interactive:
            return "interactive";
        case Priority::ahead:
            return "ahead";
        case Priority::background:
            return "background";
    }
    return "background";
}

std::shared_ptr<RequestGate> gate_for_service(std::string_view key,
                                              std::chrono::nanoseconds spacing, std::size_t limit) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (auto it = r.gates.find(key); it != r.gates.end()) return it->second;
    auto gate = std::make_shared<RequestGate>(spacing, limit);
    r.gates.emplace(std::string(key), gate);
    return gate;
}

RequestGate::RequestGate(std::chrono::nanoseconds spacing, std::size_t limit)
    : spacing_(spacing < std::chrono::nanoseconds::zero() ? std::chrono::nanoseconds::zero()
                                                          : spacing),
      limit_(limit == 0 ? 1 : limit) {}

std::size_t RequestGate::out() const {
    std::lock_guard lock(mutex_);
    return out_;
}

void RequestGate::release_one() {
    {
        std::lock_guard lock(mutex_);
        if (out_ > 0) --out_;
    }
    wake_.notify_all();
}

GatePass gate_wait(const std::shared_ptr<RequestGate>& gate, Priority priority) {
    const std::int64_t start_us = core::monotonic_us();
    RequestGate& g = *gate;
    std::unique_lock lock(g.mutex_);
    const std::uint64_t ticket = g.next_ticket_++;
    g.waiting_.push_back({priority, ticket});
    g.wake_.notify_all();

    auto is_head = [&] {
        // The first entry with the lowest class; tickets rise with arrival, so
        // the first minimum in list order is also the earliest.
        auto head =
            std::min_element(g.waiting_.begin(), g.waiting_.end(),
                             [](const RequestGate::Waiter& a, const RequestGate::Waiter& b) {
                                 if (a.priority != b.priority) return a.priority < b.priority;
                                 return a.ticket < b.ticket;
                             });
        return head != g.waiting_.end() && head->ticket == ticket;
    };

    for (;;) {
        if (!is_head() || g.out_ >= g.limit_) {
            g.wake_.wait(lock);
            continue;
        }
        if (!g.last_pass_us_) break;
        // A clock that reads earlier than the last pass counts as no time elapsed,
        // so nobody ever waits longer than the spacing.
        const std::int64_t elapsed_ns =
            std::max<std::int64_t>(0, core::monotonic_us() - *g.last_pass_us_) * 1000;
        const std::int64_t remaining_ns = g.spacing_.count() - elapsed_ns;
        if (remaining_ns <= 0) break;
        // Sleep out the rest of the spacing through the one clock, without the
        // lock. On waking everything is worked out again: the deadline only moves
        // later, so nobody passes early, and an overtaken waiter then sleeps on
        // the condition variable until it is the head again.
        lock.unlock();
        core::sleep_ms((remaining_ns + 999'999) / 1'000'000);
        lock.lock();
    }

    auto mine = std::find_if(g.waiting_.begin(), g.waiting_.end(),
                             [&](const RequestGate::Waiter& w) { return w.ticket == ticket; });
    g.waiting_.erase(mine);
    ++g.out_;
    const std::int64_t now_us = core::monotonic_us();
    g.last_pass_us_ = now_us;
    lock.unlock();
    g.wake_.notify_all();
    return GatePass(gate, std::chrono::microseconds(std::max<std::int64_t>(0, now_us - start_us)));
}

WaitingCounts gate_waiting_counts(const RequestGate& gate) {
    std::lock_guard lock(gate.mutex_);
    WaitingCounts counts;
    for (const auto& w : gate.waiting_) {
        if (w.priority == Priority::interactive)
            ++counts.interactive;
        else
            ++counts.others;
    }
    return counts;
}

GatePass::GatePass(std::shared_ptr<RequestGate> gate, std::chrono::nanoseconds waited)
    : gate_(std::move(gate)), waited_(waited) {}

GatePass::GatePass(GatePass&& other) noexcept
    : gate_(std::move(other.gate_)), waited_(other.waited_) {
    other.gate_ = nullptr;
}

GatePass& GatePass::operator=(GatePass&& other) noexcept {
    if (this != &other) {
        release();
        gate_ = std::move(other.gate_);
        other.gate_ = nullptr;
        waited_ = other.waited_;
    }
    return *this;
}

GatePass::~GatePass() {
    release();
}

std::int64_t GatePass::waited_ms() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(waited_).count();
}

void GatePass::release() {
    if (!gate_) return;
    auto gate = std::move(gate_);
    gate_ = nullptr;
    gate->release_one();
}

GatePass gate_wait_logged(const std::shared_ptr<RequestGate>& gate, Priority priority,
                          const log::Target& log, std::string_view message, std::string_view url) {
    GatePass pass = gate_wait(gate, priority);
    const WaitingCounts counts = gate_waiting_counts(*gate);
    log.debug(message, {{"priority", priority_label(priority)},
                        {"waited_ms", pass.waited_ms()},
                        {"interactive", counts.interactive},
                        {"background", counts.others},
                        {"url", url}});
    return pass;
}

}  // namespace vz::musicbrainz
