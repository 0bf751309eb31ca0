#include "vz-core/follow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "outside_tool.h"

namespace vz::core {
namespace {

using testing::tool_output;
using testing::write_temp_file;

Key32 key_of(std::uint8_t seed) {
    Key32 key;
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(seed * 31 + i);
    return key;
}

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), ::toupper);
    return s;
}

TEST(KeyText, WritesSmallLettersTwoDigitsPerByte) {
    Key32 zeros{};
    Key32 ones;
    ones.fill(0xFF);
    EXPECT_EQ(key32_to_hex(zeros), std::string(64, '0'));
    EXPECT_EQ(key32_to_hex(ones), std::string(64, 'f'));
    Key32 k{};
    k[0] = 0x01;
    k[31] = 0xA0;
    EXPECT_EQ(key32_to_hex(k), "01" + std::string(60, '0') + "a0");
}

TEST(KeyText, ReadsEitherCaseAndRefusesEverythingElse) {
    Key32 k = key_of(3);
    std::string text = key32_to_hex(k);
    EXPECT_EQ(key32_from_hex(text), k);
    EXPECT_EQ(key32_from_hex(upper(text)), k);

    struct Case {
        std::string name, text;
    };
    std::vector<Case> bad = {
        {"63 digits", text.substr(0, 63)},
        {"65 digits", text + "0"},
        {"empty", ""},
        {"a g", "g" + text.substr(1)},
        {"a space", text.substr(0, 10) + " " + text.substr(11)},
        {"a sign", "+" + text.substr(1)},
        // 64 bytes long, but one character is two bytes of UTF-8.
        {"non-ASCII", text.substr(0, 62) + "\xc3\xa9"},
        {"0x prefix", "0x" + text.substr(2)},
    };
    for (const Case& c : bad) EXPECT_FALSE(key32_from_hex(c.text)) << c.name;
}

// b3sum in keyed mode over the label and the four values judges the proof.
TEST(FollowProof, IsKeyedBlake3OverLabelAndTheFourValues) {
    Key32 follow = key_of(1), one = key_of(2), two = key_of(3), three = key_of(4), four = key_of(5);
    std::vector<std::uint8_t> input(kFollowProofLabel.begin(), kFollowProofLabel.end());
    for (const Key32* v : {&one, &two, &three, &four})
        input.insert(input.end(), v->begin(), v->end());
    std::string expected = tool_output("b3sum --keyed --no-names " + write_temp_file(input) +
                                       " < " + write_temp_file(follow));
    EXPECT_EQ(key32_to_hex(follow_proof(follow, one, two, three, four)), expected);
}

// Released devices check proofs made by later versions: these digits never change.
TEST(FollowProof, FixedInputsGiveAFixedProof) {
    EXPECT_EQ(kFollowProofLabel, "vinzel-fp-v1");
    Key32 zero{};
    EXPECT_EQ(key32_to_hex(follow_proof(zero, zero, zero, zero, zero)),
              "fa219669a1f7ec3c42b7204a66507601bd05d46c1c8c28ae8c73170403da192b");
}

TEST(FollowProof, MatchesOnlyTheSameInputsInTheSameOrder) {
    Key32 follow = key_of(10), a = key_of(11), b = key_of(12), c = key_of(13), d = key_of(14);
    std::string text = key32_to_hex(follow_proof(follow, a, b, c, d));
    EXPECT_TRUE(follow_proof_matches(follow, a, b, c, d, text));
    EXPECT_TRUE(follow_proof_matches(follow, a, b, c, d, upper(text)));

    Key32 other = key_of(99);
    EXPECT_FALSE(follow_proof_matches(other, a, b, c, d, text));
    EXPECT_FALSE(follow_proof_matches(follow, other, b, c, d, text));
    EXPECT_FALSE(follow_proof_matches(follow, a, other, c, d, text));
    EXPECT_FALSE(follow_proof_matches(follow, a, b, other, d, text));
    EXPECT_FALSE(follow_proof_matches(follow, a, b, c, other, text));
    EXPECT_FALSE(follow_proof_matches(follow, b, a, c, d, text));
    EXPECT_FALSE(follow_proof_matches(follow, a, b, d, c, text));
}

TEST(FollowProof, MalformedTextNeverMatches) {
    Key32 follow = key_of(20), a = key_of(21), b = key_of(22), c = key_of(23), d = key_of(24);
    std::string text = key32_to_hex(follow_proof(follow, a, b, c, d));
    for (const std::string& bad : {text.substr(0, 63), text + "0", " " + text.substr(1),
                                   text.substr(0, 63) + "g", std::string()}) {
        EXPECT_FALSE(follow_proof_matches(follow, a, b, c, d, bad)) << bad;
    }
    std::string flipped = text;
    flipped[63] = flipped[63] == '0' ? '1' : '0';
    EXPECT_FALSE(follow_proof_matches(follow, a, b, c, d, flipped));
}

}  // namespace
}  // namespace vz::core
