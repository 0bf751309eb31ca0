// The reader against two outside judges: Python's json module and Node's
// JSON.parse decide, for a corpus of a few hundred documents (hand-picked edge cases,
// generated documents and their mutations), whether each is JSON; numbers and texts
// both read must come out the same. Where this reader is stricter by design, the
// judges' answers say so: lone surrogate escapes, numbers beyond the float range
// and nesting beyond 127 are refused here, accepted there.

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "vz-json/json.h"

namespace {

using namespace vz::json;

std::vector<std::string> hand_picked() {
    return {
        "{}",
        "[]",
        "0",
        "-0",
        "1",
        "-1",
        "1.5",
        "-1.5e-3",
        "1E5",
        "1e+5",
        "0.0",
        "123456789",
        "18446744073709551615",
        "18446744073709551616",
        "-9223372036854775808",
        "-9223372036854775809",
        "1e308",
        "1.7976931348623157e308",
        "1.7976931348623159e308",
        "1e309",
        "-1e309",
        "1e400",
        "1e-400",
        "4.9e-324",
        "2.4e-324",
        "2.5e-324",
        "0.1",
        "0.30000000000000004",
        "9007199254740993",
        "123e-456",
        "1" + std::string(400, '0'),
        "true",
        "false",
        "null",
        "\"\"",
        "\"a\"",
        " [ 1 , 2 ] ",
        "\t\n\r[]\t\n\r",
        "\"\\u0041\"",
        "\"\\ud83d\\ude00\"",
        "\"\\ud800\"",
        "\"\\udc00\"",
        "\"\\ud800\\udc00\"",
        "\"\\uDBFF\\uDFFF\"",
        "\"\\ud800\\u0041\"",
        "\"\\ud800x\"",
        "\"\\u00e9\"",
        "\"\\/\"",
        "\"\\b\\f\\n\\r\\t\\\"\\\\\"",
        "\"\\a\"",
        "\"\\u12\"",
        "\"\\uGGGG\"",
        "\"\x01\"",
        "\"\x1f\"",
        "\"\x7f\"",
        "\"\xc3\xa9\"",
        "\"\xe2\x80\x99\"",
        "\"\xf0\x9f\x8e\xb5\"",
        "\"\xc3\"",
        "\"\xc0\x80\"",
        "\"\xed\xa0\x80\"",
        "\"\xf4\x90\x80\x80\"",
        "\"\xff\"",
        "\"\xe2\x80\"",
        "\xef\xbb\xbf{}",
        "\xef\xbb\xbf",
        "{\"a\":1,\"a\":2}",
        "{\"a\":[1,{\"b\":null}]}",
        "[1,]",
        "[,1]",
        "[1 2]",
        "{\"a\" 1}",
        "{\"a\":}",
        "{,}",
        "{1:1}",
        "{\"a\":1,}",
        "[",
        "]",
        "{",
        "}",
        "",
        " ",
        "01",
        "-01",
        "00",
        "1.",
        ".1",
        "-",
        "+1",
        "1e",
        "1e+",
        "1.e1",
        "0x10",
        "NaN",
        "Infinity",
        "-Infinity",
        "nan",
        "tru",
        "True",
        "nul",
        "nulll",
        "[true false]",
        "\"abc",
        "'a'",
        "[1] x",
        "[1]]",
        "{}{}",
        "1 2",
        "\"a\"\"b\"",
        "[\"\\\"]",
        "[\"a\\\\\"]",
        "\x00",
        "[\x00]",
        "[1\x00]",
        "\"\\u0000\"",
        "{\"\\u0000\":0}",
        "[1e1000]",
        "[-0.0]",
        "[0e0]",
        "[0E-0]",
        "[1.0e+0]",
        "[-1e-7]",
        "[5e-324]",
        "[2.2250738585072014e-308]",
        std::string(127, '[') + std::string(127, ']'),
        std::string(128, '[') + std::string(128, ']'),
        std::string(500, '[') + std::string(500, ']'),
        std::string(200, '['),
    };
}

class Generator {
  public:
    explicit Generator(unsigned seed) : rng_(seed) {}

    std::string document() {
        std::string out;
        value(out, 0);
        return out;
    }

