#include "vz-musicbrainz/client.h"

#include <gtest/gtest.h>

#include <string>

#include "vz-core/clock.h"
#include "vz-core/tests/loopback_server.h"
#include "vz-musicbrainz/tests/test_env.h"

namespace vz::musicbrainz {
namespace {

using testing::EnvVar;
using testing::LoopbackResponse;
using testing::LoopbackServer;
using namespace std::chrono_literals;

// A client of the fake service at "{server}/ws/2", with a network gate of its
// own so that the test sees exactly what the client did to it.
MusicBrainzClient client_of(const LoopbackServer& server, std::chrono::nanoseconds spacing = 0ns) {
    std::string base = server.url() + "/ws/2";
    MusicBrainzClient client = musicbrainz_client_new(build_musicbrainz_agent(base), base, spacing);
    client.network = std::make_shared<core::NetworkGate>();
    return client;
}

MusicBrainzClient client_at(const std::string& base, std::chrono::nanoseconds spacing = 0ns) {
    MusicBrainzClient client = musicbrainz_client_new(build_musicbrainz_agent(base), base, spacing);
    client.network = std::make_shared<core::NetworkGate>();
    return client;
}

TEST(MusicBrainzClient, OkAnswerGivesTheBodyAndMarksTheNetworkOnline) {
    LoopbackServer server;
    server.script({LoopbackResponse::text(200, R"({"releases":[]})")});
    auto client = client_of(server);
    auto fetched = musicbrainz_get(client, "release/abc?fmt=json");
    ASSERT_TRUE(fetched.is_answer()) << fetched.text;
    EXPECT_EQ(fetched.text, R"({"releases":[]})");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/ws/2/release/abc?fmt=json");
    EXPECT_EQ(requests[0].header("user-agent"), kUserAgent);
    EXPECT_EQ(client.network->state(), core::GateState::Online);
}

TEST(MusicBrainzClient, StatusesOtherThanBusyAreAnsweredAtOnce) {
    struct Case {
        int status;
        Fetched::Kind kind;
        std::string prefix;  // of the failure text, before "{url}: HTTP {status}"
    };
    const Case cases[] = {
        {404, Fetched::Kind::not_found, ""},
        {500, Fetched::Kind::failure, "asked again later: "},
        {502, Fetched::Kind::failure, "asked again later: "},
        {599, Fetched::Kind::failure, "asked again later: "},
        {403, Fetched::Kind::failure, ""},
        {400, Fetched::Kind::failure, ""},
        {201, Fetched::Kind::failure, ""},
        {304, Fetched::Kind::failure, ""},
    };
    for (const auto& c : cases) {
        LoopbackServer server;
        server.script({LoopbackResponse::text(c.status, "{}")});
        auto client = client_of(server);
        auto fetched = musicbrainz_get(client, "release/x");
        EXPECT_EQ(fetched.kind, c.kind) << c.status;
        if (c.kind == Fetched::Kind::failure) {
            EXPECT_EQ(fetched.text,
                      c.prefix + client.base + "/release/x: HTTP " + std::to_string(c.status));
        }
        EXPECT_EQ(server.request_count(), 1u) << c.status;
    }
}

TEST(MusicBrainzClient, BusyAnswersAreRepeatedAfterDoublingWaits) {
    core::TestClock clock;
    LoopbackServer server;
    server.script({LoopbackResponse::text(503), LoopbackResponse::text(503),
                   LoopbackResponse::text(200, "third time")});
    auto client = client_of(server);
    auto fetched = musicbrainz_get(client, "x");
    ASSERT_TRUE(fetched.is_answer()) << fetched.text;
    EXPECT_EQ(fetched.text, "third time");
    auto r = server.requests();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1].at_us - r[0].at_us, 2'000'000);
    EXPECT_EQ(r[2].at_us - r[1].at_us, 4'000'000);
}

TEST(MusicBrainzClient, FiveTooManyRequestsGiveUpAfterThirtySeconds) {
    core::TestClock clock;
    LoopbackServer server;
    server.script({LoopbackResponse::text(429)});
    auto client = client_of(server);
    const auto t0 = core::monotonic_us();
    auto fetched = musicbrainz_get(client, "x");
    ASSERT_TRUE(fetched.is_failure());
    EXPECT_EQ(fetched.text, "asked again later: " + client.base + "/x: HTTP 429");
    auto r = server.requests();
    ASSERT_EQ(r.size(), 5u);
    const std::int64_t waits[] = {2'000'000, 4'000'000, 8'000'000, 16'000'000};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r[i + 1].at_us - r[i].at_us, waits[i]);
    EXPECT_EQ(core::monotonic_us() - t0, 30'000'000);
}

