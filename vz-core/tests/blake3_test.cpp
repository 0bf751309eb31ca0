#include "vz-core/blake3.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "outside_tool.h"

namespace vz::core {
namespace {

using testing::tool_output;
using testing::write_temp_file;

std::vector<std::uint8_t> pattern_bytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(gen());
    return bytes;
}

Key32 test_key() {
    Key32 key;
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return key;
}

// Lengths around the 1024-byte chunk edge and one input of several hundred KiB,
// which runs through the SIMD paths of many chunks at once.
class Blake3AgainstB3sum : public ::testing::TestWithParam<std::size_t> {};

TEST_P(Blake3AgainstB3sum, PlainKeyedAndDeriveKeyMatchTheTool) {
    auto data = pattern_bytes(GetParam(), static_cast<std::uint32_t>(GetParam()));
    std::string data_path = write_temp_file(data);
    Key32 key = test_key();
    std::string key_path = write_temp_file(key);

    EXPECT_EQ(to_hex(hash_blake3(data)), tool_output("b3sum --no-names " + data_path));
    EXPECT_EQ(to_hex(hash_blake3_keyed(key, data)),
              tool_output("b3sum --keyed --no-names " + data_path + " < " + key_path));
    EXPECT_EQ(to_hex(hash_blake3_derive_key("vinzel test context 1", data)),
              tool_output("b3sum --derive-key 'vinzel test context 1' --no-names " + data_path));
}

INSTANTIATE_TEST_SUITE_P(Lengths, Blake3AgainstB3sum,
                         ::testing::Values(0, 1, 1023, 1024, 1025, 600 * 1024 + 17));

TEST(Blake3, KnownEmptyHash) {
    EXPECT_EQ(to_hex(hash_blake3(std::string_view{})),
              "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
}

TEST(Blake3, IncrementalUpdatesEqualOneShot) {
    auto data = pattern_bytes(5000, 9);
    std::span<const std::uint8_t> all(data);
    Blake3 h;
    h.update(all.first(1)).update(all.subspan(1, 1500)).update(all.subspan(1501));
    EXPECT_EQ(h.finalize(), hash_blake3(all));
}

TEST(Blake3, MatchesComparesTheWholeHash) {
    auto secret = pattern_bytes(16, 1);
    Blake3Hash stored = hash_blake3(secret);
    EXPECT_TRUE(blake3_matches(stored, secret));
    for (std::size_t i : {0u, 15u, 31u}) {
        Blake3Hash wrong = stored;
        wrong[i] ^= 0x01;
        EXPECT_FALSE(blake3_matches(wrong, secret)) << "byte " << i;
    }
    secret[0] ^= 0x80;
    EXPECT_FALSE(blake3_matches(stored, secret));
}

TEST(Blake3, ConstantTimeEqualityNeedsSameLengthAndBytes) {
    std::vector<std::uint8_t> a{1, 2, 3}, b{1, 2, 3}, c{1, 2, 4}, d{1, 2};
    EXPECT_TRUE(bytes_equal_constant_time(a, b));
    EXPECT_FALSE(bytes_equal_constant_time(a, c));
    EXPECT_FALSE(bytes_equal_constant_time(a, d));
    EXPECT_TRUE(bytes_equal_constant_time({}, {}));
}

TEST(Blake3, HexIsLowerCaseTwoDigitsPerByte) {
    std::vector<std::uint8_t> bytes{0x00, 0x0f, 0xa0, 0xff};
    EXPECT_EQ(to_hex(bytes), "000fa0ff");
    EXPECT_EQ(to_hex({}), "");
}

}  // namespace
}  // namespace vz::core
