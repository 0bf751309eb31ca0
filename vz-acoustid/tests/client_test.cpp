#include "vz-acoustid/client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "vz-core/clock.h"
#include "vz-core/tests/loopback_server.h"
#include "vz-musicbrainz/tests/test_env.h"

namespace vz::acoustid {
namespace {

using testing::EnvVar;
using testing::LoopbackResponse;
using testing::LoopbackServer;

constexpr std::string_view kFingerprint = "AQADtEmUKEkSJYmSLMmWJMmS-_";

AcoustidClient client_of(const LoopbackServer& server, std::string_view key = "k3yAbC") {
    EnvVar env("VZ_ACOUSTID_URL", server.url() + "/");
    AcoustidClient client = acoustid_client(key);
    client.network = std::make_shared<core::NetworkGate>();
    return client;
}

TEST(AcoustidClient, EndpointIsThePublicServiceUnlessOverridden) {
    {
        EnvVar env("VZ_ACOUSTID_URL", nullptr);
        EXPECT_EQ(acoustid_client("k").endpoint, "https://api.acoustid.org/v2/lookup");
        EXPECT_EQ(acoustid_client_offline().endpoint, "https://api.acoustid.org/v2/lookup");
    }
    {
        EnvVar env("VZ_ACOUSTID_URL", "  ");
        EXPECT_EQ(acoustid_client("k").endpoint, "https://api.acoustid.org/v2/lookup");
    }
    {
        EnvVar env("VZ_ACOUSTID_URL", "http://127.0.0.1:9//");
        EXPECT_EQ(acoustid_client("k").endpoint, "http://127.0.0.1:9/v2/lookup");
    }
}

TEST(AcoustidClient, PostsTheFormWithTheTrimmedKey) {
    LoopbackServer server;
    server.script({LoopbackResponse::text(200, R"({"status":"ok","results":[]})")});
    auto client = client_of(server, "\u3000 k3yAbC\t\n");
    EXPECT_EQ(client.key, "k3yAbC");
    auto answer = acoustid_lookup(client, kFingerprint, 215);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, R"({"status":"ok","results":[]})");
    auto r = server.requests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].method, "POST");
    EXPECT_EQ(r[0].target, "/v2/lookup");
    EXPECT_EQ(r[0].header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(r[0].header("user-agent"), "vinzel/0.1.7 ( https://vinzel.org/contact )");
    EXPECT_EQ(r[0].body,
              "client=k3yAbC&duration=215&fingerprint=AQADtEmUKEkSJYmSLMmWJMmS-_"
              "&meta=recordings+releasegroups+compress&format=json");
    EXPECT_EQ(client.network->state(), core::GateState::Online);
}

TEST(AcoustidClient, FormEncoding) {
    struct Case {
        std::string key;
        std::uint32_t duration;
        std::string fingerprint;
        std::string body;
    };
    const std::string tail = "&meta=recordings+releasegroups+compress&format=json";
    const Case cases[] = {
        {"a+b/c=d", 0, "AQ", "client=a%2Bb%2Fc%3Dd&duration=0&fingerprint=AQ" + tail},
        {"two words", 4294967295u, "x",
         "client=two+words&duration=4294967295&fingerprint=x" + tail},
        {"!()*-._~", 7, "a&b", "client=!()*-._~&duration=7&fingerprint=a%26b" + tail},
        {"\xc3\xa9%\x7f\x01", 10, "", "client=%C3%A9%25%7F%01&duration=10&fingerprint=" + tail},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lookup_form_body(c.key, c.duration, c.fingerprint), c.body) << c.key;
}

TEST(AcoustidClient, TheOfflineClientAsksNothingAndLeavesTheSpacingAlone) {
    core::TestClock clock;
    LoopbackServer server;
    server.script({LoopbackResponse::text(200, "{}")});
    auto client = client_of(server);
    ASSERT_TRUE(acoustid_lookup(client, kFingerprint, 1));
    clock.advance_ms(100);
    auto offline = acoustid_client_offline();
    EXPECT_FALSE(offline.agent);
    auto network = core::network_gate();
    const auto state = network->state();
    EXPECT_EQ(acoustid_lookup(offline, kFingerprint, 1).error(), "offline: not looked up");
    EXPECT_EQ(acoustid_lookup(offline, kFingerprint, 1).error(), "offline: not looked up");
    EXPECT_EQ(network->state(), state);
    // The offline lookups recorded no moment: the next request keeps the 340 ms
    // from the first one, not from them.
    ASSERT_TRUE(acoustid_lookup(client, kFingerprint, 1));
    auto r = server.requests();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].at_us - r[0].at_us, 340'000);
}