    std::string mutate(std::string doc) {
        static const char bytes[] = {'"',    '\\',   ',', ']', '}', '[', '{', ':', 'x', '\x01',
                                     '\xff', '\xc3', 'e', '.', '-', '0', ' ', 'u', 'n'};
        if (doc.empty()) return doc;
        std::size_t at = pick(doc.size());
        switch (pick(4)) {
            case 0:
                return doc.substr(0, at);
            case 1:
                doc.insert(doc.begin() + static_cast<std::ptrdiff_t>(at),
                           bytes[pick(sizeof bytes)]);
                return doc;
            case 2:
                doc.erase(at, 1);
                return doc;
            default:
                doc[at] = bytes[pick(sizeof bytes)];
                return doc;
        }
    }

  private:
    std::size_t pick(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
    }

    void space(std::string& out) {
        static const char* ws[] = {"", "", "", " ", "\n", "\t", "\r\n  "};
        out += ws[pick(7)];
    }

    void text(std::string& out) {
        static const char* pieces[] = {
            "a", "Zz", " ",   "\\n",     "\\\"", "\\\\", "\\/", "\\u00e9", "\\uD83C\\uDFB5", "é",
            "’", "🎵",  "\\t", "\\u0000", "key",  "\\b",  "\\f", "\\r",     "\\u2028"};
        out += '"';
        std::size_t n = pick(6);
        for (std::size_t i = 0; i < n; ++i) out += pieces[pick(sizeof pieces / sizeof *pieces)];
        out += '"';
    }

    void number(std::string& out) {
        switch (pick(6)) {
            case 0:
                out += std::to_string(pick(1000));
                return;
            case 1:
                out += "-" + std::to_string(1 + pick(100000));
                return;
            case 2: {
                std::uint64_t v = std::uniform_int_distribution<std::uint64_t>()(rng_);
                out += std::to_string(v);
                return;
            }
            case 3: {
                std::uniform_real_distribution<double> d(-1e6, 1e6);
                out += f64_to_string(d(rng_));
                return;
            }
            case 4: {
                out += std::to_string(pick(10)) + "." + std::to_string(pick(100000)) + "e" +
                       std::to_string(static_cast<int>(pick(600)) - 300);
                return;
            }
            default:
                out += "-0." + std::string(pick(5), '0') + std::to_string(1 + pick(999)) + "E+" +
                       std::to_string(pick(20));
                return;
        }
    }

    void value(std::string& out, int depth) {
        space(out);
        std::size_t kind = depth > 6 ? pick(5) : pick(7);
        switch (kind) {
            case 0:
                out += "null";
                break;
            case 1:
                out += pick(2) ? "true" : "false";
                break;
            case 2:
            case 3:
                number(out);
                break;
            case 4:
                text(out);
                break;
            case 5: {
                out += '[';
                std::size_t n = pick(5);
                for (std::size_t i = 0; i < n; ++i) {
                    if (i) out += ',';
                    value(out, depth + 1);
                }
                space(out);
                out += ']';
                break;
            }
            default: {
                out += '{';
                std::size_t n = pick(5);
                for (std::size_t i = 0; i < n; ++i) {
                    if (i) out += ',';
                    space(out);
                    text(out);
                    space(out);
                    out += ':';
                    value(out, depth + 1);
                }
                space(out);
                out += '}';
                break;
            }
        }
        space(out);
    }

    std::mt19937_64 rng_;
};

std::vector<std::string> corpus() {
    std::vector<std::string> docs = hand_picked();
    Generator gen(20261217);
    std::vector<std::string> generated;
    for (int i = 0; i < 200; ++i) generated.push_back(gen.document());
    docs.insert(docs.end(), generated.begin(), generated.end());
    for (int i = 0; i < 300; ++i)
        docs.push_back(gen.mutate(generated[static_cast<std::size_t>(i) % generated.size()]));
    return docs;
}

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// The same summary as the judges print.
std::string summary(const JsonValue& v) {
    std::vector<std::string> nums, texts;
    int deepest = 0;
    auto walk = [&](auto&& self, const JsonValue& x, int depth) -> void {
        deepest = std::max(deepest, depth);
        switch (x.kind()) {
            case JsonKind::number: {
                double d = x.number_as_f64();
                if (d == 0) d = 0.0;
                std::uint64_t bits;
                std::memcpy(&bits, &d, 8);
                char buf[17];
                std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(bits));
                nums.push_back(buf);
                break;
            }
            case JsonKind::string:
                texts.push_back("x" + hex(x.as_string()));
                break;
            case JsonKind::array:
                deepest = std::max(deepest, depth + 1);
                for (const JsonValue& item : x.as_array()) self(self, item, depth + 1);
                break;
            case JsonKind::object:
                deepest = std::max(deepest, depth + 1);
                for (const JsonMember& m : x.as_object()) {
                    texts.push_back("x" + hex(m.key()));
                    self(self, m.value, depth + 1);
                }
                break;
            default:
                break;
        }
    };
    walk(walk, v, 0);
    std::sort(nums.begin(), nums.end());
    std::sort(texts.begin(), texts.end());
    auto join = [](const std::vector<std::string>& xs) {
        if (xs.empty()) return std::string("-");
        std::string out;
        for (std::size_t i = 0; i < xs.size(); ++i) out += (i == 0 ? "" : ",") + xs[i];
        return out;
    };
    return "A " + std::to_string(deepest) + " 0 0 " + join(nums) + " " + join(texts);
}

