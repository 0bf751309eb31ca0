#pragma once
// The network gate: the process-wide record of whether the network can be
// reached, and the words by which the rest of the program recognises a
// request that was never made.
//
// While the network is known to be down the gate refuses requests at once
// instead of letting each client wait for its own time-outs, and lets one
// probe through every 30 seconds; the first answer from anywhere opens it
// again. Every online client follows this protocol:
//
//  1. Before a request: if `is_holding_off()`, do not send; fail with a text
//     that begins with "offline: " (kOfflineMarker).
//  2. If `may_try()` is false, do not send; fail with an "offline: " text.
//  3. Send. When any HTTP answer comes back (whatever its status, including an
//     `HttpError` of kind Status), call `mark_online()`.
//  4. When the request fails without an answer, `classify_request_failure`;
//     call `mark_offline_unless(class)` (only NoNetwork closes the gate) and
//     build the client's failure text (with the "offline: " marker for
//     NoNetwork and Unreachable, as the client's own rules say).
//  5. A client that the service told to wait fails without a request with a
//     text that begins with "asked again later: " (kAskedAgainLaterMarker).
//
// Callers elsewhere test texts with `is_offline_message` / `is_network_refusal`
// and put their context in front with `add_message_context`, which keeps a
// marker first. All time points are monotonic readings of vz-core/clock.h, so
// tests move them with a TestClock.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vz-core/http_agent.h"

namespace vz::core {

// The space after the colon belongs to the marker.
inline constexpr std::string_view kOfflineMarker = "offline: ";
inline constexpr std::string_view kAskedAgainLaterMarker = "asked again later: ";

enum class GateState : std::uint8_t { Unknown = 0, Online = 1, Offline = 2 };

enum class RequestFailureClass : std::uint8_t {
    NoNetwork = 0,    // the machine has no usable network
    Unreachable = 1,  // the network works but the service could not be reached or talked to
    Other = 2,        // the service answered, or the request itself was at fault
};

class NetworkGate {
  public:
    // A watcher is called after a change of its kind, on the thread that made
    // the change, with no lock of the gate held (so it may call the gate, even
    // flip it back). Return true to stay registered, false to be removed.
    using Watcher = std::function<bool()>;

    static constexpr std::chrono::milliseconds kHoldOff{30'000};

    // A new gate: Unknown, no time points, counts 0, no watchers. The program
    // uses the one from `network_gate()`; tests make their own.
    NetworkGate() = default;
    NetworkGate(const NetworkGate&) = delete;
    NetworkGate& operator=(const NetworkGate&) = delete;

    GateState state() const;
    // Unknown/Online: true. Offline: false while the last try is less than
    // 30 s old; otherwise stamps now as the last try and gives true (one probe
    // per 30 s, to whichever thread asks first).
    bool may_try();
    // Offline, a last try stamped and less than 30 s since it. Changes nothing.
    bool is_holding_off() const;
    // A request got an answer.
    void mark_online();
    // A request found no network.
    void mark_offline();
    // `mark_offline()` for NoNetwork; nothing for the other classes.
    void mark_offline_unless(RequestFailureClass failure_class);
    // Time since the present offline period began; none unless Offline.
    std::optional<std::chrono::microseconds> offline_duration() const;
    std::uint64_t offline_count() const;
    std::uint64_t online_count() const;

    void add_online_watcher(Watcher watcher);
    void add_offline_watcher(Watcher watcher);

  private:
    struct WatcherList {
        std::mutex lock;
        std::vector<std::pair<std::uint64_t, std::shared_ptr<Watcher>>> entries;
        std::uint64_t next_id = 0;
    };
    static void add_watcher(WatcherList& list, Watcher watcher);
    static void call_watchers(WatcherList& list);

    mutable std::mutex state_lock_;
    GateState state_ = GateState::Unknown;
    std::optional<std::int64_t> last_try_us_;
    std::optional<std::int64_t> offline_since_us_;
    std::uint64_t online_count_ = 0;
    std::uint64_t offline_count_ = 0;

    WatcherList online_watchers_;
    WatcherList offline_watchers_;
};

// The process-wide gate, made on first use (thread-safe) and never freed.
std::shared_ptr<NetworkGate> network_gate();

// Sorts a request that got no usable answer into one of three classes.
RequestFailureClass classify_request_failure(const HttpError& error);

// Unreachable and not a time-out of any phase (a refused or reset connection,
// a protocol or TLS failure, a failed CONNECT): worth one quick repeat.
bool is_transient_request_failure(const HttpError& error);

// At least 9 bytes and begins with "offline: ".
bool is_offline_message(std::string_view text);
// Begins with "offline: " or "asked again later: ".
bool is_network_refusal(std::string_view text);

// "offline: " in front of the text, unless it begins with it already.
std::string with_offline_marker(std::string_view text);
// "asked again later: " in front of the text, unless it begins with that or
// with "offline: " already.
std::string with_asked_again_later_marker(std::string_view text);

// "{context}: {text}", keeping a marker first: ("covers", "offline: no network")
// gives "offline: covers: no network"; ("a", "asked again later: b") gives
// "asked again later: a: b"; never two markers in front.
std::string add_message_context(std::string_view context, std::string_view text);

// One job run's judge of whether it is offline: a run passes every item's
// failure text (none for a success). One or two "offline: " texts in a row
// while the gate is not holding off may be a passing failure; the third in a
// row, or any while the gate holds off, is kept (the first kept text stays).
// Once `kept_text` holds a text the run stops requesting and reports it.
class OfflineNote {
  public:
    OfflineNote();  // uses network_gate()
    explicit OfflineNote(std::shared_ptr<NetworkGate> gate);

