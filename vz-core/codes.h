#pragma once
// Pairing codes (invite, device and follow codes), the six-digit comparison code
// both sides of a pairing show, base32, and the operating system's random bytes.
//
// A pairing code is a five-byte kind prefix followed by the base32 form of a small
// binary payload. Codes are found inside any pasted text, so a whole message that
// carries a code can be pasted as it is.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vz-core/blake3.h"

namespace vz::core {

inline constexpr std::string_view kInviteCodePrefix = "VZI3 ";
inline constexpr std::string_view kDeviceCodePrefix = "VZD1 ";
inline constexpr std::string_view kFollowCodePrefix = "VZF1 ";

// The label hashed in front of a comparison code. Both sides of a pairing compute
// the code independently, so every installation must hash these same 13 bytes:
// NEVER change it, or released installations stop showing matching codes.
inline constexpr std::string_view kComparisonCodeLabel = "vinzel-cmp-v1";
static_assert(kComparisonCodeLabel.size() == 13);

// Lines longer than this (joined) are cut; a follow code's label is cut to kMaxFollowLabel.
inline constexpr std::size_t kMaxLinesBytes = 65'535;
inline constexpr std::size_t kMaxFollowLabel = 200;
// The line prefix that marks the endpoint's relay address.
inline constexpr std::string_view kRelayLinePrefix = "relay:";

using Secret16 = std::array<std::uint8_t, 16>;

// `lines`: direct network addresses of the issuing endpoint, or "relay:" and its
// relay address. The issuer keeps only hash_blake3 of `secret`, and checks a
// presented secret with blake3_matches.
struct InviteCode {
    Key32 key{};
    Secret16 secret{};
    std::vector<std::string> lines;
    bool operator==(const InviteCode&) const = default;
};

struct DeviceCode {
    Key32 key{};
    Secret16 secret{};
    std::vector<std::string> lines;
    bool operator==(const DeviceCode&) const = default;
};

struct FollowCode {
    Key32 key{};
    std::vector<std::string> lines;
    std::string label;  // at most 200 bytes
    bool operator==(const FollowCode&) const = default;
};

// Encoding never fails: joined lines over 65,535 bytes and labels over 200 bytes
// are cut to their longest beginning that ends on a character boundary.
std::string encode_invite_code(const InviteCode& code);
std::string encode_device_code(const DeviceCode& code);
std::string encode_follow_code(const FollowCode& code);

// Finds the code of the kind in any text and reads it; none for every defect.
std::optional<InviteCode> decode_invite_code(std::string_view text);
std::optional<DeviceCode> decode_device_code(std::string_view text);
std::optional<FollowCode> decode_follow_code(std::string_view text);

// The run of ASCII letters and digits right after the first exact occurrence of
// `prefix` in `text` (possibly empty), as a view into `text`; none without the prefix.
std::optional<std::string_view> find_code_text(std::string_view text, std::string_view prefix);

// RFC 4648 base32 in small letters, most significant bit first, without padding;
// a final group of fewer than five bits is filled with zero bits.
std::string base32_encode(std::span<const std::uint8_t> bytes);
// Either case is read; any other character (also "="), non-zero leftover bits or
// an empty result give none.
std::optional<std::vector<std::uint8_t>> base32_decode(std::string_view text);

struct SplitLines {
    std::vector<std::string> direct;   // the lines that are not relay lines, in order
    std::optional<std::string> relay;  // the address of the first relay line
    bool operator==(const SplitLines&) const = default;
};
SplitLines split_relay_lines(std::span<const std::string> lines);

// Six decimal digits from BLAKE3 over the label, then `a`, then `b`.
std::string comparison_code(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);
// comparison_code with a = z and b = x followed by y.
std::string comparison_code_of_pair(const Key32& x, const Key32& y, const Key32& z);

// Bytes from the operating system's random source. Without them nothing that
// needs fresh secrets can go on: a failure stops the program with
// kRandomFailureMessage and the error.
inline constexpr std::string_view kRandomFailureMessage = "the system's random bytes";
void fill_random_bytes(std::span<std::uint8_t> out);
Secret16 random_16_bytes();
Key32 random_32_bytes();

// Whether the getrandom call can be used; looked up once, then remembered.
bool probe_getrandom();
// Fills the buffer from /dev/urandom once /dev/random has become readable (the
// pool is initialised); gives the operating system's error number on failure.
std::expected<void, int> read_urandom(std::span<std::uint8_t> out);

}  // namespace vz::core
