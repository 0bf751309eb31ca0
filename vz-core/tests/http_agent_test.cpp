// The agent against real servers on this machine: its own small server on
// loopback, a closed port, a server that never answers, `openssl s_server`
// with a self-signed certificate, and a name under ".invalid". The failure
// classes come from what libcurl really reports.
#include "vz-core/http_agent.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "vz-core/gate.h"
#include "vz-core/tests/loopback_server.h"

extern char** environ;

namespace vz::core {
namespace {

using namespace std::chrono_literals;

using testing::LoopbackOptions;
using testing::LoopbackRequest;
using testing::LoopbackResponse;
using testing::LoopbackServer;

// A handler that gets each request as it came and gives the bytes to answer;
// none leaves the connection open and silent.
LoopbackServer::Handler raw_handler(
    std::function<std::optional<std::string>(const std::string& request)> handler) {
    return [handler = std::move(handler)](const LoopbackRequest& request) {
        std::optional<std::string> bytes = handler(request.raw);
        return bytes ? LoopbackResponse::bytes(std::move(*bytes)) : LoopbackResponse::silent();
    };
}

std::string answer(int status, std::string_view reason, std::string_view body,
                   std::string_view extra_headers = "") {
    return fmt::format("HTTP/1.1 {} {}\r\nContent-Length: {}\r\nConnection: close\r\n{}\r\n{}",
                       status, reason, body.size(), extra_headers, body);
}

int closed_port() {
    return LoopbackServer::closed_port();
}

HttpAgentConfig short_config() {
    HttpAgentConfig config;
    config.user_agent = "vinzel-test/1";
    config.timeouts.global = 20s;
    config.timeouts.resolve = 5s;
    config.timeouts.connect = 5s;
    return config;
}

TEST(HttpAgent, ClosedPortIsRefusedUnreachableAndTransient) {
    HttpAgent agent = build_http_agent(short_config());
    auto result = agent.send({.url = fmt::format("http://127.0.0.1:{}/", closed_port())});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, HttpErrorKind::Io);
    EXPECT_EQ(result.error().os_errno, ECONNREFUSED);
    EXPECT_EQ(result.error().message(), "connection refused (os error 111)");
    EXPECT_EQ(classify_request_failure(result.error()), RequestFailureClass::Unreachable);
    EXPECT_TRUE(is_transient_request_failure(result.error()));
}

TEST(HttpAgent, ServiceUnavailableIsAnAnswerOrAStatusErrorOfClassOther) {
    LoopbackServer server(
        raw_handler([](const std::string&) { return answer(503, "Busy", "come back"); }));
    HttpAgentConfig config = short_config();
    config.http_status_as_error = false;
    auto as_answer = build_http_agent(config).send({.url = server.url("/")});
    ASSERT_TRUE(as_answer) << as_answer.error().message();
    EXPECT_EQ(as_answer->status, 503);
    EXPECT_EQ(as_answer->body, "come back");

    config.http_status_as_error = true;
    auto as_error = build_http_agent(config).send({.url = server.url("/")});
    ASSERT_FALSE(as_error);
    EXPECT_EQ(as_error.error().kind, HttpErrorKind::Status);
    ASSERT_TRUE(as_error.error().response);
    EXPECT_EQ(as_error.error().response->status, 503);
    EXPECT_EQ(as_error.error().response->body, "come back");
    EXPECT_EQ(as_error.error().message(), "HTTP status 503");
    EXPECT_EQ(classify_request_failure(as_error.error()), RequestFailureClass::Other);
    EXPECT_FALSE(is_transient_request_failure(as_error.error()));
}

TEST(HttpAgent, StalledServerTimesOutWaitingForTheHead) {
    LoopbackServer server(raw_handler([](const std::string&) { return std::nullopt; }));
    HttpAgentConfig config = short_config();
    config.timeouts.response_head = 300ms;
    auto result = build_http_agent(config).send({.url = server.url("/")});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, HttpErrorKind::Timeout);
    EXPECT_EQ(result.error().timeout_phase, TimeoutPhase::ResponseHead);
    EXPECT_EQ(classify_request_failure(result.error()), RequestFailureClass::Unreachable);
    EXPECT_FALSE(is_transient_request_failure(result.error()));
}

