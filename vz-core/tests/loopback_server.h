#pragma once
// A small HTTP/1.1 server on 127.0.0.1 with an ephemeral port, standing in for
// the services that the HTTP agent and the outside-service clients talk to in
// tests. Each connection is served on a thread of its own; every request is
// recorded, parsed and raw, and answered with what the test's handler gives.
// An answer closes its connection unless the server keeps connections alive,
// in which case every request on a connection is answered on it. A handler
// may also answer with raw bytes, hang up without answering, or go silent
// (after raw bytes or none) until the client leaves or the server stops.
// Header-only, so the tests of every component can include it by path.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "vz-core/clock.h"

namespace vz::testing {

struct LoopbackRequest {
    std::string method;
    std::string target;                                        // path and query, as sent
    std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
    std::string body;
    std::string raw;         // head and body as they came
    std::int64_t at_us = 0;  // the one clock's monotonic time at arrival

    // The first header of this name (lower case), or empty.
    std::string header(std::string_view name) const {
        for (const auto& [k, v] : headers)
            if (k == name) return v;
        return {};
    }
};

struct LoopbackResponse {
    int status = 200;
    std::string reason = "Loopback";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // Sent byte for byte in place of the status line, headers and body.
    std::optional<std::string> raw;
    // Close the connection without answering (the client sees no HTTP answer).
    bool hang_up = false;
    // Send `raw` or nothing at all, then keep the connection open and silent
    // until the client goes or the server stops.
    bool stall = false;

    static LoopbackResponse text(int status, std::string body = {}) {
        LoopbackResponse r;
        r.status = status;
        r.body = std::move(body);
        return r;
    }
    static LoopbackResponse redirect(int status, std::string location) {
        LoopbackResponse r;
        r.status = status;
        r.headers.emplace_back("Location", std::move(location));
        return r;
    }
    static LoopbackResponse bytes(std::string raw) {
        LoopbackResponse r;
        r.raw = std::move(raw);
        return r;
    }
    static LoopbackResponse no_answer() {
        LoopbackResponse r;
        r.hang_up = true;
        return r;
    }
    // Says nothing at all, or only `raw`, and keeps the connection.
    static LoopbackResponse silent(std::optional<std::string> raw = std::nullopt) {
        LoopbackResponse r;
        r.raw = std::move(raw);
        r.stall = true;
        return r;
    }
};

struct LoopbackOptions {
    // Answer every request of a connection on it instead of closing it.
    bool keep_alive = false;
    int backlog = 64;
};

class LoopbackServer {
  public:
    using Handler = std::function<LoopbackResponse(const LoopbackRequest&)>;

