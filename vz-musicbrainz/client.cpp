#include "vz-musicbrainz/client.h"

#include <fmt/format.h>

#include "vz-core/clock.h"
#include "vz-core/utf8.h"
#include "vz-log/log.h"
#include "vz-musicbrainz/text_util.h"

namespace vz::musicbrainz {
namespace {

constexpr log::Target kLog{kLogTarget};
constexpr log::Target kGateLog{kGateLogTarget};

std::string gate_key(std::string_view base) {
    return fmt::format("musicbrainz {}", base);
}

// Failures after which the answer's head did come: the body could not be read.
bool answer_came(const core::HttpError& error) {
    return error.kind == core::HttpErrorKind::BodyTooLarge ||
           error.kind == core::HttpErrorKind::Decompression;
}

std::int64_t whole_ms(std::chrono::nanoseconds d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

}  // namespace

core::HttpAgent build_musicbrainz_agent(std::string_view base) {
    core::HttpAgentConfig config;
    config.user_agent = std::string(kUserAgent);
    config.timeouts.global = std::chrono::seconds(30);
    config.timeouts.resolve = std::chrono::seconds(10);
    config.timeouts.connect = std::chrono::seconds(15);
    config.http_status_as_error = false;
    config.body_limit = kAnswerLimit;
    // Redirects stay on the service's own host.
    std::string host = url_host(base);
    if (host.empty())
        config.max_redirects = 0;
    else
        config.redirect_hosts.push_back(std::move(host));
    return core::build_http_agent(config);
}

MusicBrainzClient musicbrainz_client_new(core::HttpAgent agent, std::string_view base,
                                         std::chrono::nanoseconds spacing) {
    MusicBrainzClient client;
    client.gate = gate_for_service(gate_key(base), spacing, kNoLimit);
    client.base = std::string(base);
    client.agent = std::move(agent);
    client.network = core::network_gate();
    client.backoff = kFirstBackoff;
    client.priority = Priority::background;
    return client;
}

MusicBrainzClient musicbrainz_client_for_url(std::string_view address) {
    std::string_view base = without_trailing_slashes(address);
    MusicBrainzClient client =
        musicbrainz_client_new(build_musicbrainz_agent(base), base, std::chrono::nanoseconds(0));
    client.network = nullptr;
    return client;
}

std::optional<MusicBrainzClient> musicbrainz_client_from_url_env() {
    auto value = env_text(kUrlEnv);
    if (!value) return std::nullopt;
    return musicbrainz_client_for_url(*value);
}

MusicBrainzClient musicbrainz_client_from_env() {
    if (auto mirror = musicbrainz_client_from_url_env()) return std::move(*mirror);
    return musicbrainz_client_public();
}

MusicBrainzClient musicbrainz_client_public() {
    auto root = env_text(kRootEnv);
    std::string base =
        root ? std::string(without_trailing_slashes(*root)) : std::string(kPublicEndpoint);
    return musicbrainz_client_new(build_musicbrainz_agent(base), base, kPublicSpacing);
}

MusicBrainzClient musicbrainz_client_offline() {
    MusicBrainzClient client;
    client.base = std::string(kPublicEndpoint);
    client.gate = gate_for_service(gate_key(client.base), kPublicSpacing, kNoLimit);
    client.backoff = kFirstBackoff;
    client.priority = Priority::background;
    return client;
}

void wait_musicbrainz_turn(const MusicBrainzClient& client, std::string_view url) {
    GatePass pass = gate_wait(client.gate, client.priority);
    const WaitingCounts counts = gate_waiting_counts(*client.gate);
    kGateLog.debug(kLetThroughMessage, {{"priority", priority_label(client.priority)},
                                        {"waited_ms", pass.waited_ms()},
                                        {"interactive", counts.interactive},
                                        {"background", counts.others},
                                        {"url", url}});
    pass.release();
}

Fetched musicbrainz_get(const MusicBrainzClient& client, std::string_view path) {
    if (!client.agent) return Fetched::failure(std::string(kNotLookedUp));
    const std::string url = fmt::format("{}/{}", client.base, path);
    auto not_asked = [&] {
        return Fetched::failure(offline_text(url + std::string(kNotAskedNoInternet)));
    };
    if (client.network && client.network->is_holding_off()) return not_asked();

    int attempt = 0;
    std::chrono::nanoseconds wait = client.backoff;
    for (;;) {
        wait_musicbrainz_turn(client, url);
        if (client.network && !client.network->may_try()) return not_asked();
        core::HttpRequest request;
        request.url = url;
        auto answer = client.agent->send(request);
        if (!answer) {
            const core::HttpError& error = answer.error();
            if (answer_came(error)) {
                if (client.network) client.network->mark_online();
                return Fetched::failure(request_failure_text(client.network.get(), url, error));
            }
            if (attempt == 0 && core::is_transient_request_failure(error)) {
                attempt = 1;
                continue;
            }
            kLog.warn(kUnreachableMessage, {{"error", error.message()}, {"url", url}});
            return Fetched::failure(request_failure_text(client.network.get(), url, error));
        }
        if (client.network) client.network->mark_online();
        const int status = answer->status;
        kLog.debug(kAnsweredMessage, {{"status", status}, {"url", url}});
        if (status == 200) {
            if (!core::is_valid_utf8(answer->body))
                return Fetched::failure(fmt::format("{}: {}", url, kAnswerNotUtf8));
            return Fetched::answer(std::move(answer->body));
        }
        if (status == 404) return Fetched::not_found();
        const std::string status_text = fmt::format("{}: HTTP {}", url, status);
        if (status == 429 || status == 503) {
            if (attempt >= kMaxAttempts - 1)
                return Fetched::failure(asked_again_later_text(status_text));
            core::sleep_ms(whole_ms(wait));
            wait *= 2;
            ++attempt;
            continue;
        }
        if (status >= 500 && status <= 599)
            return Fetched::failure(asked_again_later_text(status_text));
        return Fetched::failure(status_text);
    }
}

ProbeOutcome probe_musicbrainz(const MusicBrainzClient& client) {
    if (!client.network || !client.agent) return ProbeOutcome::not_tried;
    if (client.network->is_holding_off()) return ProbeOutcome::not_tried;
    const std::string url = client.base + "/";
    wait_musicbrainz_turn(client, url);
    if (!client.network->may_try()) return ProbeOutcome::not_tried;
    core::HttpRequest request;
    request.url = url;
    auto answer = client.agent->send(request);
    if (answer || answer_came(answer.error())) {
        client.network->mark_online();
        if (answer) kLog.info(kInternetAnswersMessage, {{"status", answer->status}});
        return ProbeOutcome::answered;
    }
    kLog.debug(kProbeNoWayMessage, {{"error", answer.error().message()}});
    (void)request_failure_text(client.network.get(), url, answer.error());
    return ProbeOutcome::no_way;
}

bool musicbrainz_reachable(const MusicBrainzClient& client) {
    if (!client.agent) return false;
    const std::string url = client.base + "/";
    wait_musicbrainz_turn(client, url);
    core::HttpRequest request;
    request.url = url;
    auto answer = client.agent->send(request);
    return answer.has_value() || answer_came(answer.error());
}

std::string request_failure_text(core::NetworkGate* network, std::string_view url,
                                 const core::HttpError& failure) {
    const auto cls = core::classify_request_failure(failure);
    std::string text = fmt::format("{}: {}", url, failure.message());
    if (cls == core::RequestFailureClass::Other) return text;
    if (network) network->mark_offline_unless(cls);
    return offline_text(text);
}

std::string offline_text(std::string_view text) {
    if (core::is_offline_message(text)) return std::string(text);
    return std::string(core::kOfflineMarker) + std::string(text);
}

std::string asked_again_later_text(std::string_view text) {
    if (core::is_network_refusal(text)) return std::string(text);
    return std::string(core::kAskedAgainLaterMarker) + std::string(text);
}

}  // namespace vz::musicbrainz