TEST(HttpAgent, StalledServerRunsOutTheWholeRequestLimit) {
    LoopbackServer server(raw_handler([](const std::string&) { return std::nullopt; }));
    HttpAgentConfig config = short_config();
    config.timeouts.global = 300ms;
    auto result = build_http_agent(config).send({.url = server.url("/")});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, HttpErrorKind::Timeout);
    EXPECT_EQ(result.error().timeout_phase, TimeoutPhase::Global);
    EXPECT_EQ(classify_request_failure(result.error()), RequestFailureClass::Unreachable);
}

TEST(HttpAgent, BodyThatStopsComingTimesOutInTheBodyPhase) {
    // A server that sends the head and part of the body, then goes quiet.
    LoopbackServer server([](const LoopbackRequest&) {
        return LoopbackResponse::silent("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly part");
    });
    HttpAgentConfig config = short_config();
    config.timeouts.body = 300ms;
    auto result = build_http_agent(config).send({.url = server.url("/")});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, HttpErrorKind::Timeout);
    EXPECT_EQ(result.error().timeout_phase, TimeoutPhase::Body);
    EXPECT_FALSE(is_transient_request_failure(result.error()));
}

// A listener whose queue is full and that never accepts: the kernel drops
// further connection attempts, so connecting runs out of time.
TEST(HttpAgent, FullListenQueueTimesOutConnecting) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 0), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        (void)::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        fillers.push_back(c);
    }
    HttpAgentConfig config = short_config();
    config.timeouts.connect = 300ms;
    auto result = build_http_agent(config).send(
        {.url = fmt::format("http://127.0.0.1:{}/", ntohs(addr.sin_port))});
    for (int c : fillers) ::close(c);
    ::close(fd);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, HttpErrorKind::Timeout) << result.error().message();
    EXPECT_EQ(result.error().timeout_phase, TimeoutPhase::Connect);
    EXPECT_EQ(result.error().message(), "timed out connecting");
    EXPECT_EQ(classify_request_failure(result.error()), RequestFailureClass::Unreachable);
    EXPECT_FALSE(is_transient_request_failure(result.error()));
}

TEST(HttpAgent, UnresolvableNameIsNoNetwork) {
    auto result = build_http_agent(short_config()).send({.url = "http://vinzel-test.invalid/"});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, HttpErrorKind::HostNotFound) << result.error().message();
    EXPECT_EQ(classify_request_failure(result.error()), RequestFailureClass::NoNetwork);
    EXPECT_FALSE(is_transient_request_failure(result.error()));

    // And so it closes the gate, following the client protocol.
    NetworkGate gate;
    gate.mark_offline_unless(classify_request_failure(result.error()));
    EXPECT_EQ(gate.state(), GateState::Offline);
}

// A look-up that cannot finish within its limit (here none at all): the
// name-resolution phase ran out, which means no network.
TEST(HttpAgent, LookUpOverItsLimitIsNoNetwork) {
    HttpAgentConfig config = short_config();
    config.timeouts.resolve = 0ms;
    auto result = build_http_agent(config).send({.url = "http://vinzel-slow.invalid/"});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, HttpErrorKind::Timeout) << result.error().message();
    EXPECT_EQ(result.error().timeout_phase, TimeoutPhase::Resolve);
    EXPECT_EQ(result.error().message(), "timed out resolving the host name");
    EXPECT_EQ(classify_request_failure(result.error()), RequestFailureClass::NoNetwork);
    EXPECT_FALSE(is_transient_request_failure(result.error()));
}