TEST(AcoustidClient, ABlankKeyIsNoKey) {
    LoopbackServer server;
    auto client = client_of(server, " \t ");
    EXPECT_EQ(acoustid_lookup(client, kFingerprint, 100).error(),
              "no AcoustID application key is set");
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_EQ(client.network->state(), core::GateState::Unknown);
}

TEST(AcoustidClient, HoldingOffRefusesAtOnceWithoutWaitingForTheSpacing) {
    core::TestClock clock;
    LoopbackServer server;
    server.script({LoopbackResponse::text(200, "{}")});
    auto client = client_of(server);
    ASSERT_TRUE(acoustid_lookup(client, kFingerprint, 100));
    client.network->mark_offline();
    const auto t0 = core::monotonic_us();
    EXPECT_EQ(acoustid_lookup(client, kFingerprint, 100).error(),
              "offline: AcoustID not asked: no internet");
    EXPECT_EQ(core::monotonic_us(), t0);
    EXPECT_EQ(server.request_count(), 1u);
}

TEST(AcoustidClient, RequestsAreSpacedAcrossClients) {
    core::TestClock clock;
    LoopbackServer server;
    server.script({LoopbackResponse::text(200, "{}")});
    auto first = client_of(server);
    auto second = client_of(server);
    ASSERT_TRUE(acoustid_lookup(first, kFingerprint, 1));
    ASSERT_TRUE(acoustid_lookup(second, kFingerprint, 1));
    clock.advance_ms(5'000);
    ASSERT_TRUE(acoustid_lookup(first, kFingerprint, 1));
    auto r = server.requests();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1].at_us - r[0].at_us, 340'000);
    EXPECT_EQ(r[2].at_us - r[1].at_us, 5'000'000);
}

TEST(AcoustidClient, LookupsStartedTogetherOnTwoThreadsGoAtLeast340MillisecondsApart) {
    LoopbackServer server;
    server.script({LoopbackResponse::text(200, "{}")});
    auto client = client_of(server);
    std::thread a([&] { EXPECT_TRUE(acoustid_lookup(client, kFingerprint, 1)); });
    std::thread b([&] { EXPECT_TRUE(acoustid_lookup(client, kFingerprint, 2)); });
    a.join();
    b.join();
    auto r = server.requests();
    ASSERT_EQ(r.size(), 2u);
    // The requests leave 340 ms apart; their arrival can differ by the time
    // each took on the way, so the check leaves room for that.
    EXPECT_GE(std::abs(r[1].at_us - r[0].at_us), 300'000);
}

TEST(AcoustidClient, BusyAnswersAreRepeatedFourTimesInAll) {
    core::TestClock clock;
    LoopbackServer server;
    server.script({LoopbackResponse::text(429)});
    auto client = client_of(server);
    EXPECT_EQ(acoustid_lookup(client, kFingerprint, 1).error(),
              "asked again later: AcoustID: HTTP 429");
    auto r = server.requests();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[1].at_us - r[0].at_us, 2'000'000);
    EXPECT_EQ(r[2].at_us - r[1].at_us, 4'000'000);
    EXPECT_EQ(r[3].at_us - r[2].at_us, 8'000'000);
}

TEST(AcoustidClient, AServerErrorThenAnAnswerGivesTheAnswerAfterTwoSeconds) {
    core::TestClock clock;
    LoopbackServer server;
    server.script(
        {LoopbackResponse::text(503), LoopbackResponse::text(200, "{\"status\":\"ok\"}")});
    auto client = client_of(server);
    auto answer = acoustid_lookup(client, kFingerprint, 1);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, "{\"status\":\"ok\"}");
    auto r = server.requests();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].at_us - r[0].at_us, 2'000'000);
}

