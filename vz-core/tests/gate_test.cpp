#include "vz-core/gate.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "vz-core/clock.h"
#include "vz-core/tests/loopback_server.h"

namespace vz::core {
namespace {

using namespace std::chrono_literals;

TEST(NetworkGate, NewGateIsUnknownAndLetsRequestsThrough) {
    TestClock clock;
    NetworkGate gate;
    EXPECT_EQ(gate.state(), GateState::Unknown);
    EXPECT_TRUE(gate.may_try());
    EXPECT_FALSE(gate.is_holding_off());
    EXPECT_EQ(gate.offline_duration(), std::nullopt);
    EXPECT_EQ(gate.online_count(), 0u);
    EXPECT_EQ(gate.offline_count(), 0u);
    EXPECT_EQ(gate.state(), GateState::Unknown);
}

TEST(NetworkGate, OfflineHoldsOffUntilExactlyThirtySecondsThenOneProbe) {
    TestClock clock;
    NetworkGate gate;
    gate.mark_offline();
    EXPECT_EQ(gate.state(), GateState::Offline);
    EXPECT_TRUE(gate.is_holding_off());
    EXPECT_FALSE(gate.may_try());

    clock.advance_ms(29'999);
    EXPECT_TRUE(gate.is_holding_off());
    EXPECT_FALSE(gate.may_try());

    clock.advance_ms(1);  // 30 s exactly: no longer strictly below the hold-off
    EXPECT_FALSE(gate.is_holding_off());
    EXPECT_TRUE(gate.may_try());  // the probe, stamped now
    EXPECT_TRUE(gate.is_holding_off());
    EXPECT_FALSE(gate.may_try());  // an immediate second ask waits again

    clock.advance_ms(30'000);
    EXPECT_TRUE(gate.may_try());
}

TEST(NetworkGate, OnlyOneOfManyThreadsGetsTheProbe) {
    TestClock clock;
    NetworkGate gate;
    gate.mark_offline();
    clock.advance_ms(30'000);
    std::atomic<int> granted{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            if (gate.may_try()) granted.fetch_add(1);
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(granted.load(), 1);
}

TEST(NetworkGate, MarkOfflineTwiceCountsOnceKeepsFirstTimeAndCallsWatchersOnce) {
    TestClock clock;
    NetworkGate gate;
    int offline_calls = 0;
    gate.add_offline_watcher([&] {
        ++offline_calls;
        return true;
    });
    gate.mark_offline();
    clock.advance_ms(10'000);
    gate.mark_offline();
    EXPECT_EQ(gate.offline_count(), 1u);
    EXPECT_EQ(offline_calls, 1);
    // offline_since keeps the first time; last_try moved to the second call.
    EXPECT_EQ(gate.offline_duration(), std::chrono::microseconds(10'000'000));
    clock.advance_ms(29'999);
    EXPECT_TRUE(gate.is_holding_off());
}

TEST(NetworkGate, MarkOnlineCountsChangesOnly) {
    TestClock clock;
    NetworkGate gate;
    int online_calls = 0;
    gate.add_online_watcher([&] {
        ++online_calls;
        return true;
    });
    gate.mark_online();  // from Unknown
    EXPECT_EQ(gate.state(), GateState::Online);
    EXPECT_EQ(gate.online_count(), 1u);
    EXPECT_EQ(online_calls, 1);
    gate.mark_online();  // already Online
    EXPECT_EQ(gate.online_count(), 1u);
    EXPECT_EQ(online_calls, 1);

    gate.mark_offline();
    clock.advance_ms(5'000);
    gate.mark_online();
    EXPECT_EQ(gate.online_count(), 2u);
    EXPECT_EQ(gate.offline_count(), 1u);
    EXPECT_EQ(online_calls, 2);
    EXPECT_EQ(gate.offline_duration(), std::nullopt);  // none once online again
    EXPECT_FALSE(gate.is_holding_off());
    EXPECT_TRUE(gate.may_try());
}

TEST(NetworkGate, MarkOfflineUnlessClosesOnlyForNoNetwork) {
    TestClock clock;
    NetworkGate gate;
    gate.mark_online();
    gate.mark_offline_unless(RequestFailureClass::Unreachable);
    gate.mark_offline_unless(RequestFailureClass::Other);
    EXPECT_EQ(gate.state(), GateState::Online);
    EXPECT_EQ(gate.offline_count(), 0u);
    gate.mark_offline_unless(RequestFailureClass::NoNetwork);
    EXPECT_EQ(gate.state(), GateState::Offline);
    EXPECT_EQ(gate.offline_count(), 1u);
}

TEST(NetworkGate, WatcherReturningFalseIsCalledOnceThenRemoved) {
    TestClock clock;
    NetworkGate gate;
    int once = 0;
    int always = 0;
    gate.add_offline_watcher([&] {
        ++once;
        return false;
    });
    gate.add_offline_watcher([&] {
        ++always;
        return true;
    });
    for (int i = 0; i < 3; ++i) {
        gate.mark_offline();
        gate.mark_online();
    }
    EXPECT_EQ(once, 1);
    EXPECT_EQ(always, 3);
}

// A watcher that flips the gate back runs with no lock held: the nested
// change runs its own watchers and nothing deadlocks.
TEST(NetworkGate, WatcherMayFlipTheGateBackAndAddWatchers) {
    TestClock clock;
    NetworkGate gate;
    int online_calls = 0;
    int added_calls = 0;
    gate.add_online_watcher([&] {
        ++online_calls;
        return true;
    });
    gate.add_offline_watcher([&] {
        EXPECT_EQ(gate.state(), GateState::Offline);
        EXPECT_TRUE(gate.is_holding_off());
        gate.mark_online();
        gate.add_offline_watcher([&] {
            ++added_calls;
            return true;
        });
        return false;
    });
    gate.mark_offline();
    EXPECT_EQ(gate.state(), GateState::Online);
    EXPECT_EQ(online_calls, 1);
    EXPECT_EQ(added_calls, 0);  // added during the round: not called in it
    gate.mark_offline();
    EXPECT_EQ(added_calls, 1);  // and kept, though the first one was removed
    EXPECT_EQ(gate.state(), GateState::Offline);
}

// Many threads flip the gate while watchers read it and flip it back: no
// deadlock, and each change of state wakes its watchers exactly once.
TEST(NetworkGate, ConcurrentChangesCallWatchersOncePerChange) {
    NetworkGate gate;
    std::atomic<std::uint64_t> offline_calls{0};
    std::atomic<std::uint64_t> online_calls{0};
    // Each kind of watcher flips the gate the other way (not from inside a
    // flip, so the chain ends): with either list locked while its callbacks
    // ran, two threads would wait on each other's list.
    static thread_local int depth = 0;
    gate.add_offline_watcher([&] {
        offline_calls.fetch_add(1);
        (void)gate.is_holding_off();
        if (depth == 0) {
            ++depth;
            gate.mark_online();
            --depth;
        }
        return true;
    });
    gate.add_online_watcher([&] {
        online_calls.fetch_add(1);
        (void)gate.state();
        if (depth == 0) {
            ++depth;
            gate.mark_offline();
            --depth;
        }
        return true;
    });
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i) {
        threads.emplace_back([&gate, i] {
            for (int j = 0; j < 500; ++j) {
                if ((i + j) % 2 == 0) {
                    gate.mark_offline();
                } else {
                    gate.mark_online();
                }
                (void)gate.may_try();
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(offline_calls.load(), gate.offline_count());
    EXPECT_EQ(online_calls.load(), gate.online_count());
    EXPECT_GT(gate.offline_count(), 0u);
}

TEST(NetworkGate, WatchersAreCalledInOrder) {
    TestClock clock;
    NetworkGate gate;
    std::vector<int> order;
    for (int i = 0; i < 4; ++i) {
        gate.add_online_watcher([&order, i] {
            order.push_back(i);
            return i % 2 == 0;
        });
    }
    gate.mark_online();
    gate.mark_offline();
    gate.mark_online();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 0, 2}));
}

TEST(NetworkGate, ProcessGateIsOneGate) {
    auto a = network_gate();
    auto b = network_gate();
    EXPECT_EQ(a.get(), b.get());
    std::shared_ptr<NetworkGate> from_thread;
    std::thread([&] { from_thread = network_gate(); }).join();
    EXPECT_EQ(from_thread.get(), a.get());
}

HttpError timeout_in(TimeoutPhase phase) {
    HttpError e;
    e.kind = HttpErrorKind::Timeout;
    e.timeout_phase = phase;
    return e;
}

HttpError io_errno(int number) {
    HttpError e;
    e.kind = HttpErrorKind::Io;
    e.os_errno = number;
    return e;
}

HttpError io_kind(IoKind kind) {
    HttpError e;
    e.kind = HttpErrorKind::Io;
    e.io_kind = kind;
    return e;
}

HttpError of_kind(HttpErrorKind kind) {
    HttpError e;
    e.kind = kind;
    return e;
}

struct ClassCase {
    const char* name;
    HttpError error;
    RequestFailureClass cls;
    bool transient;
};

TEST(RequestFailure, ClassesAndTransience) {
    using C = RequestFailureClass;
    using K = HttpErrorKind;
    const std::vector<ClassCase> cases = {
        {"host not found", of_kind(K::HostNotFound), C::NoNetwork, false},
        {"resolve time-out", timeout_in(TimeoutPhase::Resolve), C::NoNetwork, false},
        {"connect time-out", timeout_in(TimeoutPhase::Connect), C::Unreachable, false},
        {"global time-out", timeout_in(TimeoutPhase::Global), C::Unreachable, false},
        {"head time-out", timeout_in(TimeoutPhase::ResponseHead), C::Unreachable, false},
        {"body time-out", timeout_in(TimeoutPhase::Body), C::Unreachable, false},
        {"connection failed", of_kind(K::ConnectionFailed), C::Unreachable, true},
        {"protocol", of_kind(K::Protocol), C::Unreachable, true},
        {"tls", of_kind(K::Tls), C::Unreachable, true},
        {"proxy connect", of_kind(K::ProxyConnect), C::Unreachable, true},
        {"tls required", of_kind(K::TlsRequired), C::Unreachable, true},
        {"EADDRNOTAVAIL", io_errno(99), C::NoNetwork, false},
        {"ENETDOWN", io_errno(100), C::NoNetwork, false},
        {"ENETUNREACH", io_errno(101), C::NoNetwork, false},
        {"EHOSTUNREACH", io_errno(113), C::NoNetwork, false},
        {"EINVAL", io_errno(22), C::Other, false},
        {"ECONNREFUSED", io_errno(111), C::Unreachable, true},
        {"ECONNRESET", io_errno(104), C::Unreachable, true},
        {"ETIMEDOUT as io", io_errno(110), C::Unreachable, true},
        {"kind host unreachable", io_kind(IoKind::HostUnreachable), C::NoNetwork, false},
        {"kind network unreachable", io_kind(IoKind::NetworkUnreachable), C::NoNetwork, false},
        {"kind addr not available", io_kind(IoKind::AddrNotAvailable), C::NoNetwork, false},
        {"kind network down", io_kind(IoKind::NetworkDown), C::NoNetwork, false},
        {"kind invalid input", io_kind(IoKind::InvalidInput), C::Other, false},
        {"kind invalid data", io_kind(IoKind::InvalidData), C::Other, false},
        {"kind other", io_kind(IoKind::Other), C::Unreachable, true},
        {"status", of_kind(K::Status), C::Other, false},
        {"bad address", of_kind(K::BadAddress), C::Other, false},
        {"https required", of_kind(K::HttpsRequired), C::Other, false},
        {"redirect failed", of_kind(K::RedirectFailed), C::Other, false},
        {"redirect refused", of_kind(K::RedirectRefused), C::Other, false},
        {"too many redirects", of_kind(K::TooManyRedirects), C::Other, false},
        {"body too large", of_kind(K::BodyTooLarge), C::Other, false},
        {"head too large", of_kind(K::HeadTooLarge), C::Other, false},
        {"decompression", of_kind(K::Decompression), C::Other, false},
        {"stopped", of_kind(K::Stopped), C::Other, false},
        {"other", of_kind(K::Other), C::Other, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(classify_request_failure(c.error), c.cls) << c.name;
        EXPECT_EQ(is_transient_request_failure(c.error), c.transient) << c.name;
    }
}

TEST(MessageMarkers, Recognition) {
    EXPECT_TRUE(is_offline_message("offline: x"));
    EXPECT_TRUE(is_offline_message("offline: "));
    EXPECT_FALSE(is_offline_message("offline:"));  // 8 bytes, no space
    EXPECT_FALSE(is_offline_message("Offline: x"));
    EXPECT_FALSE(is_offline_message("asked again later: x"));
    EXPECT_TRUE(is_network_refusal("asked again later: x"));
    EXPECT_TRUE(is_network_refusal("offline: x"));
    EXPECT_FALSE(is_network_refusal("asked again later:"));
    EXPECT_FALSE(is_network_refusal("timed out"));
    EXPECT_EQ(kOfflineMarker.size(), 9u);
    EXPECT_EQ(kAskedAgainLaterMarker.size(), 19u);
}

TEST(MessageMarkers, MarkersPutInFrontOnlyOnce) {
    const std::pair<const char*, const char*> offline[] = {
        {"x", "offline: x"},
        {"offline: x", "offline: x"},
        {"asked again later: x", "offline: asked again later: x"},
        {"offline:x", "offline: offline:x"},
        {"", "offline: "},
    };
    for (const auto& [text, want] : offline) EXPECT_EQ(with_offline_marker(text), want) << text;
    const std::pair<const char*, const char*> later[] = {
        {"x", "asked again later: x"},
        {"offline: x", "offline: x"},
        {"asked again later: x", "asked again later: x"},
        {"asked again later:x", "asked again later: asked again later:x"},
    };
    for (const auto& [text, want] : later) {
        EXPECT_EQ(with_asked_again_later_marker(text), want) << text;
    }
}

TEST(MessageMarkers, AddMessageContextKeepsTheMarkerFirst) {
    struct Case {
        const char* context;
        const char* text;
        const char* want;
    };
    const Case cases[] = {
        {"covers", "offline: no network", "offline: covers: no network"},
        {"covers", "timed out", "covers: timed out"},
        {"a", "asked again later: b", "asked again later: a: b"},
        {"offline: a", "offline: b", "offline: a: b"},
        {"offline: a", "asked again later: b", "offline: a: b"},
        {"asked again later: a", "asked again later: b", "asked again later: a: b"},
        {"asked again later: a", "offline: b", "offline: asked again later: a: b"},
        {"a", "offline:", "a: offline:"},
        {"a", "asked again later:", "a: asked again later:"},
        {"", "offline: b", "offline: : b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(add_message_context(c.context, c.text), c.want) << c.context << " | " << c.text;
    }
}

// ---- one request to an outside service ----

using testing::LoopbackResponse;
using testing::LoopbackServer;

// What the rules' hooks saw.
struct Seen {
    int turns = 0;
    std::vector<int> answers;
};

ServiceRequestRules rules_for(NetworkGate* gate, Seen& seen) {
    ServiceRequestRules rules;
    rules.network = gate;
    rules.before_each_send = [&seen] { ++seen.turns; };
    rules.on_answer = [&seen](const HttpResponse& answer) {
        seen.answers.push_back(answer.status);
    };
    rules.asks_again_later = [](int status) { return status == 429 || status == 503; };
    rules.max_sends = 4;
    rules.first_backoff = std::chrono::milliseconds(2'000);
    return rules;
}

HttpAgent agent_for(const LoopbackServer& server, std::uint64_t body_limit = 100) {
    return build_service_agent("vinzel-test/1", server.url(), body_limit);
}

TEST(ServiceRequest, AskedAgainAnswersAreRepeatedAfterDoublingWaits) {
    TestClock clock;
    LoopbackServer server;
    server.script({LoopbackResponse::text(503), LoopbackResponse::text(429),
                   LoopbackResponse::text(200, "done")});
    NetworkGate gate;
    Seen seen;
    const std::int64_t start = monotonic_us();
    auto answer =
        send_to_service(agent_for(server), {.url = server.url("/a")}, rules_for(&gate, seen));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "done");
    EXPECT_EQ(seen.turns, 3);
    EXPECT_EQ(seen.answers, (std::vector<int>{503, 429, 200}));
    EXPECT_EQ(monotonic_us() - start, 6'000'000);  // 2 s, then 4 s
    EXPECT_EQ(gate.state(), GateState::Online);

    // When the sendings run out the last answer comes back as it is.
    server.script({LoopbackResponse::text(503, "busy")});
    seen = {};
    const std::int64_t again = monotonic_us();
    answer = send_to_service(agent_for(server), {.url = server.url("/a")}, rules_for(&gate, seen));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 503);
    EXPECT_EQ(seen.turns, 4);
    EXPECT_EQ(server.request_count(), 3u + 4u);
    EXPECT_EQ(monotonic_us() - again, 14'000'000);  // 2 + 4 + 8 s

    // Other statuses are answers at once.
    server.script({LoopbackResponse::text(404)});
    seen = {};
    answer = send_to_service(agent_for(server), {.url = server.url("/a")}, rules_for(&gate, seen));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 404);
    EXPECT_EQ(seen.turns, 1);
}

TEST(ServiceRequest, NothingIsSentWhileTheGateRefuses) {
    TestClock clock;
    LoopbackServer server;
    server.script({LoopbackResponse::text(200, "up")});
    NetworkGate gate;
    gate.mark_offline();
    Seen seen;
    auto held =
        send_to_service(agent_for(server), {.url = server.url("/")}, rules_for(&gate, seen));
    ASSERT_FALSE(held);
    EXPECT_EQ(held.error().kind, ServiceFailureKind::NotAsked);
    EXPECT_FALSE(held.error().error);
    EXPECT_EQ(seen.turns, 0);

    // Another caller takes the one probe while this one waits its turn.
    clock.advance_ms(30'000);
    ServiceRequestRules rules = rules_for(&gate, seen);
    rules.before_each_send = [&] {
        ++seen.turns;
        EXPECT_TRUE(gate.may_try());
    };
    auto beaten = send_to_service(agent_for(server), {.url = server.url("/")}, rules);
    ASSERT_FALSE(beaten);
    EXPECT_EQ(beaten.error().kind, ServiceFailureKind::NotAsked);
    EXPECT_EQ(seen.turns, 1);
    EXPECT_EQ(server.request_count(), 0u);

    // The probe of the next period goes out, and its answer opens the gate.
    clock.advance_ms(30'000);
    auto probe =
        send_to_service(agent_for(server), {.url = server.url("/")}, rules_for(&gate, seen));
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->body, "up");
    EXPECT_EQ(gate.state(), GateState::Online);
}

TEST(ServiceRequest, FailuresWithoutAnAnswer) {
    // A hang-up is transient: repeated once at once.
    LoopbackServer server;
    server.script({LoopbackResponse::no_answer(), LoopbackResponse::text(200, "second")});
    NetworkGate gate;
    Seen seen;
    auto repeated =
        send_to_service(agent_for(server), {.url = server.url("/")}, rules_for(&gate, seen));
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->body, "second");
    EXPECT_EQ(seen.turns, 2);

    // Refused twice: one repeat only, and an unreachable service leaves the
    // gate as it was.
    seen = {};
    const std::string closed = fmt::format("http://127.0.0.1:{}/", LoopbackServer::closed_port());
    auto refused = send_to_service(build_service_agent("vinzel-test/1", closed, 100),
                                   {.url = closed}, rules_for(&gate, seen));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ServiceFailureKind::NoAnswer);
    ASSERT_TRUE(refused.error().error);
    EXPECT_EQ(refused.error().error->os_errno, ECONNREFUSED);
    EXPECT_EQ(seen.turns, 2);
    EXPECT_EQ(gate.state(), GateState::Online);

    // No network closes the gate, without a repeat.
    seen = {};
    auto nowhere = send_to_service(build_service_agent("vinzel-test/1", "http://x.invalid", 100),
                                   {.url = "http://vinzel-test.invalid/"}, rules_for(&gate, seen));
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error().kind, ServiceFailureKind::NoAnswer);
    EXPECT_EQ(seen.turns, 1);
    EXPECT_EQ(gate.state(), GateState::Offline);
}

TEST(ServiceRequest, AnAnswerTooLargeToReadStillOpensTheGate) {
    TestClock clock;
    LoopbackServer server;
    server.script({LoopbackResponse::text(200, std::string(101, 'x'))});
    NetworkGate gate;
    gate.mark_offline();
    clock.advance_ms(30'000);
    Seen seen;
    auto unread =
        send_to_service(agent_for(server, 100), {.url = server.url("/")}, rules_for(&gate, seen));
    ASSERT_FALSE(unread);
    EXPECT_EQ(unread.error().kind, ServiceFailureKind::AnswerUnread);
    ASSERT_TRUE(unread.error().error);
    EXPECT_EQ(unread.error().error->kind, HttpErrorKind::BodyTooLarge);
    EXPECT_TRUE(answer_came(*unread.error().error));
    EXPECT_TRUE(seen.answers.empty());
    EXPECT_EQ(seen.turns, 1);
    EXPECT_EQ(gate.state(), GateState::Online);
}

TEST(OfflineNote, ThirdOfflineTextInARowIsKeptAndNeverReplaced) {
    TestClock clock;
    auto gate = std::make_shared<NetworkGate>();
    OfflineNote note(gate);
    note.note("offline: one");
    note.note("offline: two");
    EXPECT_EQ(note.kept_text(), std::nullopt);
    EXPECT_EQ(note.streak(), 2u);
    note.note("offline: three");
    EXPECT_EQ(note.kept_text(), "offline: three");
    note.note("offline: four");
    EXPECT_EQ(note.kept_text(), "offline: three");
}

TEST(OfflineNote, SuccessOrOtherTextStartsTheCountAgain) {
    TestClock clock;
    auto gate = std::make_shared<NetworkGate>();
    OfflineNote note(gate);
    const std::vector<std::optional<std::string_view>> breaks = {
        std::nullopt, "HTTP 500", "offline:", "asked again later: x"};
    for (const auto& breaker : breaks) {
        note.note("offline: a");
        note.note("offline: b");
        note.note(breaker);
        EXPECT_EQ(note.streak(), 0u);
    }
    note.note("offline: c");
    note.note("offline: d");
    EXPECT_EQ(note.kept_text(), std::nullopt);
}

TEST(OfflineNote, KeepsTheFirstOfflineTextWhileTheGateHoldsOff) {
    TestClock clock;
    auto gate = std::make_shared<NetworkGate>();
    gate->mark_offline();
    OfflineNote note(gate);
    note.note("offline: first");
    EXPECT_EQ(note.kept_text(), "offline: first");

    // Once the hold-off has passed, one or two in a row are not enough again.
    clock.advance_ms(30'000);
    OfflineNote later(gate);
    later.note("offline: x");
    EXPECT_EQ(later.kept_text(), std::nullopt);
}

TEST(RetryDelay, DoublesUpToTheCapAndResets) {
    RetryDelay delay(30s, 300s);
    std::vector<std::int64_t> seen;
    for (int i = 0; i < 6; ++i) seen.push_back(delay.next_delay().count() / 1000);
    EXPECT_EQ(seen, (std::vector<std::int64_t>{30, 60, 120, 240, 300, 300}));
    delay.current = delay.first;
    EXPECT_EQ(delay.next_delay(), 30s);
}

}  // namespace
}  // namespace vz::core
