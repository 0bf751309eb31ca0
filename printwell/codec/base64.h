#pragma once
// URL-safe base64 (RFC 4648 alphabet with '-' and '_') without padding.

#include <cstdint>
#include <span>
#include <string>

namespace vz::printwell {

std::string encode_base64_url(std::span<const std::uint8_t> bytes);

}  // namespace vz::printwell
