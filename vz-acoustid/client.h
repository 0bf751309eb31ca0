#pragma once
// The AcoustID lookup client: sends a fingerprint's text form and the track's
// duration as a form POST with the user's application key, and gives the
// answer's body unread (answer.h reads it), or a failure text: "offline: " when
// the request was not made or the service could not be reached, "asked again
// later: " when the service kept answering 429 or 5xx.
//
// AcoustID requests wait at no request gate: one process-wide lock keeps them
// at least 340 ms apart, and they pass the network gate.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vz-acoustid/answer.h"
#include "vz-core/gate.h"
#include "vz-core/http_agent.h"

namespace vz::acoustid {

// The service's base; VZ_ACOUSTID_URL puts another in its place (tests, mirrors).
inline constexpr std::string_view kServiceBase = "https://api.acoustid.org";
inline constexpr std::string_view kBaseEnv = "VZ_ACOUSTID_URL";
inline constexpr std::string_view kLookupPath = "/v2/lookup";
inline constexpr std::string_view kUserAgent = core::kServiceUserAgent;

inline constexpr std::chrono::milliseconds kSpacing{340};
inline constexpr std::chrono::milliseconds kFirstBackoff{2'000};
inline constexpr int kMaxAttempts = 4;
inline constexpr std::uint64_t kAnswerLimit = 10'485'760;  // 10 MiB

inline constexpr std::string_view kNotLookedUp = "offline: not looked up";
inline constexpr std::string_view kNoKey = "no AcoustID application key is set";
inline constexpr std::string_view kNotAsked = "offline: AcoustID not asked: no internet";
inline constexpr std::string_view kUnreachable = "AcoustID unreachable: ";
inline constexpr std::string_view kHttpStatus = "AcoustID: HTTP ";
inline constexpr std::string_view kAnswerNotUtf8 = "the answer is not valid UTF-8";

inline constexpr std::string_view kLogTarget = "vz_acoustid";
inline constexpr std::string_view kAnsweredMessage = "AcoustID answered";

struct AcoustidClient {
    // The application key without white space at its ends; empty: none set.
    std::string key;
    // The full address of the lookup.
    std::string endpoint;
    std::shared_ptr<core::NetworkGate> network;
    // None in the offline client, which asks nothing.
    std::optional<core::HttpAgent> agent;
};

// A client with the user's key (trimmed), a new agent and the network gate.
AcoustidClient acoustid_client(std::string_view key);
// A client that asks nothing.
AcoustidClient acoustid_client_offline();

// The answer's body text, or a failure text. Blocks while it waits for its
// turn, backs off or talks to the service.
std::expected<std::string, std::string> acoustid_lookup(const AcoustidClient& client,
                                                        std::string_view fingerprint,
                                                        std::uint32_t duration);

// The form body of a lookup.
std::string lookup_form_body(std::string_view key, std::uint32_t duration,
                             std::string_view fingerprint);

// The fingerprint operations of the identify-online job, in their fixed order.
class FingerprintLookups {
  public:
    virtual ~FingerprintLookups() = default;
    virtual std::string fingerprint_text(std::span<const std::uint32_t> raw) const = 0;
    virtual std::expected<std::string, std::string> lookup(std::string_view fingerprint,
                                                           std::uint32_t duration) const = 0;
    virtual std::expected<std::vector<IdCandidate>, std::string> read_answer(
        std::string_view text) const = 0;
    virtual std::uint32_t identifier_version() const = 0;
    virtual bool is_key_refusal(std::string_view failure) const = 0;
};

// The text begins with the 36 bytes of the refused-key text.
bool is_key_refusal(std::string_view failure);

class AcoustidLookups final : public FingerprintLookups {
  public:
    explicit AcoustidLookups(AcoustidClient client) : client_(std::move(client)) {}
    const AcoustidClient& client() const { return client_; }

    std::string fingerprint_text(std::span<const std::uint32_t> raw) const override;
    std::expected<std::string, std::string> lookup(std::string_view fingerprint,
                                                   std::uint32_t duration) const override;
    std::expected<std::vector<IdCandidate>, std::string> read_answer(
        std::string_view text) const override;
    std::uint32_t identifier_version() const override;
    bool is_key_refusal(std::string_view failure) const override;

  private:
    AcoustidClient client_;
};

}  // namespace vz::acoustid