// Runs the judge once over the whole corpus; one answer line per document.
std::vector<std::string> judge(const std::string& command, const std::filesystem::path& input) {
    std::string full = command + " < '" + input.string() + "'";
    FILE* pipe = ::popen(full.c_str(), "r");
    EXPECT_NE(pipe, nullptr) << full;
    std::vector<std::string> lines;
    if (pipe == nullptr) return lines;
    std::string current;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) current.append(buf, n);
    int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << "the judge failed to run: " << full;
    std::istringstream in(current);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct Judge {
    const char* name;
    std::string command;
};

TEST(Differential, AgreesWithPythonAndNode) {
    const std::vector<std::string> docs = corpus();
    ASSERT_GT(docs.size(), 500u);
    auto dir =
        std::filesystem::temp_directory_path() / ("vz-json-diff-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto input = dir / "corpus.hex";
    {
        std::ofstream f(input);
        for (const auto& d : docs) f << hex(d) << '\n';
    }
    const std::string data = VZ_TEST_DATA;
    const Judge judges[] = {
        {"python", "python3 '" + data + "/reference.py'"},
        {"node", "node '" + data + "/reference.js'"},
    };
    for (const Judge& j : judges) {
        std::vector<std::string> answers = judge(j.command, input);
        ASSERT_EQ(answers.size(), docs.size()) << j.name << " gave too few answers";
        int accepted = 0, refused = 0;
        for (std::size_t i = 0; i < docs.size(); ++i) {
            const std::string& doc = docs[i];
            const std::string& theirs = answers[i];
            auto ours = parse_json_bytes(doc);
            bool they_accept = theirs[0] == 'A';
            bool stricter_here = false;
            if (they_accept) {
                std::istringstream fields(theirs);
                std::string a;
                int depth = 0, lone = 0, inf = 0;
                fields >> a >> depth >> lone >> inf;
                if (depth > max_nesting) {
                    stricter_here = true;
                    ASSERT_FALSE(ours.has_value()) << j.name << " doc " << i;
                    EXPECT_EQ(ours.error().message, "recursion limit exceeded")
                        << j.name << " doc " << i;
                } else if (lone) {
                    stricter_here = true;
                    ASSERT_FALSE(ours.has_value()) << j.name << " doc " << i;
                    EXPECT_TRUE(ours.error().message == msg::lone_surrogate ||
                                ours.error().message == msg::end_of_hex_escape)
                        << ours.error().message;
                } else if (inf) {
                    stricter_here = true;
                    ASSERT_FALSE(ours.has_value()) << j.name << " doc " << i;
                    EXPECT_EQ(ours.error().message, msg::number_out_of_range);
                }
            }
            if (stricter_here) continue;
            EXPECT_EQ(ours.has_value(), they_accept)
                << j.name << " doc " << i << " hex " << hex(doc) << "\n"
                << (ours ? std::string("we accept") : "we refuse: " + ours.error().display());
            if (ours && they_accept) {
                EXPECT_EQ(summary(*ours), theirs) << j.name << " doc " << i << " hex " << hex(doc);
                ++accepted;
            } else if (!ours) {
                ++refused;
            }
        }
        // The corpus exercises both answers.
        EXPECT_GT(accepted, 150) << j.name;
        EXPECT_GT(refused, 150) << j.name;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
