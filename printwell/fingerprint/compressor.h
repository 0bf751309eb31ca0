#pragma once
// Chromaprint's compressed fingerprint and its text form, the one AcoustID takes.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vz::printwell {

// One byte of algorithm, the count in three big-endian bytes, then the 3-bit normal
// codes and the 5-bit exception codes of the bit gaps of consecutive XORs, packed.
std::vector<std::uint8_t> compress_fingerprint(std::span<const std::uint32_t> values,
                                               std::uint8_t algorithm);

// compress_fingerprint in URL-safe base64 without padding.
std::string encode_fingerprint(std::span<const std::uint32_t> values, std::uint8_t algorithm);

}  // namespace vz::printwell
