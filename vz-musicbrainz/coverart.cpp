#include "vz-musicbrainz/coverart.h"

#include <fmt/format.h>

#include "vz-core/clock.h"
#include "vz-core/utf8.h"
#include "vz-log/log.h"
#include "vz-musicbrainz/client.h"
#include "vz-musicbrainz/text_util.h"

namespace vz::musicbrainz {
namespace {

constexpr log::Target kLog{kCoverArtLogTarget};

// The public archive hands images out from the Internet Archive's hosts.
constexpr std::string_view kPublicHost = "coverartarchive.org";
constexpr std::string_view kImageHost = "archive.org";

core::HttpAgent build_coverart_agent() {
    core::HttpAgentConfig config;
    config.user_agent = std::string(kUserAgent);
    config.timeouts.global = std::chrono::seconds(30);
    config.timeouts.resolve = std::chrono::seconds(10);
    config.timeouts.connect = std::chrono::seconds(15);
    config.http_status_as_error = false;
    config.body_limit = kImageLimit;
    // Redirects are followed here, hop by hop, so that each hop's host is
    // checked against the archive's own.
    config.max_redirects = 0;
    return core::build_http_agent(config);
}

CoverArtClient make_client(Priority priority) {
    auto value = env_text(kCoverArtEnv);
    std::string base =
        value ? std::string(without_trailing_slashes(*value)) : std::string(kCoverArtEndpoint);
    return CoverArtClient{
        std::move(base), build_coverart_agent(),
        gate_for_service(kCoverArtGateKey, std::chrono::nanoseconds(0), kCoverArtLimit),
        core::network_gate(), priority};
}

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           core::equals_ascii_ignoring_case(text.substr(text.size() - suffix.size()), suffix);
}

// The hosts a redirect may lead to: the base's own host and, for the public
// archive, the Internet Archive and its storage hosts.
bool host_allowed(const CoverArtClient& client, std::string_view host) {
    if (host.empty()) return false;
    const std::string own = url_host(client.base);
    if (core::equals_ascii_ignoring_case(host, own)) return true;
    if (!core::equals_ascii_ignoring_case(own, kPublicHost)) return false;
    return core::equals_ascii_ignoring_case(host, kImageHost) ||
           ends_with_ignoring_case(host, fmt::format(".{}", kImageHost));
}

bool http_scheme(std::string_view url) {
    auto lower_starts = [&](std::string_view prefix) {
        return url.size() >= prefix.size() &&
               core::equals_ascii_ignoring_case(url.substr(0, prefix.size()), prefix);
    };
    return lower_starts("http://") || lower_starts("https://");
}

// A Location header made absolute against the address that gave it.
std::string resolve_location(std::string_view current, std::string_view location) {
    const auto scheme_end = current.find("://");
    const auto location_colon = location.find("://");
    if (location_colon != std::string_view::npos && location.find_first_of("/?#") > location_colon)
        return std::string(location);
    if (scheme_end == std::string_view::npos) return std::string(location);
    if (location.starts_with("//"))
        return fmt::format("{}:{}", current.substr(0, scheme_end), location);
    const auto path_start = current.find('/', scheme_end + 3);
    const std::string_view origin =
        path_start == std::string_view::npos ? current : current.substr(0, path_start);
    if (location.starts_with("/")) return fmt::format("{}{}", origin, location);
    std::string_view path = current.substr(origin.size());
    path = path.substr(0, path.find_first_of("?#"));
    path = path.substr(0, path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    if (path.empty()) path = "/";
    return fmt::format("{}{}{}", origin, path, location);
}

core::HttpError redirect_error(core::HttpErrorKind kind, std::string detail) {
    core::HttpError error;
    error.kind = kind;
    error.detail = std::move(detail);
    return error;
}

bool is_followed_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One GET, following the archive's redirects (at most ten, to its own hosts).
core::HttpResult send_following(const CoverArtClient& client, const std::string& url) {
    std::string current = url;
    for (std::uint32_t hops = 0;; ++hops) {
        core::HttpRequest request;
        request.url = current;
        request.max_redirects = 0;
        auto answer = client.agent.send(request);
        if (!answer || !is_followed_redirect(answer->status)) return answer;
        auto location = answer->header("location");
        if (!location || location->empty())
            return std::unexpected(redirect_error(core::HttpErrorKind::RedirectFailed,
                                                  "the answer names no location"));
        if (hops == kCoverArtRedirects)
            return std::unexpected(redirect_error(core::HttpErrorKind::TooManyRedirects,
                                                  fmt::format("more than {}", kCoverArtRedirects)));
        std::string next = resolve_location(current, *location);
        if (!http_scheme(next) || !host_allowed(client, url_host(next)))
            return std::unexpected(redirect_error(core::HttpErrorKind::RedirectRefused, next));
        current = std::move(next);
    }
}

bool network_refuses(const CoverArtClient& client) {
    if (!client.network) return false;
    return client.network->is_holding_off() || !client.network->may_try();
}

CoverArtFetch not_asked(std::string_view url) {
    return std::unexpected(
        core::with_offline_marker(fmt::format("{}{}", url, kNotAskedNoInternet)));
}

// A call that got no usable answer.
CoverArtFetch call_failure(const CoverArtClient& client, std::string_view url,
                           const core::HttpError& error) {
    // A body over the limit or undecodable did come with an answer.
    if (client.network && (error.kind == core::HttpErrorKind::BodyTooLarge ||
                           error.kind == core::HttpErrorKind::Decompression))
        client.network->mark_online();
    return std::unexpected(request_failure_text(client.network.get(), url, error));
}

CoverArtFetch by_status(std::string_view url, core::HttpResponse& answer) {
    const int status = answer.status;
    if (status == 200) return std::optional<std::string>(std::move(answer.body));
    if (status == 404) return std::optional<std::string>();
    const std::string text = fmt::format("{}: HTTP {}", url, status);
    if (status == 429 || (status >= 500 && status <= 599))
        return std::unexpected(core::with_asked_again_later_marker(text));
    return std::unexpected(text);
}

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// A header value of visible ASCII (and tabs) only, else the empty text.
std::string visible_ascii(std::optional<std::string_view> value) {
    if (!value) return {};
    for (char c : *value) {
        const auto b = static_cast<unsigned char>(c);
        if (b != '\t' && (b < 32 || b > 126)) return {};
    }
    return std::string(*value);
}

}  // namespace

CoverArtClient coverart_client_from_env() {
    return make_client(Priority::background);
}

CoverArtClient coverart_client() {
    return make_client(Priority::interactive);
}

CoverArtClient coverart_client_ahead() {
    return make_client(Priority::ahead);
}

bool looks_like_mbid(std::string_view text) {
    if (text.size() != 36) return false;
    for (char c : text) {
        const bool ok =
            c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!ok) return false;
    }
    return true;
}

