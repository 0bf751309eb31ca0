#include "vz-musicbrainz/coverart.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "vz-core/clock.h"
#include "vz-core/tests/loopback_server.h"
#include "vz-musicbrainz/tests/test_env.h"

namespace vz::musicbrainz {
namespace {

using testing::EnvVar;
using testing::LoopbackRequest;
using testing::LoopbackResponse;
using testing::LoopbackServer;

constexpr std::string_view kRelease = "3f0a2b1c-5d4e-4c6b-9a8f-7e6d5c4b3a21";
constexpr std::string_view kGroup = "0b1c2d3e-4f50-4a6b-8c7d-9e0f1a2b3c4d";

// An interactive client of the fake archive, with a network gate of its own.
CoverArtClient client_of(const LoopbackServer& server, std::string suffix = "") {
    EnvVar env("VZ_COVERART_URL", server.url() + suffix);
    CoverArtClient client = coverart_client();
    client.network = std::make_shared<core::NetworkGate>();
    return client;
}

TEST(CoverArt, LooksLikeMbid) {
    const std::pair<std::string, bool> cases[] = {
        {std::string(kRelease), true},
        {"3F0A2B1C-5D4E-4C6B-9A8F-7E6D5C4B3A21", true},
        {std::string(36, '-'), true},
        {"3f0a2b1c5d4e4c6b9a8f7e6d5c4b3a21abcd", true},  // hyphens anywhere, or none
        {std::string(kRelease).substr(1), false},        // 35
        {std::string(kRelease) + "a", false},            // 37
        {"3f0a2b1c-5d4e-4c6b-9a8f-7e6d5c4b3a2g", false},
        {"3f0a2b1c-5d4e-4c6b-9a8f-7e6d5c4b3\xc3\xa9", false},  // 36 bytes, one non-ASCII
        {"", false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(looks_like_mbid(text), expected) << text;
}

TEST(CoverArt, MbidInLocationLooksOnlyAtTheFirstOccurrence) {
    const std::string id(kRelease);
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"http://archive.org/download/mbid-" + id + "/mbid-" + id + "-2512.jpg", id},
        {"mbid-" + id, id},
        {"http://archive.org/download/mbid-3F0A2B1C-5D4E-4C6B-9A8F-7E6D5C4B3A21/x.jpg",
         "3F0A2B1C-5D4E-4C6B-9A8F-7E6D5C4B3A21"},
        {"http://archive.org/download/mbid-3f0a2b1c/mbid-" + id, std::nullopt},
        {"http://archive.org/download/mbid-" + id.substr(0, 35), std::nullopt},
        {"http://archive.org/download/" + id, std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(mbid_in_location(text), expected) << text;
}

TEST(CoverArt, BuildersShareOneGateOfFourWithoutSpacing) {
    EnvVar env("VZ_COVERART_URL", nullptr);
    auto background = coverart_client_from_env();
    auto interactive = coverart_client();
    auto ahead = coverart_client_ahead();
    EXPECT_EQ(background.base, kCoverArtEndpoint);
    EXPECT_EQ(background.priority, Priority::background);
    EXPECT_EQ(interactive.priority, Priority::interactive);
    EXPECT_EQ(ahead.priority, Priority::ahead);
    EXPECT_EQ(background.gate, interactive.gate);
    EXPECT_EQ(background.gate, ahead.gate);
    EXPECT_EQ(background.gate->limit(), 4u);
    EXPECT_EQ(background.gate->spacing().count(), 0);
    EXPECT_EQ(background.network, core::network_gate());
}

TEST(CoverArt, BaseFromTheEnvironment) {
    const std::pair<const char*, std::string> cases[] = {
        {" \t", std::string(kCoverArtEndpoint)},
        {"http://caa.example/", "http://caa.example"},
        {"http://caa.example///", "http://caa.example"},
        {"///", ""},
        {" http://caa.example", " http://caa.example"},
    };
    for (const auto& [value, base] : cases) {
        EnvVar env("VZ_COVERART_URL", value);
        EXPECT_EQ(coverart_client().base, base) << value;
    }
}

TEST(CoverArt, TrailingSlashesOfTheBaseLeaveOneSlashInAddresses) {
    LoopbackServer server;
    server.script({LoopbackResponse::text(200, "jpeg bytes")});
    auto client = client_of(server, "///");
    auto image = fetch_release_front(client, kRelease, 500);
    ASSERT_TRUE(image) << image.error();
    ASSERT_TRUE(image->has_value());
    EXPECT_EQ(**image, "jpeg bytes");
    EXPECT_EQ(server.requests().at(0).target, "/release/" + std::string(kRelease) + "/front-500");
}

TEST(CoverArt, AddressesOfTheFetches) {
    LoopbackServer server;
    server.script({LoopbackResponse::text(200, "x")});
    auto client = client_of(server);
    const std::string id(kRelease);
    ASSERT_TRUE(fetch_release_front(client, id, 1200));
    ASSERT_TRUE(fetch_release_image(client, id, "25120317453", 4294967295u));
    ASSERT_TRUE(fetch_release_listing(client, id));
    auto r = server.requests();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].target, "/release/" + id + "/front-1200");
    EXPECT_EQ(r[1].target, "/release/" + id + "/25120317453-4294967295.jpg");
    EXPECT_EQ(r[2].target, "/release/" + id);
    EXPECT_EQ(r[0].header("user-agent"), "vinzel/0.1.7 ( https://vinzel.org/contact )");
}

TEST(CoverArt, TheListingComesBackAsItsBytes) {
    const std::string listing = testing::read_file(VZ_TEST_DATA "/coverart_listing.json");
    LoopbackServer server;
    server.script({LoopbackResponse::text(200, listing)});
    auto client = client_of(server);
    auto fetched = fetch_release_listing(client, kRelease);
    ASSERT_TRUE(fetched) << fetched.error();
    ASSERT_TRUE(fetched->has_value());
    EXPECT_EQ(**fetched, listing);
}

TEST(CoverArt, RefusedIdsAreNotAsked) {
    LoopbackServer server;
    auto client = client_of(server);
    EXPECT_EQ(fetch_release_front(client, "abc", 500).error(), "\"abc\" is not a MusicBrainz ID");
    EXPECT_EQ(fetch_group_front(client, "a\"b\\c\n", 500).error(),
              "\"a\\\"b\\\\c\\n\" is not a MusicBrainz ID");
    EXPECT_EQ(fetch_release_listing(client, "").error(), "\"\" is not a MusicBrainz ID");
    EXPECT_EQ(fetch_release_image(client, kRelease, "12a", 500).error(),
              "\"" + std::string(kRelease) + "\"/\"12a\" is not an image of a release");
    EXPECT_EQ(fetch_release_image(client, kRelease, "", 500).error(),
              "\"" + std::string(kRelease) + "\"/\"\" is not an image of a release");
    EXPECT_EQ(fetch_release_image(client, "abc", "1", 500).error(),
              "\"abc\"/\"1\" is not an image of a release");
    EXPECT_EQ(server.request_count(), 0u);
}

TEST(CoverArt, NotFoundIsSuccessWithNothing) {
    LoopbackServer server;
    server.script({LoopbackResponse::text(404, "no such image")});
    auto client = client_of(server);
    auto fetched = fetch_release_front(client, kRelease, 500);
    ASSERT_TRUE(fetched);
    EXPECT_FALSE(fetched->has_value());
}

TEST(CoverArt, AServerErrorIsRepeatedOnceAfterSevenHundredMilliseconds) {
    core::TestClock clock;
    LoopbackServer server;
    server.script({LoopbackResponse::text(503), LoopbackResponse::text(200, "second")});
    auto client = client_of(server);
    auto fetched = fetch_release_front(client, kRelease, 250);
    ASSERT_TRUE(fetched) << fetched.error();
    EXPECT_EQ(**fetched, "second");
    auto r = server.requests();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].at_us - r[0].at_us, 700'000);
}

TEST(CoverArt, BusyAnswersGiveAskedAgainLater) {
    struct Case {
        std::vector<int> statuses;
        std::size_t requests;
        int reported;
    };
    const Case cases[] = {
        {{503, 503}, 2, 503},
        {{500, 502}, 2, 502},
        {{429}, 1, 429},
    };
    for (const auto& c : cases) {
        core::TestClock clock;
        LoopbackServer server;
        std::vector<LoopbackResponse> script;
        for (int s : c.statuses) script.push_back(LoopbackResponse::text(s));
        server.script(script);
        auto client = client_of(server);
        auto fetched = fetch_release_listing(client, kRelease);
        ASSERT_FALSE(fetched);
        EXPECT_EQ(fetched.error(), "asked again later: " + client.base + "/release/" +
                                       std::string(kRelease) + ": HTTP " +
                                       std::to_string(c.reported));
        EXPECT_EQ(server.request_count(), c.requests);
    }
}

TEST(CoverArt, OtherStatusesFailWithoutPrefix) {
    LoopbackServer server;
    server.script({LoopbackResponse::text(403)});
    auto client = client_of(server);
    auto fetched = fetch_release_front(client, kRelease, 500);
    EXPECT_EQ(fetched.error(),
              client.base + "/release/" + std::string(kRelease) + "/front-500: HTTP 403");
}

TEST(CoverArt, GroupFrontFollowsAnMbidRedirectToTheReleaseFront) {
    const std::string id(kRelease);
    LoopbackServer server([&](const LoopbackRequest& r) {
        if (r.target.starts_with("/release-group/"))
            return LoopbackResponse::redirect(307, "http://archive.org/download/mbid-" + id +
                                                       "/mbid-" + id + "-2512_thumb500.jpg");
        return LoopbackResponse::text(200, "release front");
    });
    auto client = client_of(server);
    auto fetched = fetch_group_front(client, kGroup, 500);
    ASSERT_TRUE(fetched) << fetched.error();
    EXPECT_EQ(**fetched, "release front");
    auto r = server.requests();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].target, "/release-group/" + std::string(kGroup) + "/front-500");
    EXPECT_EQ(r[1].target, "/release/" + id + "/front-500");
    EXPECT_EQ(client.gate->out(), 0u);
}

