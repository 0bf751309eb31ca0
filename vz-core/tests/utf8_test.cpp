#include "vz-core/utf8.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "outside_tool.h"

namespace vz::core {
namespace {

TEST(Utf8, ValidityTable) {
    struct Case {
        std::string_view bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain ascii", true},
        {"Anna\xe2\x80\x99s", true},  // U+2019
        {"\xf0\x9f\x8e\xb5", true},   // U+1F3B5
        {"\xf4\x8f\xbf\xbf", true},   // U+10FFFF
        {"\xc0\xaf", false},          // overlong "/"
        {"\xe0\x80\xaf", false},      // overlong
        {"\xed\xa0\x80", false},      // surrogate U+D800
        {"\xf4\x90\x80\x80", false},  // above U+10FFFF
        {"\xc3", false},              // cut short
        {"\x80", false},              // lone continuation
        {"\xff", false},
        {"a\xe2\x80", false},
        {std::string_view("a\0b", 3), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid)
            << ::testing::PrintToString(std::string(c.bytes));
}

// Python's strict UTF-8 decoder judges random byte strings, most of them built
// from UTF-8 lead and continuation bytes so that the edge cases come up often.
TEST(Utf8, AgreesWithPythonOnRandomBytes) {
    std::mt19937 gen(4242);
    const std::uint8_t interesting[] = {0x00, 0x41, 0x7f, 0x80, 0xbf, 0xc0, 0xc1,
                                        0xc2, 0xdf, 0xe0, 0xe1, 0xed, 0xef, 0xf0,
                                        0xf4, 0xf5, 0xff, 0x9f, 0xa0, 0x90, 0x8f};
    std::vector<std::string> samples;
    std::string hex_lines;
    for (int i = 0; i < 3000; ++i) {
        std::string s(gen() % 7, '\0');
        for (char& c : s) c = static_cast<char>(interesting[gen() % std::size(interesting)]);
        samples.push_back(s);
        static constexpr char kDigits[] = "0123456789abcdef";
        for (char c : s) {
            hex_lines += kDigits[static_cast<unsigned char>(c) >> 4];
            hex_lines += kDigits[static_cast<unsigned char>(c) & 0xF];
        }
        hex_lines += '\n';
    }
    std::string input = testing::write_temp_file(hex_lines);
    std::string script = testing::write_temp_file(
        "import sys\n"
        "for line in open(sys.argv[1]):\n"
        "    b = bytes.fromhex(line.strip())\n"
        "    try:\n"
        "        b.decode('utf-8')\n"
        "        print(1)\n"
        "    except UnicodeDecodeError:\n"
        "        print(0)\n");
    std::istringstream verdicts(testing::tool_output("python3 " + script + " " + input));
    std::string verdict;
    std::size_t i = 0;
    for (; std::getline(verdicts, verdict) && i < samples.size(); ++i) {
        EXPECT_EQ(is_valid_utf8(samples[i]), verdict == "1")
            << ::testing::PrintToString(samples[i]);
    }
    EXPECT_EQ(i, samples.size());
}

TEST(Utf8, PrefixNeverCutsACharacter) {
    EXPECT_EQ(utf8_prefix("abc", 5), "abc");
    EXPECT_EQ(utf8_prefix("abc", 2), "ab");
    EXPECT_EQ(utf8_prefix("a\xe2\x82\xac", 3), "a");  // "€" needs bytes 1 to 3
    EXPECT_EQ(utf8_prefix("a\xe2\x82\xac", 4), "a\xe2\x82\xac");
    EXPECT_EQ(utf8_prefix("\xf0\x9f\x8e\xb5z", 2), "");
    EXPECT_EQ(utf8_prefix("abc", 0), "");
}

TEST(Utf8, TrimTakesUnicodeSpaceFromBothEnds) {
    EXPECT_EQ(trim_unicode_space("  a b \t\n"), "a b");
    EXPECT_EQ(trim_unicode_space("\xc2\xa0x\xe3\x80\x80"), "x");      // no-break, ideographic
    EXPECT_EQ(trim_unicode_space("\xe2\x80\x83x\xe2\x80\xa8"), "x");  // em space, line separator
    EXPECT_EQ(trim_unicode_space("\xe2\x80\x8bx"), "\xe2\x80\x8bx");  // zero width is no space
    EXPECT_EQ(trim_unicode_space("   "), "");
    EXPECT_EQ(trim_unicode_space("x\xff "), "x\xff");
}

TEST(Utf8, AsciiCaseOnlyFoldsAsciiLetters) {
    EXPECT_TRUE(equals_ascii_ignoring_case("Needs Review", "needs review"));
    EXPECT_FALSE(equals_ascii_ignoring_case("\xc3\x89", "\xc3\xa9"));
    EXPECT_FALSE(equals_ascii_ignoring_case("ab", "abc"));
}

}  // namespace
}  // namespace vz::core