std::optional<std::string> mbid_in_location(std::string_view location) {
    const auto at = location.find("mbid-");
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view rest = location.substr(at + 5);
    if (rest.size() < 36 || !looks_like_mbid(rest.substr(0, 36))) return std::nullopt;
    return std::string(rest.substr(0, 36));
}

GatePass wait_cover_art_turn(const CoverArtClient& client, std::string_view url) {
    return gate_wait_logged(client.gate, client.priority, kLog, kCoverArtLetThrough, url);
}

CoverArtFetch fetch_url(const CoverArtClient& client, const std::string& url) {
    if (network_refuses(client)) return not_asked(url);
    GatePass pass = wait_cover_art_turn(client, url);  // held until this returns
    if (network_refuses(client)) return not_asked(url);
    auto answer = send_following(client, url);
    if (!answer) return call_failure(client, url, answer.error());
    if (client.network) client.network->mark_online();
    if (answer->status >= 500 && answer->status <= 599) {
        core::sleep_ms(kCoverArtRetryPause.count());
        if (network_refuses(client)) return not_asked(url);
        answer = send_following(client, url);
        if (!answer) return call_failure(client, url, answer.error());
        if (client.network) client.network->mark_online();
    }
    return by_status(url, *answer);
}

CoverArtFetch fetch_release_front(const CoverArtClient& client, std::string_view mbid,
                                  std::uint32_t size) {
    if (!looks_like_mbid(mbid))
        return std::unexpected(fmt::format("{}{}", quoted_literal(mbid), kNotAMusicBrainzId));
    return fetch_url(client, fmt::format("{}/release/{}/front-{}", client.base, mbid, size));
}

CoverArtFetch fetch_release_image(const CoverArtClient& client, std::string_view mbid,
                                  std::string_view image_id, std::uint32_t size) {
    if (!looks_like_mbid(mbid) || !all_digits(image_id))
        return std::unexpected(
            fmt::format("{}/{}{}", quoted_literal(mbid), quoted_literal(image_id), kNotAnImage));
    return fetch_url(client,
                     fmt::format("{}/release/{}/{}-{}.jpg", client.base, mbid, image_id, size));
}

CoverArtFetch fetch_release_listing(const CoverArtClient& client, std::string_view mbid) {
    if (!looks_like_mbid(mbid))
        return std::unexpected(fmt::format("{}{}", quoted_literal(mbid), kNotAMusicBrainzId));
    return fetch_url(client, fmt::format("{}/release/{}", client.base, mbid));
}

CoverArtFetch fetch_group_front(const CoverArtClient& client, std::string_view mbid,
                                std::uint32_t size) {
    if (!looks_like_mbid(mbid))
        return std::unexpected(fmt::format("{}{}", quoted_literal(mbid), kNotAMusicBrainzId));
    const std::string url = fmt::format("{}/release-group/{}/front-{}", client.base, mbid, size);
    if (network_refuses(client)) return not_asked(url);
    GatePass pass = wait_cover_art_turn(client, url);
    if (network_refuses(client)) return not_asked(url);
    core::HttpRequest request;
    request.url = url;
    request.max_redirects = 0;
    auto answer = client.agent.send(request);
    if (!answer) return call_failure(client, url, answer.error());
    if (client.network) client.network->mark_online();
    pass.release();  // before anything further is asked

    const int status = answer->status;
    if (status == 404) return std::optional<std::string>();
    const std::string text = fmt::format("{}: HTTP {}", url, status);
    if (status == 429 || (status >= 500 && status <= 599))
        return std::unexpected(core::with_asked_again_later_marker(text));
    if (status < 301 || status > 308) return std::unexpected(text);

    const std::string location = visible_ascii(answer->header("location"));
    if (auto release = mbid_in_location(location))
        return fetch_release_front(client, *release, size);
    // Only the archive's own hosts are followed.
    if (location.find("://") != std::string::npos &&
        (!http_scheme(location) || !host_allowed(client, url_host(location))))
        return std::unexpected(
            fmt::format("{}: {}", url,
                        redirect_error(core::HttpErrorKind::RedirectRefused, location).message()));
    return fetch_url(client, location);
}

}  // namespace vz::musicbrainz
