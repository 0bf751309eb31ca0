#include "vz-core/http_agent.h"

#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include <fmt/format.h>

#include "vz-core/clock.h"

namespace vz::core {

namespace {

constexpr std::size_t kMaxIdleHandles = 8;
// How often a running transfer wakes to check its phase's limit.
constexpr long kPollMs = 50;
// libcurl's own connect limit when the configuration sets none of its own
// (libcurl's default) is kept as the limit of a phase that has none.
constexpr std::int64_t kUnsetPhaseMs = 300'000;

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

void global_init_once() {
    static const bool done = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)done;
}

enum class Phase : std::uint8_t { Resolve, Connect, Head, Body };

// One hop's transfer: what the callbacks see and decide.
struct Transfer {
    const HttpAgentConfig* config = nullptr;
    std::int64_t start_us = 0;
    Phase phase = Phase::Resolve;
    std::int64_t phase_start_us = 0;

    std::uint64_t head_bytes = 0;
    int status = 0;
    std::vector<HttpHeader> headers;
    bool head_done = false;
    // The answer will be followed as a redirect: its body is not wanted.
    bool discard_body = false;
    bool redirects_allowed = false;

    std::string body;
    std::uint64_t body_limit = kDefaultBodyLimit;
    const HttpBodySink* sink = nullptr;

    // Why a callback stopped the transfer.
    std::optional<HttpError> abort;

