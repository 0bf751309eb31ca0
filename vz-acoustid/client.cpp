#include "vz-acoustid/client.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "vz-core/clock.h"
#include "vz-core/utf8.h"
#include "vz-log/log.h"

namespace vz::acoustid {
namespace {

constexpr log::Target kLog{kLogTarget};

// The moment the last AcoustID request was let go, for the whole process.
struct Spacing {
    std::mutex lock;
    std::optional<std::int64_t> last_us;
};

Spacing& spacing() {
    static Spacing* s = new Spacing();  // lives for the whole process
    return *s;
}

// Keeps requests at least 340 ms apart; a caller that must wait sleeps holding
// the lock, so the others queue behind it.
void wait_for_spacing() {
    Spacing& s = spacing();
    std::lock_guard guard(s.lock);
    if (s.last_us) {
        // A clock that reads earlier than the last request counts as no time
        // elapsed, so nobody waits longer than the spacing.
        const std::int64_t elapsed_us =
            std::max<std::int64_t>(0, core::monotonic_us() - *s.last_us);
        const std::int64_t spacing_us = kSpacing.count() * 1000;
        if (elapsed_us < spacing_us) core::sleep_ms((spacing_us - elapsed_us + 999) / 1000);
    }
    s.last_us = core::monotonic_us();
}

std::string endpoint_from_env() {
    const char* value = std::getenv(std::string(kBaseEnv).c_str());
    std::string_view base = kServiceBase;
    if (value != nullptr && core::is_valid_utf8(value) && !core::trim_unicode_space(value).empty())
        base = value;
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    return fmt::format("{}{}", base, kLookupPath);
}

// Form encoding: letters, digits and !()*-._~ stay, every other byte is
// %XX, then %20 is written +.
void append_form_encoded(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                           (b >= '0' && b <= '9') || b == '!' || b == '(' || b == ')' || b == '*' ||
                           b == '-' || b == '.' || b == '_' || b == '~';
        if (plain) {
            out.push_back(ch);
        } else if (b == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0x0F]);
        }
    }
}

// The failure of a call that got no answer (or whose body could not be read).
std::string failure_text(const core::HttpError& error) {
    if (core::classify_request_failure(error) == core::RequestFailureClass::Other)
        return fmt::format("{}{}", kServicePrefix, error.message());
    return core::with_offline_marker(fmt::format("{}{}", kUnreachable, error.message()));
}

}  // namespace

AcoustidClient acoustid_client(std::string_view key) {
    AcoustidClient client;
    client.key = std::string(core::trim_unicode_space(key));
    client.endpoint = endpoint_from_env();
    client.agent = core::build_service_agent(kUserAgent, client.endpoint, kAnswerLimit);
    client.network = core::network_gate();
    return client;
}

AcoustidClient acoustid_client_offline() {
    AcoustidClient client;
    client.endpoint = endpoint_from_env();
    client.network = core::network_gate();
    return client;
}

std::string lookup_form_body(std::string_view key, std::uint32_t duration,
                             std::string_view fingerprint) {
    std::string body = "client=";
    append_form_encoded(body, key);
    body += "&duration=";
    body += std::to_string(duration);
    body += "&fingerprint=";
    append_form_encoded(body, fingerprint);
    body += "&meta=";
    append_form_encoded(body, "recordings releasegroups compress");
    body += "&format=json";
    return body;
}

std::expected<std::string, std::string> acoustid_lookup(const AcoustidClient& client,
                                                        std::string_view fingerprint,
                                                        std::uint32_t duration) {
    if (!client.agent) return std::unexpected(std::string(kNotLookedUp));
    if (client.key.empty()) return std::unexpected(std::string(kNoKey));
    core::HttpRequest request;
    request.method = core::HttpMethod::Post;
    request.url = client.endpoint;
    request.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
    request.body = lookup_form_body(client.key, duration, fingerprint);

    core::ServiceRequestRules rules;
    rules.network = client.network.get();
    rules.before_each_send = wait_for_spacing;
    rules.on_answer = [](const core::HttpResponse& answer) {
        kLog.debug(kAnsweredMessage, {{"status", answer.status}});
    };
    rules.asks_again_later = [](int status) {
        return status == 429 || (status >= 500 && status <= 599);
    };
    rules.max_sends = kMaxAttempts;
    rules.first_backoff = kFirstBackoff;
    auto answer = core::send_to_service(*client.agent, request, rules);
    if (!answer) {
        if (answer.error().kind == core::ServiceFailureKind::NotAsked)
            return std::unexpected(std::string(kNotAsked));
        return std::unexpected(failure_text(*answer.error().error));
    }
    const int status = answer->status;
    if (status == 200 || status == 400 || status == 401 || status == 403) {
        if (!core::is_valid_utf8(answer->body))
            return std::unexpected(fmt::format("{}{}", kServicePrefix, kAnswerNotUtf8));
        return std::move(answer->body);
    }
    const std::string status_text = fmt::format("{}{}", kHttpStatus, status);
    if (rules.asks_again_later(status))
        return std::unexpected(core::with_asked_again_later_marker(status_text));
    return std::unexpected(status_text);
}

bool is_key_refusal(std::string_view failure) {
    return failure.starts_with(kKeyRefused);
}

}  // namespace vz::acoustid