// `openssl s_server` with a certificate made here and trusted by nobody.
class SelfSignedServer {
  public:
    SelfSignedServer() {
        dir_ = std::filesystem::temp_directory_path() /
               fmt::format("vz-gate-tls-{}-{}", ::getpid(), counter_++);
        std::filesystem::create_directories(dir_);
        std::string make = fmt::format(
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
            "-keyout '{0}/key.pem' -out '{0}/cert.pem' >/dev/null 2>&1",
            dir_.string());
        if (std::system(make.c_str()) != 0) throw std::runtime_error("openssl req failed");
        port_ = closed_port();
        std::string accept = fmt::format("127.0.0.1:{}", port_);
        std::string cert = (dir_ / "cert.pem").string();
        std::string key = (dir_ / "key.pem").string();
        const char* argv[] = {"openssl",      "s_server", "-quiet",     "-accept",
                              accept.c_str(), "-cert",    cert.c_str(), "-key",
                              key.c_str(),    "-www",     nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        int rc =
            posix_spawnp(&pid_, "openssl", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw std::runtime_error("openssl s_server did not start");
        // Wait until it listens (not a timing assertion: readiness only).
        for (int i = 0; i < 400; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(static_cast<std::uint16_t>(port_));
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            ::close(fd);
            if (up) return;
            std::this_thread::sleep_for(25ms);
        }
        throw std::runtime_error("openssl s_server did not listen");
    }
    ~SelfSignedServer() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        std::filesystem::remove_all(dir_);
    }
    int port() const { return port_; }

  private:
    static inline int counter_ = 0;
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

TEST(HttpAgent, UntrustedCertificateIsATlsFailure) {
    SelfSignedServer server;
    auto result = build_http_agent(short_config())
                      .send({.url = fmt::format("https://127.0.0.1:{}/", server.port())});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, HttpErrorKind::Tls) << result.error().message();
    EXPECT_EQ(classify_request_failure(result.error()), RequestFailureClass::Unreachable);
    EXPECT_TRUE(is_transient_request_failure(result.error()));
}

TEST(HttpAgent, SendsMethodHeadersAndBodyAndReadsTheAnswer) {
    LoopbackServer server(raw_handler([](const std::string&) {
        return answer(200, "OK", "hello", "X-Thing: one\r\nx-thing: two\r\n");
    }));
    HttpAgent agent = build_http_agent(short_config());
    HttpRequest request;
    request.method = HttpMethod::Post;
    request.url = server.url("/submit?x=1");
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"X-VZ-Test", "yes"}};
    request.body = "a=1&b=%20";
    auto result = agent.send(request);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->body, "hello");
    EXPECT_EQ(result->header("x-THING"), "one");
    EXPECT_EQ(result->header("missing"), std::nullopt);
    EXPECT_EQ(result->url, server.url("/submit?x=1"));

    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].raw.starts_with("POST /submit?x=1 HTTP/1.1\r\n")) << seen[0].raw;
    EXPECT_NE(seen[0].raw.find("\r\nUser-Agent: vinzel-test/1\r\n"), std::string::npos);
    EXPECT_NE(seen[0].raw.find("\r\nX-VZ-Test: yes\r\n"), std::string::npos);
    EXPECT_NE(seen[0].raw.find("\r\nContent-Length: 9\r\n"), std::string::npos);
    EXPECT_EQ(seen[0].raw.find("Expect:"), std::string::npos);
    EXPECT_TRUE(seen[0].raw.ends_with("\r\n\r\na=1&b=%20"));
}

TEST(HttpAgent, BodyLimitAndHeadLimit) {
    std::string big(5000, 'x');
    LoopbackServer server(raw_handler([&](const std::string& request) {
        if (request.starts_with("GET /head")) {
            return answer(200, "OK", "", fmt::format("X-Long: {}\r\n", std::string(3000, 'y')));
        }
        return answer(200, "OK", big);
    }));
    HttpAgentConfig config = short_config();
    config.body_limit = 4999;
    config.head_limit = 2000;
    HttpAgent agent = build_http_agent(config);

    auto over = agent.send({.url = server.url("/body")});
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind, HttpErrorKind::BodyTooLarge);
    EXPECT_EQ(classify_request_failure(over.error()), RequestFailureClass::Other);

    auto exact = agent.send({.url = server.url("/body"), .body_limit = 5000});
    ASSERT_TRUE(exact) << exact.error().message();
    EXPECT_EQ(exact->body.size(), 5000u);

    auto head = agent.send({.url = server.url("/head")});
    ASSERT_FALSE(head);
    EXPECT_EQ(head.error().kind, HttpErrorKind::HeadTooLarge);
}

