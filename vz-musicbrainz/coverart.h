#pragma once
// The Cover Art Archive client: front covers of releases and release groups,
// numbered release images and the image listing of a release. Each fetch gives
// the answer's bytes unread, nothing when the archive has no such image (404),
// or a failure text ("offline: " when the request was not made or the service
// could not be reached, "asked again later: " for 429 and 5xx answers).
//
// Every request passes the archive's request gate (no spacing, at most four
// requests in flight in the whole process, interactive callers first) and the
// network gate, which is asked before and again after the wait. Redirects are
// followed only to the archive's own hosts.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vz-core/gate.h"
#include "vz-core/http_agent.h"
#include "vz-musicbrainz/request_gate.h"

namespace vz::musicbrainz {

inline constexpr std::string_view kCoverArtEndpoint = "https://coverartarchive.org";
inline constexpr std::string_view kCoverArtEnv = "VZ_COVERART_URL";
// The key of the one Cover Art gate, whatever the base address.
inline constexpr std::string_view kCoverArtGateKey = "coverartarchive.org";
inline constexpr std::size_t kCoverArtLimit = 4;
inline constexpr std::uint64_t kImageLimit = 41'943'040;  // 40 MiB
inline constexpr std::uint32_t kCoverArtRedirects = 10;
inline constexpr std::chrono::milliseconds kCoverArtRetryPause{700};

inline constexpr std::string_view kCoverArtLogTarget = "vz_musicbrainz::coverart";
inline constexpr std::string_view kCoverArtLetThrough = "Cover Art Archive request let through";
inline constexpr std::string_view kNotAMusicBrainzId = " is not a MusicBrainz ID";
inline constexpr std::string_view kNotAnImage = " is not an image of a release";

struct CoverArtClient {
    // The base address without trailing '/'.
    std::string base;
    core::HttpAgent agent;
    std::shared_ptr<RequestGate> gate;
    std::shared_ptr<core::NetworkGate> network;
    Priority priority = Priority::background;
};

// The bytes of a 200 answer, nothing for 404, or a failure text.
using CoverArtFetch = std::expected<std::optional<std::string>, std::string>;

// Background priority; the base from VZ_COVERART_URL when set and not blank.
CoverArtClient coverart_client_from_env();
// The same, interactive.
CoverArtClient coverart_client();
// The same, ahead of background work.
CoverArtClient coverart_client_ahead();

CoverArtFetch fetch_release_front(const CoverArtClient& client, std::string_view mbid,
                                  std::uint32_t size);
CoverArtFetch fetch_group_front(const CoverArtClient& client, std::string_view mbid,
                                std::uint32_t size);
CoverArtFetch fetch_release_image(const CoverArtClient& client, std::string_view mbid,
                                  std::string_view image_id, std::uint32_t size);
CoverArtFetch fetch_release_listing(const CoverArtClient& client, std::string_view mbid);

// 36 bytes, each '-', a digit or a hexadecimal letter of either case.
bool looks_like_mbid(std::string_view text);
// The 36 MBID bytes right after the first "mbid-" of a redirect address.
std::optional<std::string> mbid_in_location(std::string_view location);

// One GET of an absolute address through both gates, with one repeat after a
// 5xx answer.
CoverArtFetch fetch_url(const CoverArtClient& client, const std::string& url);
// Waits at the gate in the client's class and logs the let-through; the
// caller releases the pass.
GatePass wait_cover_art_turn(const CoverArtClient& client, std::string_view url);

}  // namespace vz::musicbrainz