    void note(std::optional<std::string_view> failure_text);

    const std::optional<std::string>& kept_text() const { return kept_text_; }
    std::uint32_t streak() const { return streak_; }

  private:
    std::optional<std::string> kept_text_;
    std::shared_ptr<NetworkGate> gate_;
    std::uint32_t streak_ = 0;
};

// ---- One request to an outside service, by the protocol above ----

// An answer did come, though it could not be used: a status refused as an
// error, or a body too large or of a coding that could not be undone.
bool answer_came(const HttpError& error);

struct ServiceRequestRules {
    // The gate the request passes; none for a service asked outside it (a
    // mirror on the local network).
    NetworkGate* network = nullptr;
    // Called before each sending, e.g. to wait for a turn at a request gate.
    std::function<void()> before_each_send{};
    // Called with every answer, also those that are repeated.
    std::function<void(const HttpResponse&)> on_answer{};
    // The statuses by which the service asks to be asked again later; none
    // when unset.
    std::function<bool(int status)> asks_again_later{};
    // Sendings in all, the quick repeat of a transient failure included.
    int max_sends = 1;
    // The wait before the first repeat after an asked-again answer; it
    // doubles for each further one.
    std::chrono::milliseconds first_backoff{0};
};

enum class ServiceFailureKind : std::uint8_t {
    NotAsked,      // the gate held off or let no probe through: nothing was sent
    NoAnswer,      // no HTTP answer came; the gate was told the failure's class
    AnswerUnread,  // an answer came, so the gate was marked online, but it could not be read
};

struct ServiceFailure {
    ServiceFailureKind kind = ServiceFailureKind::NotAsked;
    std::optional<HttpError> error;  // none for NotAsked
};

// Sends the request by the protocol above: refuses at once while the gate
// holds off; before each sending calls `before_each_send`, then asks the
// gate's `may_try`; repeats a transient failure of the first sending at once;
// marks the gate online on any answer and tells it the class of a failure
// without one; repeats the answers the service asks to be asked again for,
// within `max_sends`, after waits on the one clock. The answer is the last
// one: when `asks_again_later` holds for its status, the sendings ran out.
std::expected<HttpResponse, ServiceFailure> send_to_service(const HttpAgent& agent,
                                                            const HttpRequest& request,
                                                            const ServiceRequestRules& rules);

// A doubling wait: 30 s, 60 s, 120 s, 240 s, 300 s, 300 s, ... for first 30 s
// and cap 300 s. Reset by setting `current` back to `first`.
struct RetryDelay {
    std::chrono::milliseconds first;
    std::chrono::milliseconds cap;
    std::chrono::milliseconds current;

    RetryDelay(std::chrono::milliseconds first_delay, std::chrono::milliseconds cap_delay)
        : first(first_delay), cap(cap_delay), current(first_delay) {}

    // Gives `current`, then sets it to min(2 × current, cap).
    std::chrono::milliseconds next_delay();
};

}  // namespace vz::core