    void enter(Phase next) {
        phase = next;
        phase_start_us = monotonic_us();
    }
};

HttpError make_error(HttpErrorKind kind, std::string detail = {}) {
    HttpError error;
    error.kind = kind;
    error.detail = std::move(detail);
    return error;
}

HttpError make_timeout(TimeoutPhase phase) {
    HttpError error = make_error(HttpErrorKind::Timeout);
    error.timeout_phase = phase;
    return error;
}

bool is_redirect_status(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Checks the limit of the phase the transfer is in; records a time-out.
bool phase_ran_out(Transfer& t) {
    const HttpTimeouts& limits = t.config->timeouts;
    std::int64_t elapsed_ms = (monotonic_us() - t.phase_start_us) / 1000;
    auto over = [&](const std::optional<std::chrono::milliseconds>& limit) {
        return limit && elapsed_ms >= limit->count();
    };
    switch (t.phase) {
        case Phase::Resolve:
            if (over(limits.resolve)) t.abort = make_timeout(TimeoutPhase::Resolve);
            break;
        case Phase::Connect:
            if (over(limits.connect)) t.abort = make_timeout(TimeoutPhase::Connect);
            break;
        case Phase::Head:
            if (over(limits.response_head)) t.abort = make_timeout(TimeoutPhase::ResponseHead);
            break;
        case Phase::Body:
            if (over(limits.body)) t.abort = make_timeout(TimeoutPhase::Body);
            break;
    }
    return t.abort.has_value();
}

// Every socket the agent opens is close-on-exec; opening one also means the
// name look-up is over.
curl_socket_t on_open_socket(void* data, curlsocktype, struct curl_sockaddr* address) {
    auto& t = *static_cast<Transfer*>(data);
    if (t.phase == Phase::Resolve) t.enter(Phase::Connect);
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Called once the connection (new or reused) is ready, before the request goes out.
int on_prereq(void* data, char*, char*, int, int) {
    auto& t = *static_cast<Transfer*>(data);
    t.enter(Phase::Head);
    return CURL_PREREQFUNC_OK;
}

std::size_t on_header(char* buffer, std::size_t size, std::size_t count, void* data) {
    auto& t = *static_cast<Transfer*>(data);
    std::size_t length = size * count;
    if (t.head_done) return length;  // trailers
    std::string_view line(buffer, length);
    if (line.starts_with("HTTP/")) {
        // A new answer (after an interim 1xx one): start its head afresh.
        t.headers.clear();
        t.head_bytes = 0;
        std::size_t space = line.find(' ');
        t.status = 0;
        if (space != std::string_view::npos) {
            for (std::size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9';
                 ++i) {
                t.status = t.status * 10 + (line[i] - '0');
            }
        }
    }
    t.head_bytes += length;
    if (t.head_bytes > t.config->head_limit) {
        t.abort = make_error(HttpErrorKind::HeadTooLarge,
                             fmt::format("more than {} bytes", t.config->head_limit));
        return 0;
    }
    std::string_view content = trim(line);
    if (content.empty()) {
        if (t.status >= 200) {
            t.head_done = true;
            bool has_location = std::any_of(t.headers.begin(), t.headers.end(), [](auto& h) {
                return equals_ignoring_case(h.name, "location");
            });
            t.discard_body = t.redirects_allowed && is_redirect_status(t.status) && has_location;
            t.enter(Phase::Body);
        }
        return length;
    }
    if (content.starts_with("HTTP/")) return length;
    std::size_t colon = content.find(':');
    if (colon != std::string_view::npos) {
        t.headers.push_back({std::string(trim(content.substr(0, colon))),
                             std::string(trim(content.substr(colon + 1)))});
    }
    return length;
}

std::size_t on_body(char* buffer, std::size_t size, std::size_t count, void* data) {
    auto& t = *static_cast<Transfer*>(data);
    std::size_t length = size * count;
    if (t.discard_body) return length;
    if (t.sink) {
        if (!(*t.sink)(std::string_view(buffer, length))) {
            t.abort = make_error(HttpErrorKind::Stopped, "the reader stopped");
            return 0;
        }
        return length;
    }
    if (t.body.size() + length > t.body_limit) {
        t.abort = make_error(HttpErrorKind::BodyTooLarge,
                             fmt::format("more than {} bytes", t.body_limit));
        return 0;
    }
    t.body.append(buffer, length);
    return length;
}

struct ParsedUrl {
    std::string scheme;
    std::string host;
};

std::optional<ParsedUrl> parse_url(const std::string& url) {
    CURLU* handle = curl_url();
    if (!handle) throw std::bad_alloc();
    std::optional<ParsedUrl> out;
    if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        if (curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
            out = ParsedUrl{scheme, host};
            for (char& c : out->scheme) c = ascii_lower(c);
            for (char& c : out->host) c = ascii_lower(c);
        }
        curl_free(scheme);
        curl_free(host);
    }
    curl_url_cleanup(handle);
    return out;
}

// Checks an address before it is asked: a scheme and a host, http or https.
std::optional<HttpError> check_address(const HttpAgentConfig& config, const std::string& url,
                                       ParsedUrl* parsed_out) {
    auto parsed = parse_url(url);
    if (!parsed || parsed->host.empty()) {
        return make_error(HttpErrorKind::BadAddress, fmt::format("not a usable address: {}", url));
    }
    if (parsed->scheme != "http" && parsed->scheme != "https") {
        return make_error(HttpErrorKind::BadAddress,
                          fmt::format("unsupported scheme \"{}\"", parsed->scheme));
    }
    if (config.https_only && parsed->scheme != "https") {
        return make_error(HttpErrorKind::HttpsRequired, url);
    }
    if (parsed_out) *parsed_out = std::move(*parsed);
    return std::nullopt;
}

// A header goes out only as one well-formed line: a name of token
// characters, a value without line breaks or NUL, so no text a caller passes
// on can add headers or a second request.
std::optional<HttpError> check_headers(const std::vector<HttpHeader>& headers) {
    static constexpr std::string_view kTokenExtras = "!#$%&'*+-.^_`|~";
    for (const HttpHeader& header : headers) {
        bool name_ok = !header.name.empty();
        for (char c : header.name) {
            bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            if (!alnum && kTokenExtras.find(c) == std::string_view::npos) name_ok = false;
        }
        bool value_ok =
            header.value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
        if (!name_ok) return make_error(HttpErrorKind::Other, "a header name that cannot be sent");
        if (!value_ok) {
            return make_error(HttpErrorKind::Other,
                              fmt::format("a line break or NUL in header {}", header.name));
        }
    }
    return std::nullopt;
}

bool host_allowed(const HttpAgentConfig& config, std::string_view host) {
    if (config.redirect_hosts.empty()) return true;
    std::string_view bare = host;
    if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') {
        bare = bare.substr(1, bare.size() - 2);
    }
    return std::any_of(config.redirect_hosts.begin(), config.redirect_hosts.end(),
                       [&](const std::string& allowed) {
                           return equals_ignoring_case(allowed, host) ||
                                  equals_ignoring_case(allowed, bare);
                       });
}

// The curl result of one hop, sorted into the kinds the network gate needs.
HttpError error_from_curl(CURLcode code, long os_errno, const Transfer& t,
                          std::string_view detail) {
    auto with_errno = [&](HttpErrorKind kind) {
        HttpError error = make_error(kind, std::string(detail));
        if (os_errno != 0) error.os_errno = static_cast<int>(os_errno);
        return error;
    };
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return make_error(HttpErrorKind::HostNotFound, std::string(detail));
        case CURLE_OPERATION_TIMEDOUT: {
            const HttpTimeouts& limits = t.config->timeouts;
            std::int64_t total_ms = (monotonic_us() - t.start_us) / 1000;
            TimeoutPhase phase = TimeoutPhase::Global;
            bool global_ran_out = limits.global && total_ms >= limits.global->count();
            if (!global_ran_out && t.phase == Phase::Resolve) phase = TimeoutPhase::Resolve;
            if (!global_ran_out && t.phase == Phase::Connect) phase = TimeoutPhase::Connect;
            HttpError error = make_timeout(phase);
            error.detail = std::string(detail);
            return error;
        }
        case CURLE_COULDNT_CONNECT:
            return os_errno != 0 ? with_errno(HttpErrorKind::Io)
                                 : make_error(HttpErrorKind::ConnectionFailed, std::string(detail));
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
            return with_errno(HttpErrorKind::Io);
        case CURLE_GOT_NOTHING:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_HTTP3:
        case CURLE_QUIC_CONNECT_ERROR:
        case CURLE_RANGE_ERROR:
            return make_error(HttpErrorKind::Protocol, std::string(detail));
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT:
            return make_error(HttpErrorKind::Tls, std::string(detail));
        case CURLE_USE_SSL_FAILED:
            return make_error(HttpErrorKind::TlsRequired, std::string(detail));
        case CURLE_PROXY:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return make_error(HttpErrorKind::ProxyConnect, std::string(detail));
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return make_error(HttpErrorKind::BadAddress, std::string(detail));
        case CURLE_TOO_MANY_REDIRECTS:
            return make_error(HttpErrorKind::TooManyRedirects, std::string(detail));
        case CURLE_BAD_CONTENT_ENCODING:
            return make_error(HttpErrorKind::Decompression, std::string(detail));
        case CURLE_FILESIZE_EXCEEDED:
            return make_error(HttpErrorKind::BodyTooLarge, std::string(detail));
        case CURLE_OUT_OF_MEMORY:
            throw std::bad_alloc();
        default:
            return make_error(HttpErrorKind::Other, std::string(detail));
    }
}

