#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "outside_tool.h"
#include "vz-core/utf8.h"

namespace vz::core {
namespace {

constexpr std::string_view R = "\xEF\xBF\xBD";  // U+FFFD

std::string to_hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (char c : bytes) {
        out += digits[static_cast<unsigned char>(c) >> 4];
        out += digits[static_cast<unsigned char>(c) & 0xF];
    }
    return out;
}

// Python decodes each line's bytes with "replace" and prints the UTF-8 of the
// result in hex, one line per sample.
std::vector<std::string> python_replaced(const std::vector<std::string>& samples) {
    std::string lines;
    for (const std::string& s : samples) lines += to_hex(s) + "\n";
    const std::string input = testing::write_temp_file(lines);
    const std::string script = testing::write_temp_file(
        "import sys\n"
        "for line in open(sys.argv[1]):\n"
        "    b = bytes.fromhex(line.strip())\n"
        "    print(b.decode('utf-8', 'replace').encode('utf-8').hex())\n");
    std::istringstream answers(testing::tool_output("python3 " + script + " " + input));
    std::vector<std::string> out;
    for (std::string line; std::getline(answers, line);) out.push_back(line);
    return out;
}

struct Case {
    std::string bytes;
    std::string shown;
};

std::string r(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += R;
    return out;
}

// Each ill-formed piece is the longest start of a character, or one byte that
// starts none; each piece gives one U+FFFD.
const Case cases[] = {
    {"", ""},
    {"plain/path.mp3", "plain/path.mp3"},
    {"caf\xC3\xA9", "caf\xC3\xA9"},
    {"\xF0\x9F\x8E\xB5", "\xF0\x9F\x8E\xB5"},
    {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    {std::string("a\0b", 3), std::string("a\0b", 3)},
    // Cut short: a 2-, 3- and 4-byte character missing its end, alone and mid-text.
    {"\xC3", r(1)},
    {"\xC3x", r(1) + "x"},
    {"\xE2\x82", r(1)},
    {"\xE2\x82x", r(1) + "x"},
    {"\xE2x\x82", r(1) + "x" + r(1)},
    {"\xF0\x9F\x8E", r(1)},
    {"\xF0\x9F", r(1)},
    {"\xF0\x9F\x8Ex", r(1) + "x"},
    {"\xE2\x82\xAC\xE2\x82", "\xE2\x82\xAC" + r(1)},
    {"\xF0\x9F\x8E\xF0\x9F\x8E\xB5", r(1) + "\xF0\x9F\x8E\xB5"},
    // Overlong forms: the lead byte starts no character, or its second byte is
    // out of range, so every byte stands alone.
    {"\xC0\xAF", r(2)},
    {"\xC1\xBF", r(2)},
    {"\xE0\x80\xAF", r(3)},
    {"\xE0\x9F\xBF", r(3)},
    {"\xF0\x80\x80\xAF", r(4)},
    {"\xF0\x8F\xBF\xBF", r(4)},
    // Surrogates.
    {"\xED\xA0\x80", r(3)},
    {"\xED\xBF\xBF", r(3)},
    {"\xED\xA0\x80\xED\xB0\x80", r(6)},
    {"\xED\x9F\xBF", "\xED\x9F\xBF"},  // U+D7FF is fine
    // Above U+10FFFF and bytes that start nothing.
    {"\xF4\x90\x80\x80", r(4)},
    {"\xF5\x80\x80\x80", r(4)},
    {"\xF7\xBF\xBF\xBF", r(4)},
    {"\xF8\x88\x80\x80\x80", r(5)},
    {"\xFE", r(1)},
    {"\xFF\xFFok", r(2) + "ok"},
    // Lone continuation bytes, and too many of them after a good character.
    {"\x80", r(1)},
    {"\xBF\x80", r(2)},
    {"\xC3\xA9\xA9", "\xC3\xA9" + r(1)},
    {"\xE2\x82\xAC\x80\x80", "\xE2\x82\xAC" + r(2)},
};

TEST(LossyUtf8, ReplacesEachIllFormedPieceOnce) {
    for (const Case& c : cases)
        EXPECT_EQ(lossy_utf8(c.bytes), c.shown) << ::testing::PrintToString(c.bytes);
}

TEST(LossyUtf8, TableAgreesWithPython) {
    std::vector<std::string> samples;
    for (const Case& c : cases) samples.push_back(c.bytes);
    const std::vector<std::string> python = python_replaced(samples);
    ASSERT_EQ(python.size(), samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        EXPECT_EQ(to_hex(cases[i].shown), python[i]) << ::testing::PrintToString(samples[i]);
}

// Random byte strings, most built from lead and continuation bytes so that every
// edge comes up often, some of them wholly random.
TEST(LossyUtf8, AgreesWithPythonOnRandomBytes) {
    std::mt19937 gen(7878);
    const std::uint8_t interesting[] = {0x00, 0x41, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf,
                                        0xc0, 0xc1, 0xc2, 0xdf, 0xe0, 0xe1, 0xec, 0xed, 0xee,
                                        0xef, 0xf0, 0xf1, 0xf3, 0xf4, 0xf5, 0xf8, 0xfe, 0xff};
    std::vector<std::string> samples;
    for (int i = 0; i < 4000; ++i) {
        std::string s(gen() % 9, '\0');
        const bool wholly_random = i % 4 == 0;
        for (char& c : s)
            c = static_cast<char>(wholly_random ? gen() % 256
                                                : interesting[gen() % std::size(interesting)]);
        samples.push_back(std::move(s));
    }
    const std::vector<std::string> python = python_replaced(samples);
    ASSERT_EQ(python.size(), samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::string ours = lossy_utf8(samples[i]);
        EXPECT_EQ(to_hex(ours), python[i]) << ::testing::PrintToString(samples[i]);
        // What is shown is always valid, and valid text is shown as it is.
        EXPECT_TRUE(is_valid_utf8(ours));
        if (is_valid_utf8(samples[i])) {
            EXPECT_EQ(ours, samples[i]);
        }
    }
}

}  // namespace
}  // namespace vz::core
