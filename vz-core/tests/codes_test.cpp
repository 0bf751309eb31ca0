#include "vz-core/codes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "outside_tool.h"

namespace vz::core {
namespace {

using testing::tool_output;
using testing::write_temp_file;

std::vector<std::uint8_t> bytes_of(std::string_view s) {
    return {s.begin(), s.end()};
}

Key32 key_of(std::uint8_t seed) {
    Key32 key;
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(seed + i * 13);
    return key;
}

Secret16 secret_of(std::uint8_t seed) {
    Secret16 s;
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint8_t>(seed ^ (i * 29));
    return s;
}

std::vector<std::uint8_t> invite_payload(const Key32& key, const Secret16& secret,
                                         std::string_view lines, std::size_t stated_n) {
    std::vector<std::uint8_t> p(key.begin(), key.end());
    p.insert(p.end(), secret.begin(), secret.end());
    p.push_back(static_cast<std::uint8_t>(stated_n >> 8));
    p.push_back(static_cast<std::uint8_t>(stated_n & 0xFF));
    p.insert(p.end(), lines.begin(), lines.end());
    return p;
}

std::vector<std::uint8_t> follow_payload(const Key32& key, std::string_view lines,
                                         std::string_view label, std::size_t stated_m) {
    std::vector<std::uint8_t> p(key.begin(), key.end());
    p.push_back(static_cast<std::uint8_t>(lines.size() >> 8));
    p.push_back(static_cast<std::uint8_t>(lines.size() & 0xFF));
    p.insert(p.end(), lines.begin(), lines.end());
    p.push_back(static_cast<std::uint8_t>(stated_m >> 8));
    p.push_back(static_cast<std::uint8_t>(stated_m & 0xFF));
    p.insert(p.end(), label.begin(), label.end());
    return p;
}

// --- base32 -------------------------------------------------------------------

TEST(Base32, Rfc4648VectorsInSmallLettersWithoutPadding) {
    struct Case {
        std::string_view plain, encoded;
    };
    for (const Case& c :
         {Case{"f", "my"}, Case{"fo", "mzxq"}, Case{"foo", "mzxw6"}, Case{"foob", "mzxw6yq"},
          Case{"fooba", "mzxw6ytb"}, Case{"foobar", "mzxw6ytboi"}, Case{"hello", "nbswy3dp"},
          Case{"hi", "nbuq"}}) {
        EXPECT_EQ(base32_encode(bytes_of(c.plain)), c.encoded) << c.plain;
        EXPECT_EQ(base32_decode(c.encoded), bytes_of(c.plain)) << c.encoded;
        std::string upper(c.encoded);
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        EXPECT_EQ(base32_decode(upper), bytes_of(c.plain)) << upper;
    }
    EXPECT_EQ(base32_encode({}), "");
}

TEST(Base32, DecodeRefusesForeignCharactersLeftoverBitsAndEmptyResults) {
    for (std::string_view bad : {"", "nbur", "nbswy3d=", "nbswy3dp=", "nbsw y3dp", "nbswy3d1",
                                 "nbswy3d8", "a", "nbswy3d\xc3\xa9", "nb-swy3dp"}) {
        EXPECT_FALSE(base32_decode(bad).has_value()) << bad;
    }
}

// coreutils' basenc judges both directions on random inputs of every length up to 80.
TEST(Base32, AgreesWithBasencOnRandomInputs) {
    std::mt19937 gen(20261217);
    for (std::size_t len = 1; len <= 80; ++len) {
        std::vector<std::uint8_t> data(len);
        for (auto& b : data) b = static_cast<std::uint8_t>(gen());
        std::string path = write_temp_file(data);
        std::string theirs = tool_output("basenc --base32 -w 0 " + path);
        std::string expected;
        for (char c : theirs) {
            if (c != '=')
                expected += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        EXPECT_EQ(base32_encode(data), expected) << "length " << len;

        std::string unpadded = theirs.substr(0, theirs.find('='));
        EXPECT_EQ(base32_decode(unpadded), data) << "length " << len;
    }
}

// --- invite and device codes --------------------------------------------------

TEST(PairingCodes, InviteRoundTripsWithLinesAndRelay) {
    InviteCode code{key_of(1), secret_of(2), {"192.168.1.5:4000", "[fe80::1]:4000", "relay:x.y"}};
    std::string text = encode_invite_code(code);
    EXPECT_TRUE(text.starts_with("VZI3 "));
    EXPECT_EQ(decode_invite_code(text), code);
}

TEST(PairingCodes, InviteWithoutLinesHasFiftyBytePayload) {
    InviteCode code{key_of(3), secret_of(4), {}};
    std::string text = encode_invite_code(code);
    auto payload = base32_decode(std::string_view(text).substr(5));
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->size(), 50u);
    EXPECT_EQ((*payload)[48], 0);
    EXPECT_EQ((*payload)[49], 0);
    auto decoded = decode_invite_code(text);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->lines.empty());
}

TEST(PairingCodes, PayloadLayoutIsKeySecretLengthLines) {
    InviteCode code{key_of(5), secret_of(6), {"a", "bc"}};
    std::string text = encode_invite_code(code);
    auto payload = base32_decode(std::string_view(text).substr(5));
    ASSERT_TRUE(payload);
    EXPECT_EQ(*payload, invite_payload(code.key, code.secret, "a\nbc", 4));
}

TEST(PairingCodes, CodeIsFoundInsideAPastedMessage) {
    DeviceCode code{key_of(7), secret_of(8), {"10.0.0.2:5000"}};
    std::string text = encode_device_code(code);
    EXPECT_EQ(decode_device_code("Join me: " + text + "."), code);
    EXPECT_EQ(decode_device_code("line one\r\n\t" + text + "\nthanks!"), code);
    EXPECT_EQ(decode_device_code(text), code);

    std::string lower_prefix = "Join me: vzd1 " + text.substr(5) + ".";
    EXPECT_FALSE(decode_device_code(lower_prefix));
}

TEST(PairingCodes, KindsAreNotReadAsEachOther) {
    InviteCode invite{key_of(9), secret_of(10), {"h:1"}};
    DeviceCode device{key_of(9), secret_of(10), {"h:1"}};
    EXPECT_FALSE(decode_device_code(encode_invite_code(invite)));
    EXPECT_FALSE(decode_invite_code(encode_device_code(device)));
    EXPECT_FALSE(decode_follow_code(encode_invite_code(invite)));
    // Same payload, only the prefix differs.
    EXPECT_EQ(encode_invite_code(invite).substr(5), encode_device_code(device).substr(5));
}

TEST(PairingCodes, MalformedInviteCodesGiveNone) {
    Key32 k = key_of(11);
    Secret16 s = secret_of(12);
    auto with_prefix = [](const std::vector<std::uint8_t>& p) {
        return "VZI3 " + base32_encode(p);
    };
    std::string good = with_prefix(invite_payload(k, s, "ab", 2));
    ASSERT_TRUE(decode_invite_code(good));

    std::vector<std::uint8_t> longer = invite_payload(k, s, "ab", 2);
    longer.push_back('x');
    std::vector<std::uint8_t> short_payload(49, 0);

    struct Case {
        std::string name, text;
    };
    std::vector<Case> cases = {
        {"no prefix", "hello there"},
        {"prefix only", "VZI3 "},
        {"prefix then punctuation", "VZI3 !"},
        {"one byte longer than 50 + n", with_prefix(longer)},
        {"stated length too long", with_prefix(invite_payload(k, s, "ab", 3))},
        {"stated length too short", with_prefix(invite_payload(k, s, "ab", 1))},
        {"payload under 50 bytes", with_prefix(short_payload)},
        {"lines not UTF-8", with_prefix(invite_payload(k, s, "a\xff", 2))},
        {"truncated UTF-8", with_prefix(invite_payload(k, s, "a\xc3", 2))},
        {"non-zero trailing bits",
         good.substr(0, good.size() - 1) + (good.back() == 'z' ? "y" : "z")},
        {"code cut short", good.substr(0, good.size() - 8)},
        {"foreign character in the code", good.substr(0, 20) + "1" + good.substr(21)},
    };
    for (const Case& c : cases) EXPECT_FALSE(decode_invite_code(c.text)) << c.name;
}

TEST(PairingCodes, OverlongLinesAreCutOnACharacterBoundary) {
    // 65,534 ASCII bytes and a two-byte character: cutting at 65,535 bytes exactly
    // would split it and make a code no reader accepts.
    std::string line(65'534, 'a');
    line += "\xc3\xa9";
    InviteCode code{key_of(13), secret_of(14), {line}};
    auto decoded = decode_invite_code(encode_invite_code(code));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->lines.size(), 1u);
    EXPECT_EQ(decoded->lines[0], std::string(65'534, 'a'));

    InviteCode ascii{
        key_of(13), secret_of(14), {std::string(40'000, 'b'), std::string(40'000, 'c')}};
    auto cut = decode_invite_code(encode_invite_code(ascii));
    ASSERT_TRUE(cut);
    ASSERT_EQ(cut->lines.size(), 2u);
    EXPECT_EQ(cut->lines[0].size() + 1 + cut->lines[1].size(), 65'535u);
}

// --- follow codes -------------------------------------------------------------

TEST(FollowCodes, RoundTripAndLayout) {
    FollowCode code{key_of(15), {"192.168.0.9:7000", "relay:r1"}, "Anna’s laptop"};
    std::string text = encode_follow_code(code);
    EXPECT_TRUE(text.starts_with("VZF1 "));
    EXPECT_EQ(decode_follow_code("Follow my library: " + text + " (sent from my phone)"), code);
    auto payload = base32_decode(std::string_view(text).substr(5));
    ASSERT_TRUE(payload);
    EXPECT_EQ(*payload, follow_payload(code.key, "192.168.0.9:7000\nrelay:r1", "Anna’s laptop",
                                       std::string_view("Anna’s laptop").size()));
}

TEST(FollowCodes, LabelIsCutToTwoHundredBytesOnACharacterBoundary) {
    FollowCode ascii{key_of(16), {}, std::string(250, 'L')};
    auto decoded = decode_follow_code(encode_follow_code(ascii));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->label, std::string(200, 'L'));

    // 199 bytes then a three-byte character: only 199 bytes fit.
    FollowCode wide{key_of(16), {}, std::string(199, 'L') + "€" + "tail"};
    decoded = decode_follow_code(encode_follow_code(wide));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->label, std::string(199, 'L'));
}

TEST(FollowCodes, MalformedFollowCodesGiveNone) {
    Key32 k = key_of(17);
    auto text = [](const std::vector<std::uint8_t>& p) { return "VZF1 " + base32_encode(p); };
    std::string label201(201, 'x');
    ASSERT_TRUE(decode_follow_code(text(follow_payload(k, "a", std::string(200, 'x'), 200))));

    std::vector<std::uint8_t> extra = follow_payload(k, "a", "b", 1);
    extra.push_back(0);
    std::vector<std::uint8_t> lines_overrun(k.begin(), k.end());
    lines_overrun.insert(lines_overrun.end(), {0, 9, 'a', 'b', 0, 0});

    struct Case {
        std::string name, text;
    };
    std::vector<Case> cases = {
        {"label of 201 bytes", text(follow_payload(k, "a", label201, 201))},
        {"bytes after the label", text(extra)},
        {"label shorter than stated", text(follow_payload(k, "a", "bc", 3))},
        {"lines length beyond the payload", text(lines_overrun)},
        {"payload under 36 bytes", text(std::vector<std::uint8_t>(35, 0))},
        {"label not UTF-8", text(follow_payload(k, "a", "\xfe", 1))},
        {"lines not UTF-8", text(follow_payload(k, "\xed\xa0\x80", "b", 1))},
        {"invite prefix", "VZI3 " + text(follow_payload(k, "a", "b", 1)).substr(5)},
    };
    for (const Case& c : cases) EXPECT_FALSE(decode_follow_code(c.text)) << c.name;
}

// --- code search, relay lines -------------------------------------------------

TEST(PairingCodes, FindCodeTextTakesTheRunOfLettersAndDigits) {
    EXPECT_EQ(find_code_text("x VZI3 abc234, more", "VZI3 "), "abc234");
    EXPECT_EQ(find_code_text("VZI3 ", "VZI3 "), "");
    EXPECT_EQ(find_code_text("VZI3 ab VZI3 cd", "VZI3 "), "ab");
    EXPECT_FALSE(find_code_text("VZI3abc", "VZI3 "));
    EXPECT_FALSE(find_code_text("vzi3 abc", "VZI3 "));
}

TEST(PairingCodes, SplitRelayLinesKeepsDirectLinesAndTheFirstRelay) {
    std::vector<std::string> lines{"192.168.1.5:4000", "relay:x", "relay:y"};
    EXPECT_EQ(split_relay_lines(lines), (SplitLines{{"192.168.1.5:4000"}, "x"}));
    std::vector<std::string> none{"a:1", "b:2"};
    EXPECT_EQ(split_relay_lines(none), (SplitLines{{"a:1", "b:2"}, std::nullopt}));
    std::vector<std::string> empty_relay{"relay:", "Relay:z"};
    EXPECT_EQ(split_relay_lines(empty_relay), (SplitLines{{"Relay:z"}, ""}));
}

// --- comparison codes ---------------------------------------------------------

// b3sum hashes the label and both inputs; the first 20 bits, less a million when
// they reach it, must give our six digits.
TEST(ComparisonCode, AgreesWithB3sumOverLabelThenAThenB) {
    std::mt19937 gen(7);
    for (int round = 0; round < 12; ++round) {
        std::vector<std::uint8_t> a(32), b(round * 5);
        for (auto& x : a) x = static_cast<std::uint8_t>(gen());
        for (auto& x : b) x = static_cast<std::uint8_t>(gen());
        std::vector<std::uint8_t> all(kComparisonCodeLabel.begin(), kComparisonCodeLabel.end());
        all.insert(all.end(), a.begin(), a.end());
        all.insert(all.end(), b.begin(), b.end());
        std::string hex = tool_output("b3sum --no-names " + write_temp_file(all));
        unsigned n = static_cast<unsigned>(std::stoul(hex.substr(0, 5), nullptr, 16));
        if (n >= 1'000'000) n -= 1'000'000;
        char expected[16];
        std::snprintf(expected, sizeof expected, "%06u", n);
        EXPECT_EQ(comparison_code(a, b), expected);
    }
}

TEST(ComparisonCode, IsSixDigitsAndDependsOnOrder) {
    Key32 x = key_of(20), y = key_of(21), z = key_of(22);
    std::string code = comparison_code(x, y);
    EXPECT_EQ(code.size(), 6u);
    EXPECT_TRUE(std::all_of(code.begin(), code.end(), ::isdigit));
    EXPECT_EQ(comparison_code(x, y), code);
    EXPECT_NE(comparison_code(y, x), code);

    std::vector<std::uint8_t> xy(x.begin(), x.end());
    xy.insert(xy.end(), y.begin(), y.end());
    EXPECT_EQ(comparison_code_of_pair(x, y, z), comparison_code(z, xy));
    EXPECT_NE(comparison_code_of_pair(y, x, z), comparison_code_of_pair(x, y, z));
}

// Released installations pair with each other only while the label stays the
// same: these digits must never change.
TEST(ComparisonCode, FixedInputsGiveFixedDigits) {
    EXPECT_EQ(kComparisonCodeLabel, "vinzel-cmp-v1");
    Key32 zero{};
    Secret16 ones;
    ones.fill(1);
    EXPECT_EQ(comparison_code(zero, ones), "343517");
}

// --- random bytes -------------------------------------------------------------

TEST(RandomBytes, FreshBytesEachCall) {
    EXPECT_TRUE(probe_getrandom());
    std::set<Key32> seen;
    for (int i = 0; i < 64; ++i) seen.insert(random_32_bytes());
    EXPECT_EQ(seen.size(), 64u);
    std::set<Secret16> secrets;
    for (int i = 0; i < 64; ++i) secrets.insert(random_16_bytes());
    EXPECT_EQ(secrets.size(), 64u);
}

TEST(RandomBytes, UrandomFallbackFillsTheWholeBuffer) {
    std::vector<std::uint8_t> a(4096, 0), b(4096, 0);
    ASSERT_TRUE(read_urandom(a).has_value());
    ASSERT_TRUE(read_urandom(b).has_value());
    EXPECT_NE(a, b);
    // A 4 KiB buffer left partly unfilled would keep long runs of zeros at its end.
    EXPECT_FALSE(std::all_of(a.end() - 64, a.end(), [](std::uint8_t v) { return v == 0; }));
}

TEST(RandomBytes, FailureMessageText) {
    EXPECT_EQ(kRandomFailureMessage, "the system's random bytes");
}

}  // namespace
}  // namespace vz::core