TEST(HttpAgent, StreamingPassesTheBodyAndMayStop) {
    std::string big(300'000, 'z');
    LoopbackServer server(raw_handler([&](const std::string&) { return answer(200, "OK", big); }));
    HttpAgentConfig config = short_config();
    config.body_limit = 10;  // no limit applies to a streamed body
    HttpAgent agent = build_http_agent(config);
    std::string got;
    auto result = agent.send_streaming({.url = server.url("/")}, [&](std::string_view chunk) {
        got.append(chunk);
        return true;
    });
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->body, "");
    EXPECT_EQ(got, big);

    auto stopped =
        agent.send_streaming({.url = server.url("/")}, [](std::string_view) { return false; });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, HttpErrorKind::Stopped);
}

// A gzip-coded answer, made with python3's gzip module: `send` asks for
// codings and decodes; `send_streaming` asks for none and passes bytes on.
TEST(HttpAgent, ContentCodingDecodedOnlyForWholeBodies) {
    FILE* pipe = ::popen(
        "python3 -c \"import gzip,sys; sys.stdout.buffer.write(gzip.compress(b'hello ' * 50))\"",
        "r");
    ASSERT_NE(pipe, nullptr);
    std::string coded;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) coded.append(buffer, n);
    ASSERT_EQ(::pclose(pipe), 0);
    ASSERT_GT(coded.size(), 10u);
    LoopbackServer server(raw_handler([&](const std::string& request) {
        bool offered = request.find("Accept-Encoding:") != std::string::npos;
        if (!offered) return answer(200, "OK", "plain");
        if (request.starts_with("GET /broken")) {
            return answer(200, "OK", "not gzip at all", "Content-Encoding: gzip\r\n");
        }
        return answer(200, "OK", coded, "Content-Encoding: gzip\r\n");
    }));
    HttpAgent agent = build_http_agent(short_config());
    auto whole = agent.send({.url = server.url("/")});
    ASSERT_TRUE(whole) << whole.error().message();
    std::string expected;
    for (int i = 0; i < 50; ++i) expected += "hello ";
    EXPECT_EQ(whole->body, expected);
    EXPECT_EQ(whole->header("content-encoding"), "gzip");

    std::string streamed;
    auto raw = agent.send_streaming({.url = server.url("/")}, [&](std::string_view chunk) {
        streamed.append(chunk);
        return true;
    });
    ASSERT_TRUE(raw) << raw.error().message();
    EXPECT_EQ(streamed, "plain");

    auto broken = agent.send({.url = server.url("/broken")});
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind, HttpErrorKind::Decompression) << broken.error().message();
    EXPECT_EQ(classify_request_failure(broken.error()), RequestFailureClass::Other);
}