TEST(MusicBrainzClient, BackOffSleepsDoNotHoldTheGate) {
    core::TestClock clock;
    LoopbackServer server;
    server.script({LoopbackResponse::text(503), LoopbackResponse::text(200, "ok")});
    auto client = client_of(server, 1100ms);
    // The back-off (2 s) is longer than the spacing, so the repeat waits only
    // for the back-off.
    auto fetched = musicbrainz_get(client, "x");
    ASSERT_TRUE(fetched.is_answer());
    auto r = server.requests();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].at_us - r[0].at_us, 2'000'000);
}

TEST(MusicBrainzClient, AHangUpIsRepeatedOnceThenGivesAnOfflineTextWithoutClosingTheGate) {
    LoopbackServer server;
    server.script({LoopbackResponse::no_answer()});
    auto client = client_of(server);
    auto fetched = musicbrainz_get(client, "x");
    ASSERT_TRUE(fetched.is_failure());
    EXPECT_TRUE(fetched.text.starts_with("offline: " + client.base + "/x: ")) << fetched.text;
    EXPECT_EQ(server.request_count(), 2u);
    EXPECT_NE(client.network->state(), core::GateState::Offline);
}

TEST(MusicBrainzClient, AHangUpThenAnAnswerGivesTheAnswer) {
    LoopbackServer server;
    server.script({LoopbackResponse::no_answer(), LoopbackResponse::text(200, "second")});
    auto client = client_of(server);
    auto fetched = musicbrainz_get(client, "x");
    ASSERT_TRUE(fetched.is_answer()) << fetched.text;
    EXPECT_EQ(fetched.text, "second");
}

TEST(MusicBrainzClient, ARefusedConnectionIsRepeatedOnceAfterTheSpacing) {
    core::TestClock clock;
    const std::string base =
        "http://127.0.0.1:" + std::to_string(LoopbackServer::closed_port()) + "/ws/2";
    auto client = client_at(base, 1100ms);
    const auto t0 = core::monotonic_us();
    auto fetched = musicbrainz_get(client, "x");
    ASSERT_TRUE(fetched.is_failure());
    EXPECT_TRUE(fetched.text.starts_with("offline: " + base + "/x: ")) << fetched.text;
    // Two let-throughs at the gate: the repeat waited out one spacing.
    EXPECT_EQ(core::monotonic_us() - t0, 1'100'000);
    EXPECT_NE(client.network->state(), core::GateState::Offline);
}

TEST(MusicBrainzClient, NoNetworkClosesTheGateAndLaterRequestsAreRefusedWithoutAsking) {
    LoopbackServer server;
    server.script({LoopbackResponse::text(200, "never")});
    auto client = client_of(server);
    core::HttpError lookup_failed;
    lookup_failed.kind = core::HttpErrorKind::HostNotFound;
    auto text = request_failure_text(client.network.get(), "https://x/ws/2/y", lookup_failed);
    EXPECT_EQ(text, "offline: https://x/ws/2/y: " + lookup_failed.message());
    ASSERT_EQ(client.network->state(), core::GateState::Offline);
    // Going offline stamped the try: the gate now holds off for 30 s.
    ASSERT_TRUE(client.network->is_holding_off());
    auto fetched = musicbrainz_get(client, "release/1");
    ASSERT_TRUE(fetched.is_failure());
    EXPECT_EQ(fetched.text, "offline: " + client.base + "/release/1: not asked: no internet");
    EXPECT_EQ(server.request_count(), 0u);
}

TEST(MusicBrainzClient, FailureTextsByClass) {
    core::NetworkGate gate;
    core::HttpError refused;
    refused.kind = core::HttpErrorKind::Io;
    refused.os_errno = 111;
    EXPECT_EQ(request_failure_text(&gate, "u", refused), "offline: u: " + refused.message());
    EXPECT_EQ(gate.state(), core::GateState::Unknown);
    core::HttpError too_large;
    too_large.kind = core::HttpErrorKind::BodyTooLarge;
    EXPECT_EQ(request_failure_text(&gate, "u", too_large), "u: " + too_large.message());
    core::HttpError unreachable;
    unreachable.kind = core::HttpErrorKind::Io;
    unreachable.os_errno = 101;
    EXPECT_EQ(request_failure_text(nullptr, "u", unreachable),
              "offline: u: " + unreachable.message());
    EXPECT_EQ(request_failure_text(&gate, "u", unreachable),
              "offline: u: " + unreachable.message());
    EXPECT_EQ(gate.state(), core::GateState::Offline);
}