// The socket descriptors open now.
std::vector<int> open_sockets() {
    std::vector<int> out;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return out;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        int fd = std::atoi(entry->d_name);
        struct stat st;
        if (fd != ::dirfd(dir) && ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) {
            out.push_back(fd);
        }
    }
    ::closedir(dir);
    return out;
}

// libcurl of this age makes its multi handle's wake-up socket pair without
// close-on-exec; mark the sockets that appeared while it was made. (A socket
// another thread opened meanwhile only gains a flag it should have anyway.)
CURLM* new_multi_closed_on_exec() {
    std::vector<int> before = open_sockets();
    CURLM* multi = curl_multi_init();
    for (int fd : open_sockets()) {
        if (std::find(before.begin(), before.end(), fd) != before.end()) continue;
        int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
    return multi;
}

// One transfer slot: an easy handle driven by a multi handle of its own. The
// multi handle keeps the live connections, TLS sessions and name cache, so a
// later request through the same slot reuses them.
struct Slot {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
};

void free_slot(Slot slot) {
    if (slot.easy) curl_easy_cleanup(slot.easy);
    if (slot.multi) curl_multi_cleanup(slot.multi);
}

}  // namespace

struct HttpAgent::Shared {
    HttpAgentConfig config;
    std::mutex lock;
    std::vector<Slot> idle;

