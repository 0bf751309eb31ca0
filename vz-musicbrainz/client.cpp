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

std::int64_t whole_ms(std::chrono::nanoseconds d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// "{url}: {message}", marked offline unless the failure is of class Other.
std::string failure_text(std::string_view url, const core::HttpError& failure) {
    std::string text = fmt::format("{}: {}", url, failure.message());
    if (core::classify_request_failure(failure) == core::RequestFailureClass::Other) return text;
    return core::with_offline_marker(text);
}

}  // namespace

core::HttpAgent build_musicbrainz_agent(std::string_view base) {
    return core::build_service_agent(kUserAgent, base, kAnswerLimit);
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
    gate_wait_logged(client.gate, client.priority, kGateLog, kLetThroughMessage, url).release();
}

Fetched musicbrainz_get(const MusicBrainzClient& client, std::string_view path) {
    if (!client.agent) return Fetched::failure(std::string(kNotLookedUp));
    const std::string url = fmt::format("{}/{}", client.base, path);
    core::HttpRequest request;
    request.url = url;
    core::ServiceRequestRules rules;
    rules.network = client.network.get();
    rules.before_each_send = [&] { wait_musicbrainz_turn(client, url); };
    rules.on_answer = [&](const core::HttpResponse& answer) {
        kLog.debug(kAnsweredMessage, {{"status", answer.status}, {"url", url}});
    };
    rules.asks_again_later = [](int status) { return status == 429 || status == 503; };
    rules.max_sends = kMaxAttempts;
    rules.first_backoff = std::chrono::milliseconds(whole_ms(client.backoff));
    auto answer = core::send_to_service(*client.agent, request, rules);
    if (!answer) {
        const core::ServiceFailure& failure = answer.error();
        if (failure.kind == core::ServiceFailureKind::NotAsked)
            return Fetched::failure(
                core::with_offline_marker(url + std::string(kNotAskedNoInternet)));
        if (failure.kind == core::ServiceFailureKind::NoAnswer)
            kLog.warn(kUnreachableMessage, {{"error", failure.error->message()}, {"url", url}});
        return Fetched::failure(failure_text(url, *failure.error));
    }
    const int status = answer->status;
    if (status == 200) {
        if (!core::is_valid_utf8(answer->body))
            return Fetched::failure(fmt::format("{}: {}", url, kAnswerNotUtf8));
        return Fetched::answer(std::move(answer->body));
    }
    if (status == 404) return Fetched::not_found();
    const std::string status_text = fmt::format("{}: HTTP {}", url, status);
    // 429 and 503 come back only once the repeats ran out.
    if (status == 429 || (status >= 500 && status <= 599))
        return Fetched::failure(core::with_asked_again_later_marker(status_text));
    return Fetched::failure(status_text);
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
    if (answer || core::answer_came(answer.error())) {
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
    return answer.has_value() || core::answer_came(answer.error());
}

std::string request_failure_text(core::NetworkGate* network, std::string_view url,
                                 const core::HttpError& failure) {
    if (network) network->mark_offline_unless(core::classify_request_failure(failure));
    return failure_text(url, failure);
}

}  // namespace vz::musicbrainz