TEST(MusicBrainzClient, TheOfflineClientNeverAsks) {
    auto client = musicbrainz_client_offline();
    EXPECT_EQ(client.base, kPublicEndpoint);
    EXPECT_FALSE(client.agent);
    EXPECT_EQ(client.network, nullptr);
    EXPECT_EQ(client.priority, Priority::background);
    EXPECT_EQ(client.gate->spacing(), kPublicSpacing);
    auto fetched = musicbrainz_get(client, "release/x");
    EXPECT_EQ(fetched, Fetched::failure("offline: not looked up"));
    EXPECT_EQ(probe_musicbrainz(client), ProbeOutcome::not_tried);
    EXPECT_FALSE(musicbrainz_reachable(client));
}

TEST(MusicBrainzClient, AnswersAreCappedAtTenMebibytes) {
    LoopbackServer server;
    server.script({LoopbackResponse::text(200, std::string(kAnswerLimit + 1, 'a'))});
    auto client = client_of(server);
    auto fetched = musicbrainz_get(client, "big");
    ASSERT_TRUE(fetched.is_failure());
    EXPECT_TRUE(fetched.text.starts_with(client.base + "/big: ")) << fetched.text.substr(0, 200);
    EXPECT_EQ(server.request_count(), 1u);

    server.script({LoopbackResponse::text(200, std::string(kAnswerLimit, 'a'))});
    auto exact = musicbrainz_get(client, "big");
    ASSERT_TRUE(exact.is_answer()) << exact.text.substr(0, 200);
    EXPECT_EQ(exact.text.size(), kAnswerLimit);
}

TEST(MusicBrainzClient, AnAnswerThatIsNotUtf8IsAFailure) {
    LoopbackServer server;
    server.script({LoopbackResponse::text(200, "{\"a\":\"\xff\xfe\"}")});
    auto client = client_of(server);
    auto fetched = musicbrainz_get(client, "x");
    EXPECT_EQ(fetched, Fetched::failure(client.base + "/x: " + std::string(kAnswerNotUtf8)));
}

TEST(MusicBrainzClient, RedirectsAreFollowedOnlyOnTheServicesOwnHost) {
    LoopbackServer server([](const testing::LoopbackRequest& r) {
        if (r.target == "/ws/2/old") return LoopbackResponse::redirect(301, "/ws/2/new");
        if (r.target == "/ws/2/new") return LoopbackResponse::text(200, "moved here");
        return LoopbackResponse::redirect(302, "http://elsewhere.invalid/ws/2/new");
    });
    auto client = client_of(server);
    auto same = musicbrainz_get(client, "old");
    ASSERT_TRUE(same.is_answer()) << same.text;
    EXPECT_EQ(same.text, "moved here");
    auto away = musicbrainz_get(client, "away");
    ASSERT_TRUE(away.is_failure());
    EXPECT_TRUE(away.text.starts_with(client.base + "/away: ")) << away.text;
    EXPECT_EQ(server.request_count(), 3u);
}

