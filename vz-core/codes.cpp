#include "vz-core/codes.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "vz-core/utf8.h"

namespace vz::core {
namespace {

constexpr std::string_view kBase32Alphabet = "abcdefghijklmnopqrstuvwxyz234567";

std::string join_lines(std::span<const std::string> lines) {
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += lines[i];
    }
    return joined;
}

void put_u16(std::vector<std::uint8_t>& out, std::size_t n) {
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(n & 0xFF));
}

std::size_t get_u16(std::span<const std::uint8_t> p, std::size_t at) {
    return (static_cast<std::size_t>(p[at]) << 8) | p[at + 1];
}

void put_text(std::vector<std::uint8_t>& out, std::string_view text) {
    put_u16(out, text.size());
    out.insert(out.end(), text.begin(), text.end());
}

std::string_view text_at(std::span<const std::uint8_t> p, std::size_t at, std::size_t n) {
    return {reinterpret_cast<const char*>(p.data() + at), n};
}

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    if (text.empty()) return lines;
    std::size_t start = 0;
    while (true) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            return lines;
        }
        lines.emplace_back(text.substr(start, nl - start));
        start = nl + 1;
    }
}

// The payload shared by invite and device codes: key, secret, lines.
std::string encode_keyed_secret(std::string_view prefix, const Key32& key, const Secret16& secret,
                                std::span<const std::string> lines) {
    std::string joined = join_lines(lines);
    std::vector<std::uint8_t> payload(key.begin(), key.end());
    payload.insert(payload.end(), secret.begin(), secret.end());
    put_text(payload, utf8_prefix(joined, kMaxLinesBytes));
    return std::string(prefix) + base32_encode(payload);
}

template <class Code>
std::optional<Code> decode_keyed_secret(std::string_view text, std::string_view prefix) {
    auto code_text = find_code_text(text, prefix);
    if (!code_text) return std::nullopt;
    auto payload = base32_decode(*code_text);
    if (!payload || payload->size() < 50) return std::nullopt;
    std::size_t n = get_u16(*payload, 48);
    if (payload->size() != 50 + n) return std::nullopt;
    std::string_view lines = text_at(*payload, 50, n);
    if (!is_valid_utf8(lines)) return std::nullopt;
    Code code;
    std::copy_n(payload->begin(), 32, code.key.begin());
    std::copy_n(payload->begin() + 32, 16, code.secret.begin());
    code.lines = split_lines(lines);
    return code;
}

bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

[[noreturn]] void random_failed(int error) {
    std::string message = fmt::format("{}: {}", kRandomFailureMessage, std::strerror(error));
    std::fprintf(stderr, "%s\n", message.c_str());
    std::abort();
}

}  // namespace

std::string encode_invite_code(const InviteCode& code) {
    return encode_keyed_secret(kInviteCodePrefix, code.key, code.secret, code.lines);
}

std::string encode_device_code(const DeviceCode& code) {
    return encode_keyed_secret(kDeviceCodePrefix, code.key, code.secret, code.lines);
}

std::string encode_follow_code(const FollowCode& code) {
    std::string joined = join_lines(code.lines);
    std::vector<std::uint8_t> payload(code.key.begin(), code.key.end());
    put_text(payload, utf8_prefix(joined, kMaxLinesBytes));
    put_text(payload, utf8_prefix(code.label, kMaxFollowLabel));
    return std::string(kFollowCodePrefix) + base32_encode(payload);
}

std::optional<InviteCode> decode_invite_code(std::string_view text) {
    return decode_keyed_secret<InviteCode>(text, kInviteCodePrefix);
}

std::optional<DeviceCode> decode_device_code(std::string_view text) {
    return decode_keyed_secret<DeviceCode>(text, kDeviceCodePrefix);
}

std::optional<FollowCode> decode_follow_code(std::string_view text) {
    auto code_text = find_code_text(text, kFollowCodePrefix);
    if (!code_text) return std::nullopt;
    auto payload = base32_decode(*code_text);
    if (!payload || payload->size() < 36) return std::nullopt;
    std::size_t n = get_u16(*payload, 32);
    if (payload->size() < 36 + n) return std::nullopt;
    std::size_t m = get_u16(*payload, 34 + n);
    if (m > kMaxFollowLabel || payload->size() != 36 + n + m) return std::nullopt;
    std::string_view lines = text_at(*payload, 34, n);
    std::string_view label = text_at(*payload, 36 + n, m);
    if (!is_valid_utf8(lines) || !is_valid_utf8(label)) return std::nullopt;
    FollowCode code;
    std::copy_n(payload->begin(), 32, code.key.begin());
    code.lines = split_lines(lines);
    code.label = std::string(label);
    return code;
}