    ~Shared() {
        for (Slot slot : idle) free_slot(slot);
    }

    Slot take() {
        {
            std::lock_guard guard(lock);
            if (!idle.empty()) {
                Slot slot = idle.back();
                idle.pop_back();
                return slot;
            }
        }
        Slot slot{new_multi_closed_on_exec(), curl_easy_init()};
        if (!slot.multi || !slot.easy) {
            free_slot(slot);
            throw std::bad_alloc();
        }
        return slot;
    }

    void give_back(Slot slot) {
        {
            std::lock_guard guard(lock);
            if (idle.size() < kMaxIdleHandles) {
                idle.push_back(slot);
                return;
            }
        }
        free_slot(slot);
    }
};

namespace {

struct Hop {
    HttpMethod method;
    std::string url;
    std::vector<HttpHeader> headers;
    const std::string* body;
};

struct HopResult {
    CURLcode code = CURLE_OK;
    long os_errno = 0;
    std::string detail;
    std::string redirect_url;
};

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Runs the transfer, waking at least every kPollMs to keep each phase's
// limit (libcurl keeps the whole-request and connect limits itself).
CURLcode drive(Slot slot, Transfer& t) {
    if (curl_multi_add_handle(slot.multi, slot.easy) != CURLM_OK) throw std::bad_alloc();
    CURLcode code = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(slot.multi, &running) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
        bool done = false;
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(slot.multi, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == slot.easy) {
                code = message->data.result;
                done = true;
            }
        }
        if (done) break;
        if (t.abort || phase_ran_out(t)) {
            code = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (curl_multi_poll(slot.multi, nullptr, 0, kPollMs, nullptr) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
    }
    curl_multi_remove_handle(slot.multi, slot.easy);
    return code;
}

HopResult run_hop(Slot slot, const HttpAgentConfig& config, const Hop& hop, Transfer& t,
                  std::int64_t request_start_us) {
    CURL* handle = slot.easy;
    curl_easy_reset(handle);
    char error_buffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_URL, hop.url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, config.https_only ? "https" : "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    // Whole bodies may come compressed and are decoded; a streamed body
    // arrives as the server sends it, for callers that relay or hash it.
    if (!t.sink) curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");

    bool has_user_agent = false;
    std::unique_ptr<curl_slist, SlistDeleter> header_list;
    auto append = [&](const std::string& line) {
        curl_slist* next = curl_slist_append(header_list.get(), line.c_str());
        if (!next) throw std::bad_alloc();
        (void)header_list.release();
        header_list.reset(next);
    };
    for (const HttpHeader& header : hop.headers) {
        if (equals_ignoring_case(header.name, "user-agent")) has_user_agent = true;
        // "Name;" is libcurl's way to send a header with an empty value.
        append(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
    }
    if (!has_user_agent && !config.user_agent.empty()) {
        curl_easy_setopt(handle, CURLOPT_USERAGENT, config.user_agent.c_str());
    }
    switch (hop.method) {
        case HttpMethod::Get:
            curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
            break;
        case HttpMethod::Head:
            curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
            break;
        case HttpMethod::Post:
        case HttpMethod::Put:
            append("Expect:");  // no 100-continue round trip
            curl_easy_setopt(handle, CURLOPT_POST, 1L);
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(hop.body->size()));
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, hop.body->data());
            if (hop.method == HttpMethod::Put) {
                curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "PUT");
            }
            break;
        case HttpMethod::Delete:
            curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "DELETE");
            break;
    }
    if (header_list) curl_easy_setopt(handle, CURLOPT_HTTPHEADER, header_list.get());

    const HttpTimeouts& limits = config.timeouts;
    if (limits.global) {
        std::int64_t left = limits.global->count() - (monotonic_us() - request_start_us) / 1000;
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(std::max<std::int64_t>(1, left)));
    }
    if (limits.resolve || limits.connect) {
        // libcurl's connect limit runs from the start and so covers the look-up
        // too; the progress callback keeps each phase's own limit.
        std::int64_t both = (limits.resolve ? limits.resolve->count() : kUnsetPhaseMs) +
                            (limits.connect ? limits.connect->count() : kUnsetPhaseMs);
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(both));
    }

    curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
    curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, &t);
    curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, on_prereq);
    curl_easy_setopt(handle, CURLOPT_PREREQDATA, &t);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &t);

    t.enter(Phase::Resolve);
    HopResult result;
    result.code = drive(slot, t);
    curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &result.os_errno);
    result.detail = error_buffer[0] != '\0' ? std::string(error_buffer)
                                            : std::string(curl_easy_strerror(result.code));
    char* location = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
        result.redirect_url = location;
    }
    // The handle goes back to the pool without pointers into this frame.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    return result;
}

}  // namespace

