// The data folder, charts options, small error makers and text readers.

#include "vz-api/helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "vz-api/params.h"

namespace vz::api {
namespace {

using json::JsonValue;

class EnvGuard {
  public:
    explicit EnvGuard(const char* name) : name_(name) {
        if (const char* v = std::getenv(name)) saved_ = v;
    }
    ~EnvGuard() {
        if (saved_) {
            ::setenv(name_, saved_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    void set(const char* v) {
        if (v) {
            ::setenv(name_, v, 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> saved_;
};

TEST(DataFolder, FollowsXdgThenHome) {
    EnvGuard xdg("XDG_DATA_HOME");
    EnvGuard home("HOME");
    struct Case {
        const char* xdg;
        const char* home;
        const char* path;
    };
    const Case cases[] = {
        {"/data", "/home/a", "/data/vinzel/library.db"},
        {"data", "/home/a", "/home/a/.local/share/vinzel/library.db"},
        {"", "/home/a", "/home/a/.local/share/vinzel/library.db"},
        {nullptr, "/home/a", "/home/a/.local/share/vinzel/library.db"},
        {nullptr, nullptr, ".local/share/vinzel/library.db"},
        {"rel", nullptr, ".local/share/vinzel/library.db"},
    };
    for (const auto& k : cases) {
        xdg.set(k.xdg);
        home.set(k.home);
        EXPECT_EQ(data_folder(), std::filesystem::path(k.path));
    }
}

TEST(ChartsOptions, LenientReading) {
    struct Case {
        const char* params;
        ChartsOptions want;
    };
    const Case cases[] = {
        {R"({})", {2, false}},
        {R"({"refresh_recent":5,"full":true})", {5, true}},
        {R"({"refresh_recent":0})", {0, false}},
        {R"({"refresh_recent":-1})", {2, false}},
        {R"({"refresh_recent":1.5})", {2, false}},
        {R"({"refresh_recent":"3","full":"yes"})", {2, false}},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(charts_options_of(*json::parse_json_text(k.params)), k.want) << k.params;
    }
}

TEST(ParamText, Refusals) {
    struct Case {
        const char* params;
        std::optional<std::string> text;
        const char* error;
    };
    const Case cases[] = {
        {R"({"path":"a/b"})", "a/b", ""},
        {R"({})", std::nullopt, "missing parameter path"},
        {R"({"path":5})", std::nullopt, "path must be text"},
        {R"({"path":null})", std::nullopt, "path must be text"},
        {R"({"path":["a"]})", std::nullopt, "path must be text"},
    };
    for (const auto& k : cases) {
        auto r = param_text(*json::parse_json_text(k.params), "path");
        if (k.text) {
            ASSERT_TRUE(r) << k.params;
            EXPECT_EQ(*r, *k.text);
        } else {
            ASSERT_FALSE(r) << k.params;
            EXPECT_EQ(r.error(), (ApiError{k.error, std::nullopt, ErrorCode::Refused}));
        }
    }
}

TEST(ErrorMakers, FixedTexts) {
    EXPECT_EQ(no_great78_folder_error().message, "no data folder for the Great 78 catalog");
    EXPECT_EQ(unknown_view_error().message, "unknown view");
    EXPECT_EQ(items_not_list_error().message, "items must be a list");
    EXPECT_EQ(fields_not_object_error().message, "fields must be an object");
    EXPECT_EQ(fix_not_understood_error("expected value").message,
              "the fix is not understood: expected value");
    for (const auto& e : {no_great78_folder_error(), unknown_view_error(), items_not_list_error(),
                          fields_not_object_error(), api_error_from_display("x")}) {
        EXPECT_EQ(e.code, ErrorCode::Refused);
        EXPECT_FALSE(e.reason.has_value());
    }
}

TEST(WholeNumberText, Table) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
    };
    const Case cases[] = {
        {"+42", 42},
        {"-0", 0},
        {"42", 42},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775808", INT64_MIN},
        {"-9223372036854775809", std::nullopt},
        {" 42", std::nullopt},
        {"42 ", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(parse_i64_text(k.text), k.value) << k.text;
        EXPECT_EQ(is_i64_text(k.text), k.value.has_value()) << k.text;
    }
}

TEST(SplitAtColon, FirstColon) {
    auto two = split_at_colon("rule:name:3");
    ASSERT_TRUE(two);
    EXPECT_EQ(two->first, "rule");
    EXPECT_EQ(two->second, "name:3");
    EXPECT_EQ(split_at_colon("nothing"), std::nullopt);
}

TEST(ArtistFacetWords, FirstArtistFilter) {
    using Facets = std::vector<std::pair<std::string, std::vector<std::string>>>;
    Facets facets{{"label", {"x"}}, {"artist", {"Bessie", "Smith"}}, {"artist", {"Other"}}};
    EXPECT_EQ(artist_facet_words(facets), "Bessie Smith");
    EXPECT_EQ(artist_facet_words(Facets{{"label", {"x"}}}), std::nullopt);
}

TEST(ImageMimeType, FirstBytes) {
    auto bytes = [](std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
    EXPECT_EQ(image_mime_type(bytes("\x89PNG\r\n")), "image/png");
    EXPECT_EQ(image_mime_type(bytes("GIF")), "image/gif");
    EXPECT_EQ(image_mime_type(bytes(std::string("RIFF\0\0\0\0WEB", 11))), "image/jpeg");
    EXPECT_EQ(image_mime_type(bytes(std::string("RIFF\0\0\0\0WEBP", 12))), "image/webp");
    EXPECT_EQ(image_mime_type(bytes(std::string("RIFF\0\0\0\0WEBP!", 13))), "image/webp");
    EXPECT_EQ(image_mime_type(bytes(std::string("RIFF\0\0\0\0WEBX!", 13))), "image/jpeg");
    EXPECT_EQ(image_mime_type(bytes("GI")), "image/jpeg");
    EXPECT_EQ(image_mime_type(bytes("\xFF\xD8\xFF")), "image/jpeg");
}

}  // namespace
}  // namespace vz::api