TEST(MusicBrainzClient, ProbeTellsTheNetworkGate) {
    LoopbackServer server;
    server.script({LoopbackResponse::text(503)});
    auto client = client_of(server);
    client.network->mark_offline();
    // Offline and the try just stamped: holding off, so nothing is tried.
    EXPECT_EQ(probe_musicbrainz(client), ProbeOutcome::not_tried);
    EXPECT_EQ(server.request_count(), 0u);

    core::TestClock clock;
    client.network = std::make_shared<core::NetworkGate>();
    client.network->mark_offline();
    clock.advance_ms(30'000);
    EXPECT_EQ(probe_musicbrainz(client), ProbeOutcome::answered);
    EXPECT_EQ(client.network->state(), core::GateState::Online);
    ASSERT_EQ(server.request_count(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/ws/2/");

    auto dead = client_at("http://127.0.0.1:" + std::to_string(LoopbackServer::closed_port()));
    EXPECT_EQ(probe_musicbrainz(dead), ProbeOutcome::no_way);
    EXPECT_NE(dead.network->state(), core::GateState::Offline);
}

TEST(MusicBrainzClient, ReachableIsAnyAnswerAndLeavesTheNetworkGateAlone) {
    LoopbackServer server;
    server.script({LoopbackResponse::text(500)});
    auto client = client_of(server);
    client.network->mark_offline();
    EXPECT_TRUE(musicbrainz_reachable(client));
    EXPECT_EQ(client.network->state(), core::GateState::Offline);
    auto dead = client_at("http://127.0.0.1:" + std::to_string(LoopbackServer::closed_port()));
    EXPECT_FALSE(musicbrainz_reachable(dead));
}

TEST(MusicBrainzClient, MirrorFromTheEnvironmentIsUnspacedAndOutsideTheNetworkGate) {
    LoopbackServer server;
    server.script({LoopbackResponse::text(200, "mirror")});
    EnvVar url("VZ_MUSICBRAINZ_URL", (server.url() + "/ws/2///").c_str());
    auto mirror = musicbrainz_client_from_url_env();
    ASSERT_TRUE(mirror);
    EXPECT_EQ(mirror->base, server.url() + "/ws/2");
    EXPECT_EQ(mirror->network, nullptr);
    EXPECT_EQ(mirror->gate->spacing(), 0ns);

    // The process-wide network gate holds off; the mirror asks all the same.
    auto network = core::network_gate();
    network->mark_offline();
    ASSERT_TRUE(network->is_holding_off());
    auto client = musicbrainz_client_from_env();
    EXPECT_EQ(client.network, nullptr);
    auto fetched = musicbrainz_get(client, "release/1");
    network->mark_online();  // leave the process-wide gate open for other tests
    ASSERT_TRUE(fetched.is_answer()) << fetched.text;
    EXPECT_EQ(server.requests().at(0).target, "/ws/2/release/1");
}

TEST(MusicBrainzClient, MirrorFailuresDoNotTouchTheNetworkGate) {
    EnvVar url("VZ_MUSICBRAINZ_URL",
               ("http://127.0.0.1:" + std::to_string(LoopbackServer::closed_port())).c_str());
    auto client = musicbrainz_client_from_env();
    auto network = core::network_gate();
    const auto before = network->state();
    const auto offline_count = network->offline_count();
    auto fetched = musicbrainz_get(client, "x");
    ASSERT_TRUE(fetched.is_failure());
    EXPECT_TRUE(fetched.text.starts_with("offline: ")) << fetched.text;
    EXPECT_EQ(network->state(), before);
    EXPECT_EQ(network->offline_count(), offline_count);
}

TEST(MusicBrainzClient, BlankVariablesCountAsUnsetAndTheRootKeepsItsBlanks) {
    {
        EnvVar url("VZ_MUSICBRAINZ_URL", " \t ");
        EnvVar root("VZ_MUSICBRAINZ_ROOT", nullptr);
        EXPECT_FALSE(musicbrainz_client_from_url_env());
        auto client = musicbrainz_client_from_env();
        EXPECT_EQ(client.base, kPublicEndpoint);
        EXPECT_EQ(client.gate->spacing(), kPublicSpacing);
        EXPECT_NE(client.network, nullptr);
        EXPECT_EQ(client.priority, Priority::background);
        EXPECT_EQ(client.backoff, 2s);
    }
    {
        EnvVar url("VZ_MUSICBRAINZ_URL", nullptr);
        EnvVar root("VZ_MUSICBRAINZ_ROOT", " http://mirror.example/ws/2//");
        auto client = musicbrainz_client_from_env();
        EXPECT_EQ(client.base, " http://mirror.example/ws/2");
    }
    {
        EnvVar url("VZ_MUSICBRAINZ_URL", "http://override.example/ws/2");
        EnvVar root("VZ_MUSICBRAINZ_ROOT", "http://root.example/ws/2");
        EXPECT_EQ(musicbrainz_client_public().base, "http://root.example/ws/2");
        EXPECT_EQ(musicbrainz_client_from_env().base, "http://override.example/ws/2");
    }
    {
        EnvVar url("VZ_MUSICBRAINZ_URL", "\xff\xfe");
        EXPECT_FALSE(musicbrainz_client_from_url_env());
    }
}

TEST(MusicBrainzClient, ClientsFromTheEnvironmentShareOneSpacedGate) {
    core::TestClock clock;
    LoopbackServer server;
    server.script({LoopbackResponse::text(200, "{}")});
    EnvVar url("VZ_MUSICBRAINZ_URL", nullptr);
    EnvVar root("VZ_MUSICBRAINZ_ROOT", (server.url() + "/ws/2/").c_str());
    auto first = musicbrainz_client_from_env();
    EXPECT_EQ(first.network, core::network_gate());
    first.network = std::make_shared<core::NetworkGate>();
    ASSERT_TRUE(musicbrainz_get(first, "a").is_answer());
    clock.advance_ms(200);
    auto second = musicbrainz_client_from_env();
    second.network = first.network;
    EXPECT_EQ(first.gate, second.gate);
    ASSERT_TRUE(musicbrainz_get(second, "b").is_answer());
    auto r = server.requests();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].at_us - r[0].at_us, 1'100'000);
}

}  // namespace
}  // namespace vz::musicbrainz