std::string HttpError::message() const {
    auto with_detail = [&](std::string_view what) {
        return detail.empty() ? std::string(what) : fmt::format("{}: {}", what, detail);
    };
    switch (kind) {
        case HttpErrorKind::HostNotFound:
            return with_detail("host name not found");
        case HttpErrorKind::Timeout:
            switch (timeout_phase) {
                case TimeoutPhase::Global:
                    return "timed out (whole request)";
                case TimeoutPhase::Resolve:
                    return "timed out resolving the host name";
                case TimeoutPhase::Connect:
                    return "timed out connecting";
                case TimeoutPhase::ResponseHead:
                    return "timed out waiting for the answer";
                case TimeoutPhase::Body:
                    return "timed out receiving the body";
            }
            return "timed out";
        case HttpErrorKind::ConnectionFailed:
            return with_detail("connection failed");
        case HttpErrorKind::Protocol:
            return with_detail("protocol error");
        case HttpErrorKind::Tls:
            return with_detail("TLS failure");
        case HttpErrorKind::ProxyConnect:
            return with_detail("proxy connection failed");
        case HttpErrorKind::TlsRequired:
            return with_detail("TLS required but not available");
        case HttpErrorKind::Io:
            if (os_errno) {
                std::string text = std::strerror(*os_errno);
                if (!text.empty()) text[0] = ascii_lower(text[0]);
                return fmt::format("{} (os error {})", text, *os_errno);
            }
            return with_detail("input/output failure");
        case HttpErrorKind::Status:
            return fmt::format("HTTP status {}", response ? response->status : 0);
        case HttpErrorKind::BadAddress:
            return with_detail("bad address");
        case HttpErrorKind::HttpsRequired:
            return with_detail("https required");
        case HttpErrorKind::RedirectFailed:
            return with_detail("redirect failed");
        case HttpErrorKind::RedirectRefused:
            return with_detail("redirect refused");
        case HttpErrorKind::TooManyRedirects:
            return with_detail("too many redirects");
        case HttpErrorKind::BodyTooLarge:
            return with_detail("answer body too large");
        case HttpErrorKind::HeadTooLarge:
            return with_detail("answer head too large");
        case HttpErrorKind::Decompression:
            return with_detail("body decompression failed");
        case HttpErrorKind::Stopped:
            return with_detail("stopped");
        case HttpErrorKind::Other:
            return with_detail("request failed");
    }
    return detail;
}

std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
    for (const HttpHeader& h : headers) {
        if (equals_ignoring_case(h.name, name)) return std::string_view(h.value);
    }
    return std::nullopt;
}

const HttpAgentConfig& HttpAgent::config() const {
    return shared_->config;
}

HttpResult HttpAgent::send(const HttpRequest& request) const {
    return send_impl(request, nullptr);
}

HttpResult HttpAgent::send_streaming(const HttpRequest& request, const HttpBodySink& sink) const {
    return send_impl(request, &sink);
}

