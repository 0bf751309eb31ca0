#include <gtest/gtest.h>

#include "vz-acoustid/client.h"
#include "vz-core/tests/loopback_server.h"
#include "vz-musicbrainz/tests/test_env.h"

namespace vz::acoustid {
namespace {

using testing::EnvVar;
using testing::LoopbackResponse;
using testing::LoopbackServer;

TEST(FingerprintLookups, TheFiveOperationsOverTheClient) {
    LoopbackServer server;
    server.script({LoopbackResponse::text(
        401, R"({"status":"error","error":{"code":4,"message":"invalid API key"}})")});
    EnvVar env("VZ_ACOUSTID_URL", server.url());
    AcoustidClient client = acoustid_client("not-a-key");
    client.network = std::make_shared<core::NetworkGate>();
    AcoustidLookups acoustid(std::move(client));
    const FingerprintLookups& lookups = acoustid;

    EXPECT_EQ(lookups.fingerprint_text({}), "AQAAAA");
    const std::uint32_t raw[] = {1, 2, 3};
    const std::string text = lookups.fingerprint_text(raw);
    EXPECT_TRUE(text.starts_with("AQAA")) << text;

    auto answer = lookups.lookup(text, 215);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(server.requests().at(0).body,
              "client=not-a-key&duration=215&fingerprint=" + text +
                  "&meta=recordings+releasegroups+compress&format=json");
    auto read = lookups.read_answer(*answer);
    ASSERT_FALSE(read);
    EXPECT_TRUE(lookups.is_key_refusal(read.error())) << read.error();
    EXPECT_FALSE(lookups.is_key_refusal("offline: " + read.error()));
    EXPECT_EQ(lookups.identifier_version(), 1u);
}

TEST(FingerprintLookups, TheOfflineClientBehindTheInterface) {
    AcoustidLookups acoustid(acoustid_client_offline());
    const FingerprintLookups& lookups = acoustid;
    EXPECT_EQ(lookups.lookup("AQAAAA", 10).error(), "offline: not looked up");
    EXPECT_EQ(lookups.identifier_version(), 1u);
}

}  // namespace
}  // namespace vz::acoustid