TEST(HttpAgent, RedirectsFollowedWithinLimitAndAllowedHosts) {
    std::string self;
    LoopbackServer server(
        raw_handler([&](const std::string& request) -> std::optional<std::string> {
            if (request.starts_with("POST /see-other")) {
                return answer(303, "See Other", "", "Location: /final\r\n");
            }
            if (request.starts_with("GET /loop")) {
                return answer(302, "Found", "moved body", "Location: /loop\r\n");
            }
            if (request.starts_with("GET /away")) {
                return answer(
                    302, "Found", "",
                    fmt::format("Location: {}\r\n", "http://localhost" + self + "/final"));
            }
            if (request.starts_with("GET /final")) return answer(200, "OK", "arrived");
            return answer(404, "Not Found", "");
        }));
    self = fmt::format(":{}", server.port());

    HttpAgentConfig config = short_config();
    config.http_status_as_error = false;
    config.max_redirects = 3;
    config.redirect_hosts = {"127.0.0.1"};
    HttpAgent agent = build_http_agent(config);

    // 303 after a POST goes on as a GET without the body.
    auto see_other = agent.send({.method = HttpMethod::Post,
                                 .url = server.url("/see-other"),
                                 .headers = {{"Authorization", "Bearer s"}},
                                 .body = "payload"});
    ASSERT_TRUE(see_other) << see_other.error().message();
    EXPECT_EQ(see_other->status, 200);
    EXPECT_EQ(see_other->body, "arrived");
    EXPECT_EQ(see_other->url, server.url("/final"));
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[1].raw.starts_with("GET /final HTTP/1.1\r\n")) << seen[1].raw;
    EXPECT_EQ(seen[1].raw.find("payload"), std::string::npos);
    // Same host: the credentials go along.
    EXPECT_NE(seen[1].raw.find("Authorization: Bearer s"), std::string::npos);

    auto loop = agent.send({.url = server.url("/loop")});
    ASSERT_FALSE(loop);
    EXPECT_EQ(loop.error().kind, HttpErrorKind::TooManyRedirects);
    EXPECT_EQ(server.requests().size(), 2u + 4u);  // the first ask and three redirects

    auto no_follow = agent.send({.url = server.url("/loop"), .max_redirects = 0});
    ASSERT_TRUE(no_follow) << no_follow.error().message();
    EXPECT_EQ(no_follow->status, 302);
    EXPECT_EQ(no_follow->header("location"), "/loop");
    EXPECT_EQ(no_follow->body, "moved body");

    auto away = agent.send({.url = server.url("/away")});
    ASSERT_FALSE(away);
    EXPECT_EQ(away.error().kind, HttpErrorKind::RedirectRefused);
    EXPECT_EQ(classify_request_failure(away.error()), RequestFailureClass::Other);

    config.redirect_hosts.push_back("LOCALHOST");
    auto allowed = build_http_agent(config).send({.url = server.url("/away")});
    ASSERT_TRUE(allowed) << allowed.error().message();
    EXPECT_EQ(allowed->body, "arrived");
}

TEST(HttpAgent, ServiceAgentReadsEveryStatusAndFollowsOnlyItsOwnHost) {
    std::string self;
    LoopbackServer server([&](const LoopbackRequest& request) {
        if (request.target == "/ws/moved") return LoopbackResponse::redirect(302, "/ws/final");
        if (request.target == "/ws/away")
            return LoopbackResponse::redirect(302, "http://localhost" + self + "/ws/final");
        if (request.target == "/ws/final") return LoopbackResponse::text(200, "arrived");
        if (request.target == "/ws/big") return LoopbackResponse::text(200, "eleven byte");
        return LoopbackResponse::text(503, "later");
    });
    self = fmt::format(":{}", server.port());
    HttpAgent agent = build_service_agent("vinzel-test/2", server.url("/ws"), 10);

    auto busy = agent.send({.url = server.url("/ws/busy")});
    ASSERT_TRUE(busy) << busy.error().message();
    EXPECT_EQ(busy->status, 503);
    EXPECT_EQ(busy->body, "later");

    auto moved = agent.send({.url = server.url("/ws/moved")});
    ASSERT_TRUE(moved) << moved.error().message();
    EXPECT_EQ(moved->body, "arrived");

    auto away = agent.send({.url = server.url("/ws/away")});
    ASSERT_FALSE(away);
    EXPECT_EQ(away.error().kind, HttpErrorKind::RedirectRefused);

    auto big = agent.send({.url = server.url("/ws/big")});
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().kind, HttpErrorKind::BodyTooLarge);

    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.header("user-agent"), "vinzel-test/2") << request.target;
    }

    // A base without a host allows no redirect: the 3xx is the answer.
    auto hostless = build_service_agent("vinzel-test/2", "not an address", 10)
                        .send({.url = server.url("/ws/moved")});
    ASSERT_TRUE(hostless) << hostless.error().message();
    EXPECT_EQ(hostless->status, 302);
}