TEST(CoverArt, GroupFrontFetchesOtherLocationsUnchanged) {
    for (const std::string path : {"/img/plain.jpg", "/img/mbid-3f0a2b1c-5d4e.jpg"}) {
        LoopbackServer server;
        server.set_handler([&](const LoopbackRequest& r) {
            if (r.target.starts_with("/release-group/"))
                return LoopbackResponse::redirect(302, server.url() + path);
            return LoopbackResponse::text(200, "from " + r.target);
        });
        auto client = client_of(server);
        auto fetched = fetch_group_front(client, kGroup, 1200);
        ASSERT_TRUE(fetched) << fetched.error();
        EXPECT_EQ(**fetched, "from " + path);
    }
}

TEST(CoverArt, GroupFrontAnsweredWithTheImageItselfIsAFailure) {
    LoopbackServer server;
    server.script({LoopbackResponse::text(200, "unexpected")});
    auto client = client_of(server);
    auto fetched = fetch_group_front(client, kGroup, 500);
    EXPECT_EQ(fetched.error(),
              client.base + "/release-group/" + std::string(kGroup) + "/front-500: HTTP 200");
}

TEST(CoverArt, GroupFrontDoesNotRepeatServerErrors) {
    LoopbackServer server;
    server.script({LoopbackResponse::text(502), LoopbackResponse::text(200, "never")});
    auto client = client_of(server);
    auto fetched = fetch_group_front(client, kGroup, 500);
    EXPECT_EQ(fetched.error(), "asked again later: " + client.base + "/release-group/" +
                                   std::string(kGroup) + "/front-500: HTTP 502");
    EXPECT_EQ(server.request_count(), 1u);
}

