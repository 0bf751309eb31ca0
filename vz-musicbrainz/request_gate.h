#pragma once
// The request gate of one outside service. Every client of that service waits
// here before each request: the gate spaces the let-throughs by the service's
// interval, can cap the passes out at once, and lets what a person waits for go
// before background work (interactive, then ahead, then background; arrival
// order within a class). Gates are process-wide, one per service key.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <vector>
#include "vz-log/log.h"

namespace vz::musicbrainz {

// The class in which a request waits; a lower value goes first.
enum class Priority : std::uint8_t {
    interactive = 0,
    ahead = 1,
    background = 2,
};

// "interactive", "ahead" or "background": the label the clients log.
std::string_view priority_label(Priority priority);

inline constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

class RequestGate;
class GatePass;

// Looks the key up in the process-wide registry; makes the gate on first use
// with this spacing and limit (0 counts as 1). Later calls get the same gate and
// their spacing and limit are ignored.
std::shared_ptr<RequestGate> gate_for_service(std::string_view key,
                                              std::chrono::nanoseconds spacing, std::size_t limit);

// Blocks until the gate lets this request through. Never fails, never times out.
GatePass gate_wait(const std::shared_ptr<RequestGate>& gate, Priority priority);

struct WaitingCounts {
    std::size_t interactive = 0;
    std::size_t others = 0;  // ahead and background together
};

// The requests still waiting: interactive ones, and all the others.
WaitingCounts gate_waiting_counts(const RequestGate& gate);

// gate_wait, then a debug event `message` on `log` with the class, the wait,
// the requests still waiting and the address.
GatePass gate_wait_logged(const std::shared_ptr<RequestGate>& gate, Priority priority,
                          const log::Target& log, std::string_view message, std::string_view url);

class RequestGate {
  public:
    // A gate outside the registry; clients use gate_for_service.
    RequestGate(std::chrono::nanoseconds spacing, std::size_t limit);
    RequestGate(const RequestGate&) = delete;
    RequestGate& operator=(const RequestGate&) = delete;

    std::chrono::nanoseconds spacing() const { return spacing_; }
    std::size_t limit() const { return limit_; }
    // Passes let through and not yet released.
    std::size_t out() const;

  private:
    friend GatePass gate_wait(const std::shared_ptr<RequestGate>&, Priority);
    friend WaitingCounts gate_waiting_counts(const RequestGate&);
    friend class GatePass;

    struct Waiter {
        Priority priority;
        std::uint64_t ticket;
    };

    void release_one();

    const std::chrono::nanoseconds spacing_;
    const std::size_t limit_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Waiter> waiting_;
    std::optional<std::int64_t> last_pass_us_;
    std::size_t out_ = 0;
    std::uint64_t next_ticket_ = 0;
};

// What a caller holds once let through. It gives its place back on release(),
// or when destroyed without one, so that every path releases exactly once.
class GatePass {
  public:
    GatePass(GatePass&& other) noexcept;
    GatePass& operator=(GatePass&& other) noexcept;
    GatePass(const GatePass&) = delete;
    GatePass& operator=(const GatePass&) = delete;
    ~GatePass();

    // From the start of the wait to the let-through.
    std::chrono::nanoseconds waited() const { return waited_; }
    // Whole milliseconds waited, rounded down.
    std::int64_t waited_ms() const;
    bool released() const { return gate_ == nullptr; }
    void release();

  private:
    friend GatePass gate_wait(const std::shared_ptr<RequestGate>&, Priority);
    GatePass(std::shared_ptr<RequestGate> gate, std::chrono::nanoseconds waited);

    std::shared_ptr<RequestGate> gate_;
    std::chrono::nanoseconds waited_{0};
};

}  // namespace vz::musicbrainz
