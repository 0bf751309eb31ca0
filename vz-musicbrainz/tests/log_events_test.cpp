#include <gtest/gtest.h>

#include <mutex>

#include "vz-core/tests/loopback_server.h"
#include "vz-log/log.h"
#include "vz-musicbrainz/client.h"
#include "vz-musicbrainz/coverart.h"
#include "vz-musicbrainz/tests/test_env.h"

namespace vz::musicbrainz {
namespace {

using testing::LoopbackResponse;
using testing::LoopbackServer;

struct Captured final : log::LineSink {
    std::shared_ptr<std::mutex> m = std::make_shared<std::mutex>();
    std::shared_ptr<std::string> text = std::make_shared<std::string>();
    void write(std::string_view lines, std::int64_t) override {
        std::lock_guard lock(*m);
        *text += lines;
    }
};

// Installs logging that keeps every line of the clients' targets.
struct LogCapture {
    std::shared_ptr<std::mutex> m;
    std::shared_ptr<std::string> text;
    std::shared_ptr<log::QueuedWriter> writer;

    LogCapture() {
        auto sink = std::make_unique<Captured>();
        m = sink->m;
        text = sink->text;
        auto filter = log::Filter::parse("off,vz_musicbrainz=debug");
        auto installed = log::install(*filter, std::move(sink), false);
        EXPECT_TRUE(installed.installed);
        writer = installed.writer;
    }
    std::string lines() {
        writer->flush();
        std::lock_guard lock(*m);
        return *text;
    }
};

std::string line_with(const std::string& lines, const std::string& message) {
    auto at = lines.find(message);
    if (at == std::string::npos) return {};
    auto start = lines.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    return lines.substr(start, lines.find('\n', at) - start);
}

// Logging is installed once per process; every test reads the same capture.
LogCapture& capture_log() {
    static LogCapture* capture = new LogCapture();
    return *capture;
}

TEST(ClientLogEvents, LetThroughAndAnswerEventsCarryTheirFields) {
    LogCapture& capture = capture_log();
    LoopbackServer server;
    server.script({LoopbackResponse::text(200, "{}")});
    const std::string base = server.url() + "/ws/2";
    MusicBrainzClient client = musicbrainz_client_new(build_musicbrainz_agent(base), base, {});
    client.network = std::make_shared<core::NetworkGate>();
    client.priority = Priority::interactive;
    ASSERT_TRUE(musicbrainz_get(client, "release/x").is_answer());

    const std::string lines = capture.lines();
    const std::string gate = line_with(lines, "MusicBrainz request let through");
    ASSERT_FALSE(gate.empty()) << lines;
    EXPECT_NE(gate.find("vz_musicbrainz::gate"), std::string::npos) << gate;
    EXPECT_NE(gate.find("priority=\"interactive\""), std::string::npos) << gate;
    EXPECT_NE(gate.find("waited_ms=0"), std::string::npos) << gate;
    EXPECT_NE(gate.find("interactive=0"), std::string::npos) << gate;
    EXPECT_NE(gate.find("background=0"), std::string::npos) << gate;
    EXPECT_NE(gate.find("url=\"" + base + "/release/x\""), std::string::npos) << gate;
    const std::string answered = line_with(lines, "MusicBrainz answered");
    EXPECT_NE(answered.find("status=200"), std::string::npos) << answered;

    testing::EnvVar env("VZ_COVERART_URL", server.url());
    CoverArtClient covers = coverart_client_ahead();
    covers.network = std::make_shared<core::NetworkGate>();
    ASSERT_TRUE(fetch_release_listing(covers, "3f0a2b1c-5d4e-4c6b-9a8f-7e6d5c4b3a21"));
    const std::string cover = line_with(capture.lines(), "Cover Art Archive request let through");
    EXPECT_NE(cover.find("vz_musicbrainz::coverart"), std::string::npos) << cover;
    EXPECT_NE(cover.find("priority=\"ahead\""), std::string::npos) << cover;
}

TEST(ClientLogEvents, AnUnreachableServiceIsAWarning) {
    LogCapture& capture = capture_log();
    const std::string base =
        "http://127.0.0.1:" + std::to_string(LoopbackServer::closed_port()) + "/ws/2";
    MusicBrainzClient client = musicbrainz_client_new(build_musicbrainz_agent(base), base, {});
    client.network = std::make_shared<core::NetworkGate>();
    ASSERT_TRUE(musicbrainz_get(client, "x").is_failure());
    const std::string line = line_with(capture.lines(), "MusicBrainz unreachable");
    ASSERT_FALSE(line.empty());
    EXPECT_NE(line.find("WARN"), std::string::npos) << line;
    EXPECT_NE(line.find("url=\"" + base + "/x\""), std::string::npos) << line;
    EXPECT_NE(line.find("error="), std::string::npos) << line;
}

}  // namespace
}  // namespace vz::musicbrainz