TEST(HttpAgent, AddressesThatCannotBeAsked) {
    HttpAgentConfig config = short_config();
    HttpAgent agent = build_http_agent(config);
    for (const char* url : {"", "not an address", "ftp://127.0.0.1/file", "http://"}) {
        auto result = agent.send({.url = url});
        ASSERT_FALSE(result) << url;
        EXPECT_EQ(result.error().kind, HttpErrorKind::BadAddress) << url;
        EXPECT_EQ(classify_request_failure(result.error()), RequestFailureClass::Other) << url;
    }
    // Header text that would break out of its line is not sent at all.
    const std::vector<HttpHeader> bad_headers[] = {
        {{"Range", "bytes=0-\r\nX-Injected: 1"}},
        {{"Range", std::string("a\0b", 3)}},
        {{"Bad Name", "x"}},
        {{"X-A:", "x"}},
        {{"", "x"}},
    };
    for (const auto& headers : bad_headers) {
        auto result = agent.send({.url = "http://127.0.0.1:1/", .headers = headers});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, HttpErrorKind::Other) << result.error().message();
        EXPECT_EQ(classify_request_failure(result.error()), RequestFailureClass::Other);
    }
    config.https_only = true;
    auto plain = build_http_agent(config).send({.url = "http://127.0.0.1:1/"});
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().kind, HttpErrorKind::HttpsRequired);
}

std::vector<int> socket_descriptors() {
    std::vector<int> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = std::stoi(entry.path().filename().string());
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) out.push_back(fd);
    }
    return out;
}

TEST(HttpAgent, EverySocketItKeepsIsClosedOnExec) {
    LoopbackServer server(raw_handler([](const std::string&) { return answer(200, "OK", "x"); }));
    std::vector<int> before = socket_descriptors();
    HttpAgent agent = build_http_agent(short_config());
    ASSERT_TRUE(agent.send({.url = server.url("/")}));
    ASSERT_FALSE(agent.send({.url = fmt::format("http://127.0.0.1:{}/", closed_port())}));
    std::size_t new_sockets = 0;
    for (int fd : socket_descriptors()) {
        if (std::find(before.begin(), before.end(), fd) != before.end()) continue;
        ++new_sockets;
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
    }
    EXPECT_GT(new_sockets, 0u);  // the idle slot keeps its wake-up pair
}

TEST(HttpAgent, ReusesItsConnectionsAcrossRequestsAndCopies) {
    // A server that keeps each connection open and answers every request on it.
    LoopbackServer server(raw_handler([](const std::string&) {
                              return "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
                          }),
                          LoopbackOptions{.keep_alive = true});
    HttpAgent agent = build_http_agent(short_config());
    HttpAgent copy = agent;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(agent.send({.url = server.url("/")}));
        ASSERT_TRUE(copy.send({.url = server.url("/")}));
    }
    EXPECT_EQ(server.accepted(), 1);
    // Another agent has a pool of its own.
    HttpAgent other = build_http_agent(short_config());
    ASSERT_TRUE(other.send({.url = server.url("/")}));
    EXPECT_EQ(server.accepted(), 2);
}

TEST(HttpAgent, CopiesShareOnePoolAcrossThreads) {
    LoopbackServer server(raw_handler([](const std::string& request) {
        return answer(200, "OK", request.substr(0, request.find(' ')));
    }));
    HttpAgent agent = build_http_agent(short_config());
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([copy = agent, &server, &ok] {
            for (int j = 0; j < 5; ++j) {
                auto result = copy.send({.url = server.url("/")});
                if (result && result->body == "GET") ok.fetch_add(1);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), 20);
}

}  // namespace
}  // namespace vz::core