std::optional<std::string_view> find_code_text(std::string_view text, std::string_view prefix) {
    std::size_t at = text.find(prefix);
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t start = at + prefix.size();
    std::size_t end = start;
    while (end < text.size() && is_ascii_alnum(text[end])) ++end;
    return text.substr(start, end - start);
}

std::string base32_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() * 8 + 4) / 5);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (std::uint8_t b : bytes) {
        buffer = (buffer << 8) | b;
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            out += kBase32Alphabet[(buffer >> bits) & 0x1F];
        }
        buffer &= (1u << bits) - 1;
    }
    if (bits > 0) out += kBase32Alphabet[(buffer << (5 - bits)) & 0x1F];
    return out;
}

std::optional<std::vector<std::uint8_t>> base32_decode(std::string_view text) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size() * 5 / 8);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        char lower = ascii_lower(c);
        std::uint32_t value;
        if (lower >= 'a' && lower <= 'z') {
            value = static_cast<std::uint32_t>(lower - 'a');
        } else if (c >= '2' && c <= '7') {
            value = static_cast<std::uint32_t>(c - '2' + 26);
        } else {
            return std::nullopt;
        }
        buffer = (buffer << 5) | value;
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(buffer >> bits));
            buffer &= (1u << bits) - 1;
        }
    }
    if (buffer != 0 || out.empty()) return std::nullopt;
    return out;
}

SplitLines split_relay_lines(std::span<const std::string> lines) {
    SplitLines split;
    for (const std::string& line : lines) {
        if (line.starts_with(kRelayLinePrefix)) {
            if (!split.relay) split.relay = line.substr(kRelayLinePrefix.size());
        } else {
            split.direct.push_back(line);
        }
    }
    return split;
}

std::string comparison_code(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    Blake3Hash digest = Blake3().update(kComparisonCodeLabel).update(a).update(b).finalize();
    std::uint32_t n = static_cast<std::uint32_t>(digest[0]) * 4096 +
                      static_cast<std::uint32_t>(digest[1]) * 16 + digest[2] / 16;
    if (n >= 1'000'000) n -= 1'000'000;
    return fmt::format("{:06}", n);
}

std::string comparison_code_of_pair(const Key32& x, const Key32& y, const Key32& z) {
    std::array<std::uint8_t, 64> xy;
    std::copy(x.begin(), x.end(), xy.begin());
    std::copy(y.begin(), y.end(), xy.begin() + 32);
    return comparison_code(z, xy);
}

bool probe_getrandom() {
    static const bool usable = [] {
        std::uint8_t byte;
        while (true) {
            ssize_t got = ::getrandom(&byte, 1, GRND_NONBLOCK);
            if (got >= 0) return true;
            if (errno == EINTR) continue;
            // EAGAIN: present, only the pool is not ready yet.
            return errno != ENOSYS && errno != EPERM;
        }
    }();
    return usable;
}

std::expected<void, int> read_urandom(std::span<std::uint8_t> out) {
    // Waiting for /dev/random to become readable means the kernel's pool is initialised.
    int random_fd = ::open("/dev/random", O_RDONLY | O_CLOEXEC);
    if (random_fd < 0) return std::unexpected(errno);
    pollfd pfd{random_fd, POLLIN, 0};
    while (::poll(&pfd, 1, -1) < 0) {
        if (errno != EINTR) {
            int error = errno;
            ::close(random_fd);
            return std::unexpected(error);
        }
    }
    ::close(random_fd);

    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t got = ::read(fd, out.data() + done, out.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            int error = got < 0 ? errno : EIO;
            ::close(fd);
            return std::unexpected(error);
        }
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    return {};
}

void fill_random_bytes(std::span<std::uint8_t> out) {
    if (!probe_getrandom()) {
        auto read = read_urandom(out);
        if (!read) random_failed(read.error());
        return;
    }
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t got = ::getrandom(out.data() + done, out.size() - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            random_failed(errno);
        }
        done += static_cast<std::size_t>(got);
    }
}

Secret16 random_16_bytes() {
    Secret16 bytes;
    fill_random_bytes(bytes);
    return bytes;
}

Key32 random_32_bytes() {
    Key32 bytes;
    fill_random_bytes(bytes);
    return bytes;
}

}  // namespace vz::core