TEST(AcoustidClient, StatusesWhoseBodyIsTheAnswerAndOthers) {
    const std::string refused =
        R"({"status":"error","error":{"code":4,"message":"invalid API key"}})";
    for (int status : {200, 400, 401, 403}) {
        LoopbackServer server;
        server.script({LoopbackResponse::text(status, refused)});
        auto client = client_of(server);
        auto answer = acoustid_lookup(client, kFingerprint, 1);
        ASSERT_TRUE(answer) << status;
        EXPECT_EQ(*answer, refused);
    }
    for (int status : {404, 302, 204, 418}) {
        LoopbackServer server;
        server.script({LoopbackResponse::text(status, "{}")});
        auto client = client_of(server);
        EXPECT_EQ(acoustid_lookup(client, kFingerprint, 1).error(),
                  "AcoustID: HTTP " + std::to_string(status));
        EXPECT_EQ(server.request_count(), 1u);
    }
}

TEST(AcoustidClient, AHangUpIsRepeatedOnceAsTheSecondAttempt) {
    core::TestClock clock;
    LoopbackServer server;
    server.script({LoopbackResponse::no_answer(), LoopbackResponse::text(503),
                   LoopbackResponse::text(200, "{}")});
    auto client = client_of(server);
    auto answer = acoustid_lookup(client, kFingerprint, 1);
    ASSERT_TRUE(answer) << answer.error();
    auto r = server.requests();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1].at_us - r[0].at_us, 340'000);    // at once, only the spacing
    EXPECT_EQ(r[2].at_us - r[1].at_us, 2'000'000);  // a later 503 waits 2 s first
}

TEST(AcoustidClient, TwoRefusedConnectionsGiveUnreachableWithoutClosingTheGate) {
    EnvVar env("VZ_ACOUSTID_URL",
               "http://127.0.0.1:" + std::to_string(LoopbackServer::closed_port()));
    AcoustidClient client = acoustid_client("key");
    client.network = std::make_shared<core::NetworkGate>();
    auto answer = acoustid_lookup(client, kFingerprint, 1);
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("offline: AcoustID unreachable: ")) << answer.error();
    EXPECT_NE(client.network->state(), core::GateState::Offline);
}

TEST(AcoustidClient, AHangUpTwiceIsUnreachable) {
    LoopbackServer server;
    server.script({LoopbackResponse::no_answer()});
    auto client = client_of(server);
    auto answer = acoustid_lookup(client, kFingerprint, 1);
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("offline: AcoustID unreachable: ")) << answer.error();
    EXPECT_EQ(server.request_count(), 2u);
}

TEST(AcoustidClient, UnreadableBodiesFailWithoutClosingTheGate) {
    {
        LoopbackServer server;
        server.script({LoopbackResponse::text(200, std::string(kAnswerLimit + 1, ' '))});
        auto client = client_of(server);
        auto answer = acoustid_lookup(client, kFingerprint, 1);
        ASSERT_FALSE(answer);
        EXPECT_TRUE(answer.error().starts_with("AcoustID: answer body too large"))
            << answer.error();
        EXPECT_EQ(client.network->state(), core::GateState::Online);
    }
    {
        LoopbackServer server;
        server.script({LoopbackResponse::text(200, "{\"status\":\"\xc0\xaf\"}")});
        auto client = client_of(server);
        EXPECT_EQ(acoustid_lookup(client, kFingerprint, 1).error(),
                  "AcoustID: the answer is not valid UTF-8");
    }
}

TEST(AcoustidClient, KeyRefusalIsRecognisedByItsBeginningOnly) {
    EXPECT_TRUE(is_key_refusal("AcoustID refused the application key"));
    EXPECT_TRUE(is_key_refusal(key_refusal_text("invalid")));
    EXPECT_FALSE(is_key_refusal("AcoustID refused the application ke"));
    EXPECT_FALSE(is_key_refusal("offline: AcoustID refused the application key"));
    EXPECT_FALSE(is_key_refusal("acoustid refused the application key"));
    EXPECT_FALSE(is_key_refusal(""));
}

}  // namespace
}  // namespace vz::acoustid
