// PIN hashes, judged by the argon2 command-line tool, and PIN epochs and tries.

#include "vz-store/pins.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "vz-store/rows.h"
#include "vz-store/tests/fixture.h"

namespace vz::store {
namespace {

using testing::expect_ok;
using testing::run_command;
using testing::TempDir;

std::string trim_line(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// The PHC string the argon2 tool makes of a PIN with a text salt.
std::string tool_hash(std::string_view pin, std::string_view salt, std::string_view flags) {
    return trim_line(
        run_command(fmt::format("printf '%s' '{}' | argon2 '{}' {} -e", pin, salt, flags)));
}

constexpr std::string_view kOurs = "-id -t 2 -k 19456 -p 1 -l 32";

TEST(Pins, OurHashesAreTheToolsHashes) {
    const std::string made = expect_ok(hash_pin("4711"));
    EXPECT_EQ(made.size(), 97u);
    EXPECT_TRUE(made.starts_with("$argon2id$v=19$m=19456,t=2,p=1$")) << made;
    EXPECT_TRUE(is_pin_hash(made));
    EXPECT_TRUE(verify_pin("4711", made));
    EXPECT_FALSE(verify_pin("4712", made));
    const std::string again = expect_ok(hash_pin("4711"));
    EXPECT_NE(again, made);
    EXPECT_TRUE(verify_pin("4711", again));

    // The tool, given the same salt, makes the same string as the library.
    const std::string tool = tool_hash("123456", "0123456789abcdef", kOurs);
    EXPECT_TRUE(is_pin_hash(tool)) << tool;
    EXPECT_TRUE(verify_pin("123456", tool));
    EXPECT_FALSE(verify_pin("12345", tool));
    EXPECT_EQ(tool.size(), 97u);
}

TEST(Pins, OnlyStringsOfOurParametersAreAccepted) {
    const std::string salt = "0123456789abcdef";
    struct Case {
        const char* what;
        std::string phc;
    };
    const std::string good = tool_hash("1234", salt, kOurs);
    std::string fourth = good;
    fourth.replace(fourth.find("p=1"), 3, "p=1,x=2");
    std::string reordered = good;
    reordered.replace(reordered.find("m=19456,t=2,p=1"), 15, "p=1,t=2,m=19456");
    const Case refused[] = {
        {"argon2i", tool_hash("1234", salt, "-i -t 2 -k 19456 -p 1 -l 32")},
        {"version 16", tool_hash("1234", salt, "-id -t 2 -k 19456 -p 1 -l 32 -v 10")},
        {"t = 3", tool_hash("1234", salt, "-id -t 3 -k 19456 -p 1 -l 32")},
        {"a fourth parameter", fourth},
        {"15-byte salt", tool_hash("1234", "0123456789abcde", kOurs)},
        {"64-byte hash", tool_hash("1234", salt, "-id -t 2 -k 19456 -p 1 -l 64")},
        {"over 128 bytes", good + std::string(40, 'A')},
        {"not PHC", "4711"},
        {"empty", ""},
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(is_pin_hash(c.phc)) << c.what << ": " << c.phc;
        EXPECT_FALSE(verify_pin("1234", c.phc)) << c.what;
    }
    EXPECT_TRUE(is_pin_hash(reordered));
    EXPECT_TRUE(verify_pin("1234", reordered));

    TempDir dir;
    auto s = expect_ok(AccessSecrets::open(dir.path()));
    for (const Case& c : refused) {
        auto r = set_pin_hash(*s, 1, c.phc);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().text(), "that is not a PIN hash");
    }
    EXPECT_FALSE(expect_ok(read_pin_hash(*s, 1)));
    EXPECT_TRUE(expect_ok(list_pin_epochs(*s)).empty());
}

TEST(Pins, EpochsOnlyGrow) {
    TempDir dir;
    auto s = expect_ok(AccessSecrets::open(dir.path()));
    const std::string h = tool_hash("1234", "0123456789abcdef", kOurs);
    EXPECT_EQ(expect_ok(set_pin_hash(*s, 5, h)), 1);
    EXPECT_EQ(expect_ok(set_pin_hash(*s, 5, h)), 2);
    EXPECT_EQ(expect_ok(read_pin_epoch(*s, 5)), 2);
    expect_ok(delete_pin(*s, 5));
    EXPECT_FALSE(expect_ok(read_pin_epoch(*s, 5)));
    EXPECT_FALSE(expect_ok(read_pin_hash(*s, 5)));
    EXPECT_EQ(expect_ok(set_pin_hash(*s, 5, h)), 4);
    expect_ok(delete_pin(*s, 9));  // no PIN: the counter still moves
    EXPECT_EQ(expect_ok(set_pin_hash(*s, 9, h)), 2);
    EXPECT_EQ(expect_ok(set_pin_hash(*s, 2, h)), 1);
    auto epochs = expect_ok(list_pin_epochs(*s));
    EXPECT_EQ(epochs, (std::vector<std::pair<std::int64_t, std::int64_t>>{{2, 1}, {5, 4}, {9, 2}}));
    EXPECT_EQ(expect_ok(read_pin_hash(*s, 5)), h);
}

TEST(Pins, TriesAreReadAndClearedWithThePin) {
    TempDir dir;
    auto s = expect_ok(AccessSecrets::open(dir.path()));
    {
        auto g = s->lock();
        expect_ok(rows::exec(g.conn(),
                             "INSERT INTO pin_tries (user_id, device_id, tries, wait_until) "
                             "VALUES (5, 1, 3, 900), (5, 2, -4, NULL), (6, 1, 2, NULL)"));
    }
    auto t = expect_ok(read_pin_tries(*s, 5, 1));
    EXPECT_EQ(t.tries, 3u);
    EXPECT_EQ(t.wait_until, 900);
    t = expect_ok(read_pin_tries(*s, 5, 2));
    EXPECT_EQ(t.tries, 0u);
    EXPECT_FALSE(t.wait_until);
    t = expect_ok(read_pin_tries(*s, 7, 7));
    EXPECT_EQ(t.tries, 0u);
    expect_ok(clear_pin_tries(*s, 6, 1));
    EXPECT_EQ(expect_ok(read_pin_tries(*s, 6, 1)).tries, 0u);
    expect_ok(set_pin_hash(*s, 5, tool_hash("1234", "0123456789abcdef", kOurs)));
    EXPECT_EQ(expect_ok(read_pin_tries(*s, 5, 1)).tries, 0u);
    EXPECT_FALSE(expect_ok(read_pin_tries(*s, 5, 1)).wait_until);
}

}  // namespace
}  // namespace vz::store