TEST(CoverArt, GroupFrontRedirectWithoutLocationAsksTheEmptyAddress) {
    LoopbackServer server;
    server.script({LoopbackResponse::text(301)});
    auto client = client_of(server);
    auto fetched = fetch_group_front(client, kGroup, 500);
    ASSERT_FALSE(fetched);
    EXPECT_TRUE(fetched.error().starts_with(": ")) << fetched.error();
    EXPECT_EQ(server.request_count(), 1u);
}

TEST(CoverArt, RedirectsAreFollowedOnlyToTheArchivesOwnHost) {
    const std::string id(kRelease);
    LoopbackServer server([&](const LoopbackRequest& r) {
        if (r.target == "/release/" + id + "/front-500")
            return LoopbackResponse::redirect(307, "/img/1");
        if (r.target == "/img/1") return LoopbackResponse::text(200, "image");
        if (r.target == "/release/" + id)
            return LoopbackResponse::redirect(302, "http://elsewhere.invalid/steal");
        if (r.target.starts_with("/loop")) return LoopbackResponse::redirect(302, r.target + "x");
        return LoopbackResponse::redirect(302, "http://elsewhere.invalid/" + id);
    });
    auto client = client_of(server);
    auto followed = fetch_release_front(client, id, 500);
    ASSERT_TRUE(followed) << followed.error();
    EXPECT_EQ(**followed, "image");

    auto away = fetch_release_listing(client, id);
    ASSERT_FALSE(away);
    EXPECT_TRUE(away.error().starts_with(client.base + "/release/" + id + ": redirect refused"))
        << away.error();

    // A group front pointing away (without an MBID in the address) is refused too.
    auto group_away = fetch_group_front(client, kGroup, 500);
    ASSERT_FALSE(group_away);
    EXPECT_TRUE(group_away.error().find("redirect refused") != std::string::npos)
        << group_away.error();

    const std::size_t before = server.request_count();
    auto looping = fetch_url(client, client.base + "/loop");
    ASSERT_FALSE(looping);
    EXPECT_TRUE(looping.error().starts_with(client.base + "/loop: too many redirects"))
        << looping.error();
    EXPECT_EQ(server.request_count() - before, 11u);  // the first ask and ten redirects
}

