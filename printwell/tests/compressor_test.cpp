// The compressed fingerprint and its URL-safe base64 text.

#include <gtest/gtest.h>

#include <vector>

#include "printwell/codec/base64.h"
#include "printwell/fingerprint/compressor.h"

namespace vz::printwell {
namespace {

TEST(PrintwellCompressor, KnownForms) {
    struct Row {
        std::vector<std::uint32_t> values;
        std::uint8_t algorithm;
        std::vector<std::uint8_t> bytes;
        const char* text;
    };
    const Row rows[] = {
        {{}, 1, {0x01, 0, 0, 0}, "AQAAAA"},
        {{1}, 1, {0x01, 0, 0, 1, 0x01}, "AQAAAQE"},
        {{1, 0x80000000u}, 1, {0x01, 0, 0, 2, 0x41, 0x0E, 0x18}, "AQAAAkEOGA"},
        // A run of equal values: one 0 code per repeat.
        {{0, 0, 0}, 1, {0x01, 0, 0, 3, 0x00, 0x00}, "AQAAAwAA"},
        // A gap of exactly 7: normal code 7 and exception code 0.
        {{0x40}, 0, {0x00, 0, 0, 1, 0x07, 0x00}, "AAAAAQcA"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(compress_fingerprint(r.values, r.algorithm), r.bytes) << r.text;
        EXPECT_EQ(encode_fingerprint(r.values, r.algorithm), r.text);
    }
    EXPECT_EQ(encode_fingerprint(std::vector<std::uint32_t>{5, 6}, 4).substr(0, 2), "BA");
}

TEST(PrintwellCompressor, SizesFollowTheCodeCounts) {
    // 0xFFFFFFFF: 32 gaps of 1 and the end code; then 0 (x = 0xFFFFFFFF again).
    const std::vector<std::uint32_t> values = {0xFFFFFFFFu, 0u, 0x80000000u};
    // Normal codes: 33 + 33 + 2 (gap 32 as 7 with exception 25, then 0) = 68 -> 26 bytes;
    // one exception code -> 1 byte.
    const auto bytes = compress_fingerprint(values, 1);
    EXPECT_EQ(bytes.size(), 4u + 26u + 1u);
    EXPECT_EQ(bytes.back(), 25);
    EXPECT_EQ(bytes[3], 3);
}

TEST(PrintwellCompressor, CountKeepsItsLow24Bits) {
    const std::vector<std::uint32_t> values(0x10000 + 5, 0u);
    const auto bytes = compress_fingerprint(values, 2);
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(bytes[1], 0x01);
    EXPECT_EQ(bytes[2], 0x00);
    EXPECT_EQ(bytes[3], 0x05);
}

TEST(PrintwellBase64, UrlSafeAlphabetWithoutPadding) {
    const std::pair<std::vector<std::uint8_t>, const char*> rows[] = {
        {{}, ""},
        {{'f'}, "Zg"},
        {{'f', 'o'}, "Zm8"},
        {{'f', 'o', 'o'}, "Zm9v"},
        {{'f', 'o', 'o', 'b'}, "Zm9vYg"},
        {{0xFB, 0xFF}, "-_8"},
        {{0xFF, 0xFF, 0xFF}, "____"},
        {{0x00, 0x00, 0x3E}, "AAA-"},
    };
    for (const auto& [bytes, text] : rows) EXPECT_EQ(encode_base64_url(bytes), text);
}

}  // namespace
}  // namespace vz::printwell