    explicit LoopbackServer(Handler handler = {}, LoopbackOptions options = {})
        : handler_(std::move(handler)), options_(options) {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listen_fd_ < 0) throw std::runtime_error("socket");
        int one = 1;
        ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listen_fd_, options_.backlog) != 0) {
            ::close(listen_fd_);
            throw std::runtime_error("bind/listen");
        }
        socklen_t len = sizeof addr;
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) {
            ::close(listen_fd_);
            throw std::runtime_error("pipe");
        }
        acceptor_ = std::thread([this] { accept_loop(); });
    }

    ~LoopbackServer() {
        char byte = 1;
        (void)!::write(stop_pipe_[1], &byte, 1);
        acceptor_.join();
        std::vector<std::thread> workers;
        {
            std::lock_guard lock(mutex_);
            workers.swap(workers_);
        }
        for (auto& t : workers) t.join();
        ::close(listen_fd_);
        ::close(stop_pipe_[0]);
        ::close(stop_pipe_[1]);
    }

    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:{port}" followed by `path`.
    std::string url(std::string_view path = "") const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }

    void set_handler(Handler handler) {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }
    // Answers requests with these responses in turn; the last one repeats.
    void script(std::vector<LoopbackResponse> responses) {
        auto queue =
            std::make_shared<std::deque<LoopbackResponse>>(responses.begin(), responses.end());
        auto m = std::make_shared<std::mutex>();
        set_handler([queue, m](const LoopbackRequest&) {
            std::lock_guard lock(*m);
            if (queue->empty()) return LoopbackResponse::text(500, "script ran out");
            LoopbackResponse r = queue->front();
            if (queue->size() > 1) queue->pop_front();
            return r;
        });
    }

    std::vector<LoopbackRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::size_t request_count() const {
        std::lock_guard lock(mutex_);
        return requests_.size();
    }
    // Connections accepted so far.
    int accepted() const { return accepted_.load(); }

    // A port on which nothing listens: connecting to it is refused.
    static int closed_port() {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        ::close(fd);
        return ntohs(addr.sin_port);
    }

  private:
    // Waits until `fd` can be read; false once the server stops.
    bool wait_readable(int fd) const {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        for (;;) {
            int n = ::poll(fds, 2, -1);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 || (fds[1].revents & POLLIN)) return false;
            if (fds[0].revents) return true;
        }
    }

    // Appends what the connection has; false when it ended or the server stops.
    bool read_more(int fd, std::string& buffer) const {
        if (!wait_readable(fd)) return false;
        char chunk[8192];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    static bool send_all(int fd, std::string_view data) {
        while (!data.empty()) {
            ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    void accept_loop() {
        for (;;) {
            if (!wait_readable(listen_fd_)) return;
            int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            accepted_.fetch_add(1);
            std::lock_guard lock(mutex_);
            workers_.emplace_back([this, fd] { serve(fd); });
        }
    }

    // Reads one request from the front of `buffer` (reading more as needed).
    std::optional<LoopbackRequest> read_request(int fd, std::string& buffer) const {
        std::size_t head_end;
        while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
            if (!read_more(fd, buffer)) return std::nullopt;
        }
        LoopbackRequest request;
        request.at_us = core::monotonic_us();
        const std::string head = buffer.substr(0, head_end);
        const std::size_t line_end = std::min(head.find("\r\n"), head.size());
        const std::string line = head.substr(0, line_end);
        const std::size_t sp1 = line.find(' ');
        const std::size_t sp2 = line.find(' ', sp1 + 1);
        request.method = line.substr(0, sp1);
        request.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
        std::size_t content_length = 0;
        std::size_t pos = line_end + 2;
        while (pos < head.size()) {
            std::size_t e = std::min(head.find("\r\n", pos), head.size());
            std::string h = head.substr(pos, e - pos);
            pos = e + 2;
            std::size_t colon = h.find(':');
            if (colon == std::string::npos) continue;
            std::string name = h.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            std::string value = h.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            if (name == "content-length") content_length = std::stoul(value);
            request.headers.emplace_back(std::move(name), std::move(value));
        }
        const std::size_t whole = head_end + 4 + content_length;
        while (buffer.size() < whole) {
            if (!read_more(fd, buffer)) break;
        }
        request.raw = buffer.substr(0, std::min(whole, buffer.size()));
        request.body = request.raw.substr(head_end + 4);
        buffer.erase(0, request.raw.size());
        return request;
    }

    void serve(int fd) {
        std::string buffer;
        for (;;) {
            std::optional<LoopbackRequest> request = read_request(fd, buffer);
            if (!request) break;
            Handler handler;
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(*request);
                handler = handler_;
            }
            LoopbackResponse response =
                handler ? handler(*request) : LoopbackResponse::text(500, "no handler in the test");
            if (response.hang_up) break;
            if (response.raw) {
                send_all(fd, *response.raw);
            } else if (!response.stall) {
                std::string out =
                    "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
                for (const auto& [k, v] : response.headers) out += k + ": " + v + "\r\n";
                out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
                if (!options_.keep_alive) out += "Connection: close\r\n";
                out += "\r\n";
                if (send_all(fd, out) && request->method != "HEAD") send_all(fd, response.body);
            }
            if (response.stall) {
                // Silent until the client goes or the server stops.
                std::string ignored;
                while (read_more(fd, ignored)) ignored.clear();
                break;
            }
            if (!options_.keep_alive) break;
        }
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }

    Handler handler_;
    LoopbackOptions options_;
    int listen_fd_ = -1;
    int port_ = 0;
    int stop_pipe_[2] = {-1, -1};
    std::atomic<int> accepted_{0};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::vector<LoopbackRequest> requests_;
    std::vector<std::thread> workers_;
};

}  // namespace vz::testing
