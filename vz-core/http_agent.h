#pragma once
// The program's one HTTP client (libcurl underneath).
//
// Every online client (MusicBrainz, Cover Art, AcoustID, LRCLIB, ...) fills an
// `HttpAgentConfig` with its own user agent and time limits and calls
// `build_http_agent`. The agent sends GET/POST/... requests with headers and a
// body, follows redirects itself (within a limit and, when asked, only to
// allowed hosts), caps the body it reads, and gives back the status, headers
// and body as values. A request that gets no HTTP answer fails with an
// `HttpError` that says precisely what went wrong (name look-up, a time-out
// and its phase, the operating-system error number, TLS, ...), which
// `classify_request_failure` (gate.h) sorts for the network gate.
//
// The agent is cheap to copy; copies share one pool of connections and it may
// be used from several threads at once. Every `build_http_agent` call makes a
// new pool. Requests block the calling thread.
//
// A typical client, following the network gate's protocol (gate.h):
//
//     HttpAgentConfig config;
//     config.user_agent = "vinzel/0.1.7 ( https://example.org )";
//     config.timeouts.global = 30s; config.timeouts.resolve = 10s; config.timeouts.connect = 15s;
//     config.http_status_as_error = false;           // read 404/429/503 ourselves
//     HttpAgent agent = build_http_agent(config);
//     auto gate = network_gate();
//     if (gate->is_holding_off() || !gate->may_try()) return "offline: ...";
//     auto answer = agent.send({.url = url});
//     if (!answer) {
//         auto cls = classify_request_failure(answer.error());
//         gate->mark_offline_unless(cls);
//         ... answer.error().message() ...
//     } else {
//         gate->mark_online();
//         ... answer->status, answer->header("content-type"), answer->body ...
//     }

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vz::core {

enum class HttpMethod : std::uint8_t { Get, Post, Put, Delete, Head };

struct HttpHeader {
    std::string name;
    std::string value;
    friend bool operator==(const HttpHeader&, const HttpHeader&) = default;
};

// Time limits; an unset limit does not apply. libcurl has no separate
// name-look-up limit: the agent keeps each phase's limit itself.
struct HttpTimeouts {
    // The whole request, end to end, redirects included.
    std::optional<std::chrono::milliseconds> global{};
    // Resolving the host name.
    std::optional<std::chrono::milliseconds> resolve{};
    // Opening the connection (TCP and TLS), counted from the end of the look-up.
    std::optional<std::chrono::milliseconds> connect{};
    // From the connection being ready to the end of the answer's head
    // (status line and headers), sending the request included.
    std::optional<std::chrono::milliseconds> response_head{};
    // Receiving the body, from the end of the head.
    std::optional<std::chrono::milliseconds> body{};
};

inline constexpr std::uint64_t kDefaultBodyLimit = 10ull * 1024 * 1024;  // 10 MiB
inline constexpr std::uint64_t kDefaultHeadLimit = 64ull * 1024;         // 64 KiB
inline constexpr std::uint32_t kDefaultMaxRedirects = 10;

struct HttpAgentConfig {
    std::string user_agent{};
    HttpTimeouts timeouts{};
    // True (the default): an answer of status 400 or above comes back as an
    // `HttpError` of kind Status (which still carries the answer). False: every
    // status is an answer.
    bool http_status_as_error = true;
    // Redirects followed per request; 0 hands 3xx answers back as answers.
    std::uint32_t max_redirects = kDefaultMaxRedirects;
    // When not empty, a redirect is followed only to these host names
    // (compared case-insensitively, without port); a redirect elsewhere fails
    // with kind RedirectRefused. Empty: any http or https host.
    std::vector<std::string> redirect_hosts{};
    // Answers whose body grows beyond this fail with kind BodyTooLarge.
    std::uint64_t body_limit = kDefaultBodyLimit;
    // Answers whose head (status line and headers) grows beyond this fail with
    // kind HeadTooLarge.
    std::uint64_t head_limit = kDefaultHeadLimit;
    // Refuse plain http addresses (kind HttpsRequired).
    bool https_only = false;
};

struct HttpRequest {
    HttpMethod method = HttpMethod::Get;
    std::string url{};
    // Sent as given, in order. The agent adds User-Agent (unless given here).
    std::vector<HttpHeader> headers{};
    // Sent for Post and Put (possibly empty); ignored otherwise. For a form
    // POST set "Content-Type: application/x-www-form-urlencoded" in headers.
    std::string body{};
    // Overrides the agent's redirect limit for this request (0: no redirects).
    std::optional<std::uint32_t> max_redirects{};
    // Overrides the agent's body limit for this request.
    std::optional<std::uint64_t> body_limit{};
};

// `send` offers the content codings libcurl knows (gzip, deflate, br, zstd)
// and gives the body decoded, the headers as the server sent them.
// `send_streaming` offers none and passes the body on as it arrives.
struct HttpResponse {
    int status = 0;
    // In the order received, names as the server wrote them. Only the final
    // answer's headers (not those of redirects followed on the way).
    std::vector<HttpHeader> headers;
    std::string body;
    // The address that gave this answer (after redirects).
    std::string url;

    // The first header with this name, compared case-insensitively.
    std::optional<std::string_view> header(std::string_view name) const;
};

// What failed, as finely as the network gate needs it.
enum class HttpErrorKind : std::uint8_t {
    HostNotFound,      // the name look-up gave no address
    Timeout,           // a time limit ran out; see `timeout_phase`
    ConnectionFailed,  // the connection failed without an error number
    Protocol,          // a malformed or missing HTTP answer
    Tls,               // the TLS handshake or the TLS library failed
    ProxyConnect,      // CONNECT through a proxy failed
    TlsRequired,       // TLS was required but the connection is not secured
    Io,                // an input/output failure; see `os_errno` and `io_kind`
    Status,            // an answer of status >= 400 (only with http_status_as_error);
                       // an answer did come, so the network gate is marked online
    BadAddress,        // no scheme, no host, or an unsupported scheme
    HttpsRequired,     // a plain http address while the agent is https-only
    RedirectFailed,    // a redirect without a usable Location
    RedirectRefused,   // a redirect to a host or scheme that is not allowed
    TooManyRedirects,
    BodyTooLarge,
    HeadTooLarge,
    Decompression,  // the body's content coding could not be undone
    Stopped,        // the caller's body sink asked to stop
    Other,
};

enum class TimeoutPhase : std::uint8_t { Global, Resolve, Connect, ResponseHead, Body };

// The kind of an I/O failure that carries no operating-system error number.
enum class IoKind : std::uint8_t {
    Other,
    HostUnreachable,
    NetworkUnreachable,
    AddrNotAvailable,
    NetworkDown,
    InvalidInput,
    InvalidData,
};

struct HttpError {
    HttpErrorKind kind = HttpErrorKind::Other;
    TimeoutPhase timeout_phase = TimeoutPhase::Global;  // meaningful for Timeout
    std::optional<int> os_errno;                        // the OS error number, when known
    IoKind io_kind = IoKind::Other;                     // meaningful for Io without os_errno
    // For kind Status: the answer, body read within the body limit.
    std::optional<HttpResponse> response;
    // The client library's own words, e.g. "Failed to connect to 127.0.0.1 port 1".
    std::string detail;

    // One line for logs and failure texts, e.g. "connection refused (os error 111)",
    // "timed out resolving the host name", "HTTP status 503".
    std::string message() const;
};

using HttpResult = std::expected<HttpResponse, HttpError>;

// Receives the final answer's body piece by piece; return false to stop
// (the request then fails with kind Stopped). Called on the requesting thread.
using HttpBodySink = std::function<bool(std::string_view chunk)>;

class HttpAgent {
  public:
    // Sends the request and reads the whole body (up to the body limit).
    HttpResult send(const HttpRequest& request) const;

    // Sends the request and passes the final answer's body to `sink` instead
    // of keeping it; the result's body is empty. No body limit applies, and no
    // content coding is asked for, so the bytes are those the server sent.
    HttpResult send_streaming(const HttpRequest& request, const HttpBodySink& sink) const;

    const HttpAgentConfig& config() const;

    struct Shared;  // the configuration and the pool of connections

  private:
    friend HttpAgent build_http_agent(const HttpAgentConfig& config);
    explicit HttpAgent(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    HttpResult send_impl(const HttpRequest& request, const HttpBodySink* sink) const;
    std::shared_ptr<Shared> shared_;
};

// Makes an agent from the configuration with the client library's standard
// connector (TCP, TLS for https, the system resolver and certificate store).
// Never fails.
HttpAgent build_http_agent(const HttpAgentConfig& config);

// The user agent of every outside-service client of the program.
inline constexpr std::string_view kServiceUserAgent = "vinzel/0.1.7 ( https://vinzel.org/contact )";

// The time limits of every outside service's requests.
inline constexpr std::chrono::seconds kServiceRequestLimit{30};
inline constexpr std::chrono::seconds kServiceLookUpLimit{10};
inline constexpr std::chrono::seconds kServiceConnectLimit{15};

// The agent of an outside service whose addresses begin with `base`: this
// user agent, the service time limits above, every status an answer (the
// client reads 404, 429 and 503 itself), bodies up to `body_limit`, and
// redirects followed only to the host of `base` (not at all when `base` names
// no host).
HttpAgent build_service_agent(std::string_view user_agent, std::string_view base,
                              std::uint64_t body_limit);

}  // namespace vz::core