HttpResult HttpAgent::send_impl(const HttpRequest& request, const HttpBodySink* sink) const {
    const HttpAgentConfig& config = shared_->config;
    const std::int64_t start_us = monotonic_us();
    const std::uint32_t max_redirects = request.max_redirects.value_or(config.max_redirects);

    Hop hop{request.method, request.url, request.headers, &request.body};
    ParsedUrl current;
    if (auto bad = check_address(config, hop.url, &current)) return std::unexpected(*bad);
    if (auto bad = check_headers(request.headers)) return std::unexpected(*bad);

    for (std::uint32_t followed = 0;; ++followed) {
        Transfer t;
        t.config = &config;
        t.start_us = start_us;
        t.redirects_allowed = followed < max_redirects;
        t.body_limit = request.body_limit.value_or(config.body_limit);
        t.sink = sink;

        Slot slot = shared_->take();
        HopResult hop_result;
        try {
            hop_result = run_hop(slot, config, hop, t, start_us);
        } catch (...) {
            free_slot(slot);
            throw;
        }
        long status = 0;
        curl_easy_getinfo(slot.easy, CURLINFO_RESPONSE_CODE, &status);
        shared_->give_back(slot);

        if (hop_result.code != CURLE_OK) {
            if (t.abort) return std::unexpected(std::move(*t.abort));
            return std::unexpected(
                error_from_curl(hop_result.code, hop_result.os_errno, t, hop_result.detail));
        }

        HttpResponse response;
        response.status = static_cast<int>(status);
        response.headers = std::move(t.headers);
        response.url = hop.url;

        if (is_redirect_status(response.status) && response.header("location") &&
            max_redirects > 0) {
            if (followed >= max_redirects) {
                return std::unexpected(make_error(HttpErrorKind::TooManyRedirects,
                                                  fmt::format("more than {}", max_redirects)));
            }
            if (hop_result.redirect_url.empty()) {
                return std::unexpected(make_error(HttpErrorKind::RedirectFailed,
                                                  std::string(*response.header("location"))));
            }
            ParsedUrl next;
            if (auto bad = check_address(config, hop_result.redirect_url, &next)) {
                HttpError refused = std::move(*bad);
                refused.kind = HttpErrorKind::RedirectRefused;
                return std::unexpected(std::move(refused));
            }
            if (!host_allowed(config, next.host)) {
                return std::unexpected(make_error(
                    HttpErrorKind::RedirectRefused,
                    fmt::format("a redirect to a host that is not allowed: {}", next.host)));
            }
            // 303, and 301/302 after a POST, go on as GET without the body.
            bool to_get =
                response.status == 303 || ((response.status == 301 || response.status == 302) &&
                                           hop.method == HttpMethod::Post);
            if (to_get && hop.method != HttpMethod::Head) {
                hop.method = HttpMethod::Get;
                std::erase_if(hop.headers, [](const HttpHeader& h) {
                    return equals_ignoring_case(h.name, "content-type") ||
                           equals_ignoring_case(h.name, "content-length");
                });
            }
            // Credentials are not carried to another host.
            if (next.host != current.host) {
                std::erase_if(hop.headers, [](const HttpHeader& h) {
                    return equals_ignoring_case(h.name, "authorization") ||
                           equals_ignoring_case(h.name, "cookie");
                });
            }
            hop.url = std::move(hop_result.redirect_url);
            current = std::move(next);
            continue;
        }

        response.body = std::move(t.body);
        if (config.http_status_as_error && response.status >= 400) {
            HttpError error = make_error(HttpErrorKind::Status);
            error.response = std::move(response);
            return std::unexpected(std::move(error));
        }
        return response;
    }
}

HttpAgent build_http_agent(const HttpAgentConfig& config) {
    global_init_once();
    auto shared = std::make_shared<HttpAgent::Shared>();
    shared->config = config;
    return HttpAgent(std::move(shared));
}

HttpAgent build_service_agent(std::string_view user_agent, std::string_view base,
                              std::uint64_t body_limit) {
    HttpAgentConfig config;
    config.user_agent = std::string(user_agent);
    config.timeouts.global = kServiceRequestLimit;
    config.timeouts.resolve = kServiceLookUpLimit;
    config.timeouts.connect = kServiceConnectLimit;
    config.http_status_as_error = false;
    config.body_limit = body_limit;
    auto parsed = parse_url(std::string(base));
    if (parsed && !parsed->host.empty())
        config.redirect_hosts.push_back(std::move(parsed->host));
    else
        config.max_redirects = 0;
    return build_http_agent(config);
}

}  // namespace vz::core