TEST(CoverArt, ImagesAreCappedAtFortyMebibytes) {
    LoopbackServer server;
    server.script({LoopbackResponse::text(200, std::string(kImageLimit + 1, 'x'))});
    auto client = client_of(server);
    auto fetched = fetch_release_front(client, kRelease, 1200);
    ASSERT_FALSE(fetched);
    EXPECT_TRUE(fetched.error().starts_with(client.base + "/release/" + std::string(kRelease) +
                                            "/front-1200: answer body too large"))
        << fetched.error().substr(0, 200);
    EXPECT_EQ(client.gate->out(), 0u);
}

TEST(CoverArt, WhileOfflineNothingIsAskedEvenAfterTheHoldOff) {
    core::TestClock clock;
    LoopbackServer server;
    server.script({LoopbackResponse::text(200, "never")});
    auto client = client_of(server);
    client.network->mark_offline();
    const std::string id(kRelease);
    auto front = fetch_release_front(client, id, 500);
    EXPECT_EQ(front.error(),
              "offline: " + client.base + "/release/" + id + "/front-500: not asked: no internet");
    clock.advance_ms(31'000);
    // The first ask grants a try and stamps it; the second ask then refuses.
    auto listing = fetch_release_listing(client, id);
    EXPECT_EQ(listing.error(),
              "offline: " + client.base + "/release/" + id + ": not asked: no internet");
    clock.advance_ms(31'000);
    auto group = fetch_group_front(client, kGroup, 500);
    EXPECT_EQ(group.error(), "offline: " + client.base + "/release-group/" + std::string(kGroup) +
                                 "/front-500: not asked: no internet");
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_EQ(client.gate->out(), 0u);
}

TEST(CoverArt, ARefusedConnectionIsAnOfflineTextThatLeavesTheGateOpen) {
    EnvVar env("VZ_COVERART_URL",
               "http://127.0.0.1:" + std::to_string(LoopbackServer::closed_port()));
    CoverArtClient client = coverart_client();
    client.network = std::make_shared<core::NetworkGate>();
    auto fetched = fetch_release_front(client, kRelease, 500);
    ASSERT_FALSE(fetched);
    EXPECT_TRUE(fetched.error().starts_with("offline: " + client.base + "/release/"))
        << fetched.error();
    EXPECT_NE(client.network->state(), core::GateState::Offline);
}

TEST(CoverArt, AtMostFourRequestsAreInFlight) {
    std::mutex m;
    std::condition_variable cv;
    int in_flight = 0;
    int most = 0;
    bool open = false;
    LoopbackServer server([&](const LoopbackRequest&) {
        std::unique_lock lock(m);
        ++in_flight;
        most = std::max(most, in_flight);
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
        --in_flight;
        return LoopbackResponse::text(200, "image");
    });
    auto client = client_of(server);
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&] {
            if (auto f = fetch_release_front(client, kRelease, 500); f && f->has_value()) ++ok;
        });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return in_flight == 4; });
    }
    for (;;) {
        auto counts = gate_waiting_counts(*client.gate);
        if (counts.interactive == 2) break;
        std::this_thread::yield();
    }
    EXPECT_EQ(client.gate->out(), 4u);
    {
        std::lock_guard lock(m);
        open = true;
    }
    cv.notify_all();
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok, 6);
    EXPECT_EQ(most, 4);
    EXPECT_EQ(client.gate->out(), 0u);
}

}  // namespace
}  // namespace vz::musicbrainz
