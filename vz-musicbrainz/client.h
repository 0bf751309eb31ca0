#pragma once
// The MusicBrainz WS/2 client. It asks one path at a time below its base
// address: it refuses at once while the network gate holds off, waits its turn
// at the request gate of its base (1.1 s between requests to the public
// service, interactive callers first), repeats after 429 and 503 answers with
// waits of 2, 4, 8 and 16 s, repeats one transient connection failure at once,
// and gives the answer text, not found, or a failure text that begins
// "offline: " or "asked again later: " where the request was not made or the
// service asked to be asked later.
//
// A mirror from VZ_MUSICBRAINZ_URL is asked without spacing and outside the
// network gate. VZ_MUSICBRAINZ_ROOT puts another base in place of the public
// service's.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vz-core/gate.h"
#include "vz-core/http_agent.h"
#include "vz-musicbrainz/catalogue.h"
#include "vz-musicbrainz/fetched.h"
#include "vz-musicbrainz/request_gate.h"

namespace vz::musicbrainz {

// The public MusicBrainz WS/2 service.
inline constexpr std::string_view kPublicEndpoint = "https://musicbrainz.org/ws/2";
// The user agent of every outside-service client of the program.
inline constexpr std::string_view kUserAgent = core::kServiceUserAgent;
inline constexpr std::chrono::nanoseconds kPublicSpacing{1'100'000'000};
inline constexpr std::chrono::nanoseconds kFirstBackoff{2'000'000'000};
inline constexpr int kMaxAttempts = 5;
inline constexpr std::uint64_t kAnswerLimit = 10'485'760;  // 10 MiB

inline constexpr std::string_view kUrlEnv = "VZ_MUSICBRAINZ_URL";
inline constexpr std::string_view kRootEnv = "VZ_MUSICBRAINZ_ROOT";

// Texts of the client.
inline constexpr std::string_view kNotLookedUp = "offline: not looked up";
inline constexpr std::string_view kNotAskedNoInternet = ": not asked: no internet";
inline constexpr std::string_view kAnswerNotUtf8 = "the answer is not valid UTF-8";

// Log targets and messages.
inline constexpr std::string_view kLogTarget = "vz_musicbrainz";
inline constexpr std::string_view kGateLogTarget = "vz_musicbrainz::gate";
inline constexpr std::string_view kLetThroughMessage = "MusicBrainz request let through";
inline constexpr std::string_view kUnreachableMessage = "MusicBrainz unreachable";
inline constexpr std::string_view kAnsweredMessage = "MusicBrainz answered";
inline constexpr std::string_view kInternetAnswersMessage = "the internet answers again";
inline constexpr std::string_view kProbeNoWayMessage = "the probe found no way to MusicBrainz";

struct MusicBrainzClient {
    // The base address, without a trailing '/'.
    std::string base;
    // The first wait before repeating after a 429 or 503 answer.
    std::chrono::nanoseconds backoff = kFirstBackoff;
    // The gate of "musicbrainz " followed by the base.
    std::shared_ptr<RequestGate> gate;
    // None in the offline client, which never sends anything.
    std::optional<core::HttpAgent> agent;
    // None for a mirror from VZ_MUSICBRAINZ_URL and for the offline client.
    std::shared_ptr<core::NetworkGate> network;
    // Callers that serve a person set this to interactive before use.
    Priority priority = Priority::background;
};

enum class ProbeOutcome : std::uint8_t {
    no_way,     // a request went out and got no answer
    answered,   // an HTTP answer came back, whatever its status
    not_tried,  // no request went out
};

// The agent every MusicBrainz client builds: the service agent of `base`
// with the program's user agent and bodies up to 10 MiB.
core::HttpAgent build_musicbrainz_agent(std::string_view base);

// The common builder: the gate of "musicbrainz {base}" with this spacing and no
// limit, the process-wide network gate, the first back-off 2 s, background.
MusicBrainzClient musicbrainz_client_new(core::HttpAgent agent, std::string_view base,
                                         std::chrono::nanoseconds spacing);
// A mirror: trailing '/' removed, no spacing, no network gate.
MusicBrainzClient musicbrainz_client_for_url(std::string_view address);
// The mirror client of VZ_MUSICBRAINZ_URL when it is set and not blank.
std::optional<MusicBrainzClient> musicbrainz_client_from_url_env();
// The client for ordinary use: the mirror when there is one, else
// VZ_MUSICBRAINZ_ROOT or the public service, spaced by 1.1 s.
MusicBrainzClient musicbrainz_client_from_env();
// As musicbrainz_client_from_env, without looking at VZ_MUSICBRAINZ_URL.
MusicBrainzClient musicbrainz_client_public();
// A client that never sends anything.
MusicBrainzClient musicbrainz_client_offline();

// Waits at the gate in the client's class, logs the let-through and releases
// the pass at once: the gate spaces the starts of requests and nothing else.
void wait_musicbrainz_turn(const MusicBrainzClient& client, std::string_view url);

// Asks "{base}/{path}".
Fetched musicbrainz_get(const MusicBrainzClient& client, std::string_view path);

// Tells the network gate whether the internet answers again.
ProbeOutcome probe_musicbrainz(const MusicBrainzClient& client);
// Whether any HTTP answer comes back from "{base}/"; the network gate plays no
// part.
bool musicbrainz_reachable(const MusicBrainzClient& client);

// The text of a request that got no answer; marks the network gate offline
// when the failure says there is no network at all.
std::string request_failure_text(core::NetworkGate* network, std::string_view url,
                                 const core::HttpError& failure);

// The catalogue over a MusicBrainz client.
class MusicBrainzCatalogue final : public CatalogueLookups {
  public:
    explicit MusicBrainzCatalogue(MusicBrainzClient client) : client_(std::move(client)) {}

    const MusicBrainzClient& client() const { return client_; }

    std::string service_label() const override;
    std::uint32_t fixed_value() const override;
    Fetched fetch_answer(const CatalogueRequest& request) const override;
    std::expected<CatalogueRelease, std::string> read_release(std::string_view text) const override;
    std::expected<CatalogueRecording, std::string> read_recording(
        std::string_view text) const override;
    std::expected<std::vector<CatalogueHit>, std::string> read_hits(
        std::string_view text) const override;
    std::expected<std::vector<JGenre>, std::string> read_genres(
        std::string_view text) const override;
    std::vector<CreditedName> read_credited_names(std::string_view text) const override;

  private:
    MusicBrainzClient client_;
};

}  // namespace vz::musicbrainz
