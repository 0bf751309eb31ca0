// Call parameter readers: what each accepts and its exact refusal.

#include "vz-api/params.h"

#include <gtest/gtest.h>

#include <limits>

namespace vz::api {
namespace {

using json::JsonValue;

JsonValue parse(std::string_view text) {
    auto value = json::parse_json_text(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value ? *value : JsonValue();
}

// A reader's outcome as text: the value written out, or "! <message>".
template <class T, class Show>
std::string outcome(const ApiResult<T>& result, Show show) {
    if (!result) {
        EXPECT_EQ(result.error().code, ErrorCode::Refused);
        EXPECT_FALSE(result.error().reason.has_value());
        return "! " + result.error().message;
    }
    return show(*result);
}

std::string show_int(std::int64_t v) {
    return std::to_string(v);
}

struct Case {
    std::string_view params;
    std::string_view expected;
};

TEST(Params, ParamText) {
    const Case cases[] = {
        {R"({"path": "a/b"})", "a/b"},
        {R"({"path": ""})", ""},
        {R"({"path": 5})", "! path must be text"},
        {R"({"path": null})", "! path must be text"},
        {R"({"path": ["a"]})", "! path must be text"},
        {R"({"other": "x"})", "! missing parameter path"},
        {R"({})", "! missing parameter path"},
        {R"([])", "! missing parameter path"},
    };
    for (const Case& c : cases) {
        auto got =
            outcome(param_text(parse(c.params), "path"), [](const std::string& s) { return s; });
        EXPECT_EQ(got, c.expected) << c.params;
    }
}

TEST(Params, ParamInteger) {
    const Case cases[] = {
        {R"({"job": 12})", "12"},
        {R"({"job": -4})", "-4"},
        {R"({"job": 9223372036854775807})", "9223372036854775807"},
        {R"({"job": 9223372036854775808})", "! job must be a number"},
        {R"({"job": 1.5})", "! job must be a number"},
        {R"({"job": 1e3})", "! job must be a number"},
        {R"({"job": "12"})", "! job must be a number"},
        {R"({"job": true})", "! job must be a number"},
        {R"({"job": null})", "! job must be a number"},
        {R"({})", "! missing parameter job"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(param_integer(parse(c.params), "job"), show_int), c.expected) << c.params;
    }
}

TEST(Params, ReadIntParam) {
    const Case cases[] = {
        {R"({"person": -4})", "-4"},
        {R"({"person": 0})", "0"},
        {R"({"person": 18446744073709551615})", "! person: a number"},
        {R"({"person": 2.0})", "! person: a number"},
        {R"({"person": "3"})", "! person: a number"},
        {R"({"person": null})", "! person: a number"},
        {R"({})", "! person: a number"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(read_int_param(parse(c.params), "person"), show_int), c.expected)
            << c.params;
    }
}

TEST(Params, ReadIdListParam) {
    auto show = [](const std::vector<std::int64_t>& ids) {
        std::string out = "[";
        for (std::int64_t id : ids) out += std::to_string(id) + ",";
        return out + "]";
    };
    const Case cases[] = {
        {R"({"ids": [3, 1, 3]})", "[3,1,3,]"},
        {R"({"ids": [-9223372036854775808]})", "[-9223372036854775808,]"},
        {R"({"ids": []})", "[]"},
        {R"({"ids": null})", "[]"},
        {R"({})", "[]"},
        {R"({"ids": [1, "2"]})", "! ids: a list of ids"},
        {R"({"ids": [1, 2.5]})", "! ids: a list of ids"},
        {R"({"ids": [null]})", "! ids: a list of ids"},
        {R"({"ids": [9223372036854775808]})", "! ids: a list of ids"},
        {R"({"ids": "1,2"})", "! ids: a list of ids"},
        {R"({"ids": {"a": 1}})", "! ids: a list of ids"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(read_id_list_param(parse(c.params), "ids"), show), c.expected)
            << c.params;
    }
}

TEST(Params, ReadSongFilterParam) {
    auto show = [](const std::optional<store::SongFilter>& f) {
        return f ? std::string(store::song_filter_word(*f)) : std::string("none");
    };
    const Case cases[] = {
        {R"({"explicit": "allowed"})", "allowed"},
        {R"({"explicit": "hidden"})", "hidden"},
        {R"({"explicit": "clean"})", "clean"},
        {R"({"explicit": 3})", "none"},
        {R"({})", "none"},
        {R"({"explicit": "hide"})", "! explicit: allowed, clean or hidden"},
        {R"({"explicit": "Clean"})", "! explicit: allowed, clean or hidden"},
        {R"({"explicit": ""})", "! explicit: allowed, clean or hidden"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(read_song_filter_param(parse(c.params), "explicit"), show), c.expected)
            << c.params;
    }
}

TEST(Params, ReadEndsAtParamTellsAbsentFromNull) {
    auto show = [](const EndsAtParam& p) {
        switch (p.kind) {
            case EndsAtParam::Kind::Absent:
                return std::string("absent");
            case EndsAtParam::Kind::Clear:
                return std::string("clear");
            case EndsAtParam::Kind::Set:
                return std::to_string(p.at_ms);
        }
        return std::string("?");
    };
    const Case cases[] = {
        {R"({})", "absent"},
        {R"({"ends_at": null})", "clear"},
        {R"({"ends_at": 1700000000000})", "1700000000000"},
        {R"({"ends_at": -1})", "-1"},
        {R"({"ends_at": "tomorrow"})", "! ends_at: a time, or null"},
        {R"({"ends_at": false})", "! ends_at: a time, or null"},
        {R"({"ends_at": 1.5})", "! ends_at: a time, or null"},
        {R"({"ends_at": 9223372036854775808})", "! ends_at: a time, or null"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(read_ends_at_param(parse(c.params)), show), c.expected) << c.params;
    }
}

TEST(Params, CheckSongsWord) {
    for (std::string_view word : {"play", "clean", "hide"}) {
        auto got = check_songs_word(word);
        ASSERT_TRUE(got.has_value()) << word;
        EXPECT_EQ(*got, word);
    }
    for (std::string_view word : {"Clean", "cleaner", "", " play", "allowed"}) {
        auto got = check_songs_word(word);
        ASSERT_FALSE(got.has_value()) << word;
        EXPECT_EQ(got.error().message, "songs: play, clean or hide");
    }
}

TEST(Params, RequiredParamGivesNullItself) {
    const JsonValue params = parse(R"({"files": null, "fix": {"a": 1}})");
    auto files = required_param(params, "files");
    ASSERT_TRUE(files.has_value());
    EXPECT_TRUE((*files)->is_null());
    auto fix = param_value(params, "fix");
    ASSERT_TRUE(fix.has_value());
    EXPECT_TRUE((*fix)->is_object());
    auto items = required_param(JsonValue::object(), "items");
    ASSERT_FALSE(items.has_value());
    EXPECT_EQ(items.error().message, "missing parameter items");
    EXPECT_EQ(items.error().code, ErrorCode::Refused);
}

TEST(Params, OptionalTextReadersNeverRefuse) {
    const JsonValue params = parse(R"({"name": "Ann", "n": 3, "z": null})");
    EXPECT_EQ(read_str_param(params, "name"), std::optional<std::string_view>("Ann"));
    EXPECT_EQ(read_string_param(params, "name"), std::optional<std::string>("Ann"));
    EXPECT_EQ(read_string_param(params, "n"), std::nullopt);
    EXPECT_EQ(read_string_param(params, "z"), std::nullopt);
    EXPECT_EQ(read_string_param(params, "missing"), std::nullopt);
    EXPECT_EQ(read_string_param(parse("[\"name\"]"), "name"), std::nullopt);
}

TEST(Params, IdReaderIsStrict) {
    // Ids given as text, fractions or out of range are never taken for numbers.
    const std::pair<std::string_view, std::optional<std::int64_t>> cases[] = {
        {R"({"file": 7})", 7},
        {R"({"file": -4})", -4},
        {R"({"file": 0})", 0},
        {R"({"file": 9223372036854775807})", std::numeric_limits<std::int64_t>::max()},
        {R"({"file": -9223372036854775808})", std::numeric_limits<std::int64_t>::min()},
        {R"({"file": 9223372036854775808})", std::nullopt},
        {R"({"file": "7"})", std::nullopt},
        {R"({"file": 7.0})", std::nullopt},
        {R"({"file": 2.5})", std::nullopt},
        {R"({"file": 7e0})", std::nullopt},
        {R"({"file": true})", std::nullopt},
        {R"({"file": [7]})", std::nullopt},
        {R"({"file": null})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const auto& [text, want] : cases) {
        EXPECT_EQ(read_id_param(parse(text), "file"), want) << text;
    }
}

TEST(Params, StripControlCharsThenTrim) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {" \tAn\x01na \n", "Anna"},
        {"Ann\x7f"
         "a",
         "Anna"},
        {"Ann\xc2\x85"
         "a",
         "Anna"},  // U+0085, a C1 control
        {"\xc2\xa0"
         "Ann\xc2\xa0",
         "Ann"},  // no-break spaces trimmed
        {"\xe2\x80\x83"
         "A\xe2\x80\x83"
         "B",
         "A\xe2\x80\x83"
         "B"},                   // em space kept inside
        {"A\xe2\x80\xa8", "A"},  // line separator at the end trimmed
        {"\xe2\x80\xa8"
         "A\xe2\x80\xa8"
         "B",
         "A\xe2\x80\xa8"
         "B"},
        {"   ", ""},
        {"", ""},
        {"Zoë", "Zoë"},
        {"A\xff"
         "B",
         "A\xff"
         "B"},  // a byte that is not UTF-8 stays
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(strip_control_chars_trim(in), out) << in;
    }
}

TEST(Params, HexKeysAndIds) {
    const std::string lower(64, 'a');
    auto key = parse_hex_key("00ff" + std::string(56, '0') + "AbCd");
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ((*key)[0], 0x00);
    EXPECT_EQ((*key)[1], 0xff);
    EXPECT_EQ((*key)[30], 0xab);
    EXPECT_EQ((*key)[31], 0xcd);
    EXPECT_TRUE(parse_hex_key(lower).has_value());
    EXPECT_FALSE(parse_hex_key(std::string(63, 'a')).has_value());
    EXPECT_FALSE(parse_hex_key(std::string(65, 'a')).has_value());
    EXPECT_FALSE(parse_hex_key(std::string(63, 'a') + "g").has_value());
    EXPECT_FALSE(parse_hex_key(std::string(62, 'a') + "\xc3\xa9").has_value());
    EXPECT_TRUE(parse_hex_id16(std::string(32, 'F')).has_value());
    EXPECT_FALSE(parse_hex_id16(std::string(64, 'F')).has_value());

    std::string out = "x";
    push_hex_bytes(out, std::array<std::uint8_t, 3>{0, 171, 255});
    EXPECT_EQ(out, "x00abff");
    std::string round;
    push_hex_bytes(round, *key);
    EXPECT_EQ(round, "00ff" + std::string(56, '0') + "abcd");
}

TEST(Params, TextContains) {
    EXPECT_TRUE(str_contains("anything", ""));
    EXPECT_TRUE(str_contains("", ""));
    EXPECT_FALSE(str_contains("", "a"));
    EXPECT_TRUE(str_contains("Blue Monday", "Mon"));
    EXPECT_FALSE(str_contains("Blue Monday", "mon"));
    EXPECT_FALSE(str_contains("ab", "abc"));
}

TEST(Params, PathsEqualByComponents) {
    const std::tuple<std::string_view, std::string_view, bool> cases[] = {
        {"/music/a.flac", "/music/a.flac", true},
        {"/music/a.flac", "//music//a.flac/", true},
        {"/music/./a.flac", "/music/a.flac", true},
        {"./music", "./music/", true},
        {"./music", "music", false},
        {"/music/a.flac", "music/a.flac", false},
        {"/music/x/../a.flac", "/music/a.flac", false},
        {"/music/a", "/music/A", false},
        {"/", "//", true},
        {"", ".", false},
    };
    for (const auto& [a, b, equal] : cases) {
        EXPECT_EQ(paths_equal(a, b), equal) << a << " | " << b;
        EXPECT_EQ(paths_equal(b, a), equal) << b << " | " << a;
    }
}

}  // namespace
}  // namespace vz::api
