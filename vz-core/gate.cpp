#include "vz-core/gate.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "vz-core/clock.h"

namespace vz::core {

namespace {

constexpr std::int64_t kHoldOffUs =
    std::chrono::duration_cast<std::chrono::microseconds>(NetworkGate::kHoldOff).count();

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

}  // namespace

GateState NetworkGate::state() const {
    std::lock_guard guard(state_lock_);
    return state_;
}

bool NetworkGate::may_try() {
    std::lock_guard guard(state_lock_);
    if (state_ != GateState::Offline) return true;
    std::int64_t now = monotonic_us();
    if (last_try_us_ && now - *last_try_us_ < kHoldOffUs) return false;
    last_try_us_ = now;
    return true;
}

bool NetworkGate::is_holding_off() const {
    std::lock_guard guard(state_lock_);
    return state_ == GateState::Offline && last_try_us_ &&
           monotonic_us() - *last_try_us_ < kHoldOffUs;
}

void NetworkGate::mark_online() {
    {
        std::lock_guard guard(state_lock_);
        last_try_us_.reset();
        if (state_ == GateState::Online) return;
        ++online_count_;
        state_ = GateState::Online;
    }
    call_watchers(online_watchers_);
}

void NetworkGate::mark_offline() {
    bool changed = false;
    {
        std::lock_guard guard(state_lock_);
        std::int64_t now = monotonic_us();
        if (state_ != GateState::Offline) {
            ++offline_count_;
            offline_since_us_ = now;
            changed = true;
        }
        state_ = GateState::Offline;
        last_try_us_ = now;
    }
    if (changed) call_watchers(offline_watchers_);
}

void NetworkGate::mark_offline_unless(RequestFailureClass failure_class) {
    if (failure_class == RequestFailureClass::NoNetwork) mark_offline();
}

std::optional<std::chrono::microseconds> NetworkGate::offline_duration() const {
    std::lock_guard guard(state_lock_);
    if (state_ != GateState::Offline || !offline_since_us_) return std::nullopt;
    return std::chrono::microseconds(
        std::max<std::int64_t>(0, monotonic_us() - *offline_since_us_));
}

std::uint64_t NetworkGate::offline_count() const {
    std::lock_guard guard(state_lock_);
    return offline_count_;
}

std::uint64_t NetworkGate::online_count() const {
    std::lock_guard guard(state_lock_);
    return online_count_;
}

void NetworkGate::add_online_watcher(Watcher watcher) {
    add_watcher(online_watchers_, std::move(watcher));
}

void NetworkGate::add_offline_watcher(Watcher watcher) {
    add_watcher(offline_watchers_, std::move(watcher));
}

void NetworkGate::add_watcher(WatcherList& list, Watcher watcher) {
    std::lock_guard guard(list.lock);
    list.entries.emplace_back(list.next_id++, std::make_shared<Watcher>(std::move(watcher)));
}

// The list is copied under its lock and the callbacks run outside every lock,
// so a watcher may add watchers or change the gate (whose watchers then run on
// this thread, again unlocked) without deadlocking. Those that said false are
// then removed by id; watchers added meanwhile stay.
void NetworkGate::call_watchers(WatcherList& list) {
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Watcher>>> snapshot;
    {
        std::lock_guard guard(list.lock);
        snapshot = list.entries;
    }
    std::vector<std::uint64_t> done;
    for (auto& [id, watcher] : snapshot) {
        if (!(*watcher)()) done.push_back(id);
    }
    if (done.empty()) return;
    std::lock_guard guard(list.lock);
    std::erase_if(list.entries, [&](const auto& entry) {
        return std::find(done.begin(), done.end(), entry.first) != done.end();
    });
}

std::shared_ptr<NetworkGate> network_gate() {
    // Made once, never freed: clients on other threads may outlive statics.
    static auto* const gate = new std::shared_ptr<NetworkGate>(std::make_shared<NetworkGate>());
    return *gate;
}

RequestFailureClass classify_request_failure(const HttpError& error) {
    using K = HttpErrorKind;
    switch (error.kind) {
        case K::HostNotFound:
            return RequestFailureClass::NoNetwork;
        case K::Timeout:
            return error.timeout_phase == TimeoutPhase::Resolve ? RequestFailureClass::NoNetwork
                                                                : RequestFailureClass::Unreachable;
        case K::ConnectionFailed:
        case K::Protocol:
        case K::Tls:
        case K::ProxyConnect:
        case K::TlsRequired:
            return RequestFailureClass::Unreachable;
        case K::Io:
            if (error.os_errno) {
                switch (*error.os_errno) {
                    case EADDRNOTAVAIL:
                    case ENETDOWN:
                    case ENETUNREACH:
                    case EHOSTUNREACH:
                        return RequestFailureClass::NoNetwork;
                    case EINVAL:
                        return RequestFailureClass::Other;
                    default:
                        return RequestFailureClass::Unreachable;
                }
            }
            switch (error.io_kind) {
                case IoKind::HostUnreachable:
                case IoKind::NetworkUnreachable:
                case IoKind::AddrNotAvailable:
                case IoKind::NetworkDown:
                    return RequestFailureClass::NoNetwork;
                case IoKind::InvalidInput:
                case IoKind::InvalidData:
                    return RequestFailureClass::Other;
                case IoKind::Other:
                    return RequestFailureClass::Unreachable;
            }
            return RequestFailureClass::Unreachable;
        case K::Status:
        case K::BadAddress:
        case K::HttpsRequired:
        case K::RedirectFailed:
        case K::RedirectRefused:
        case K::TooManyRedirects:
        case K::BodyTooLarge:
        case K::HeadTooLarge:
        case K::Decompression:
        case K::Stopped:
        case K::Other:
            return RequestFailureClass::Other;
    }
    return RequestFailureClass::Other;
}

bool is_transient_request_failure(const HttpError& error) {
    return error.kind != HttpErrorKind::Timeout &&
           classify_request_failure(error) == RequestFailureClass::Unreachable;
}

bool is_offline_message(std::string_view text) {
    return starts_with(text, kOfflineMarker);
}

std::string with_offline_marker(std::string_view text) {
    if (is_offline_message(text)) return std::string(text);
    return std::string(kOfflineMarker).append(text);
}

std::string with_asked_again_later_marker(std::string_view text) {
    if (is_network_refusal(text)) return std::string(text);
    return std::string(kAskedAgainLaterMarker).append(text);
}

bool is_network_refusal(std::string_view text) {
    return starts_with(text, kOfflineMarker) || starts_with(text, kAskedAgainLaterMarker);
}

std::string add_message_context(std::string_view context, std::string_view text) {
    auto join = [&](std::string_view rest) {
        std::string inner;
        inner.reserve(context.size() + 2 + rest.size());
        inner.append(context).append(": ").append(rest);
        return inner;
    };
    if (starts_with(text, kOfflineMarker)) {
        std::string inner = join(text.substr(kOfflineMarker.size()));
        if (starts_with(inner, kOfflineMarker)) return inner;
        return std::string(kOfflineMarker) + inner;
    }
    if (starts_with(text, kAskedAgainLaterMarker)) {
        std::string inner = join(text.substr(kAskedAgainLaterMarker.size()));
        if (is_network_refusal(inner)) return inner;
        return std::string(kAskedAgainLaterMarker) + inner;
    }
    return join(text);
}

OfflineNote::OfflineNote() : OfflineNote(network_gate()) {}

OfflineNote::OfflineNote(std::shared_ptr<NetworkGate> gate) : gate_(std::move(gate)) {}

void OfflineNote::note(std::optional<std::string_view> failure_text) {
    if (!failure_text || !is_offline_message(*failure_text)) {
        streak_ = 0;
        return;
    }
    if (streak_ < UINT32_MAX) ++streak_;
    if (streak_ <= 2 && !gate_->is_holding_off()) return;
    if (!kept_text_) kept_text_ = std::string(*failure_text);
}

std::chrono::milliseconds RetryDelay::next_delay() {
    auto given = current;
    current = std::min(current * 2, cap);
    return given;
}

bool answer_came(const HttpError& error) {
    return error.kind == HttpErrorKind::Status || error.kind == HttpErrorKind::BodyTooLarge ||
           error.kind == HttpErrorKind::Decompression;
}

std::expected<HttpResponse, ServiceFailure> send_to_service(const HttpAgent& agent,
                                                            const HttpRequest& request,
                                                            const ServiceRequestRules& rules) {
    NetworkGate* network = rules.network;
    if (network && network->is_holding_off()) return std::unexpected(ServiceFailure{});
    std::chrono::milliseconds backoff = rules.first_backoff;
    for (int sent = 0;; ++sent) {
        if (rules.before_each_send) rules.before_each_send();
        if (network && !network->may_try()) return std::unexpected(ServiceFailure{});
        HttpResult answer = agent.send(request);
        if (!answer) {
            HttpError& error = answer.error();
            if (answer_came(error)) {
                if (network) network->mark_online();
                return std::unexpected(
                    ServiceFailure{ServiceFailureKind::AnswerUnread, std::move(error)});
            }
            if (sent == 0 && is_transient_request_failure(error)) continue;
            if (network) network->mark_offline_unless(classify_request_failure(error));
            return std::unexpected(ServiceFailure{ServiceFailureKind::NoAnswer, std::move(error)});
        }
        if (network) network->mark_online();
        if (rules.on_answer) rules.on_answer(*answer);
        const bool again = rules.asks_again_later && rules.asks_again_later(answer->status);
        if (!again || sent + 1 >= rules.max_sends) return std::move(*answer);
        sleep_ms(backoff.count());
        backoff *= 2;
    }
}

}  // namespace vz::core
