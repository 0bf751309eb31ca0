#include "vz-store/explicit.h"

#include <gtest/gtest.h>

#include "vz-store/tests/measure_fixture.h"

namespace vz::store {
namespace {

using namespace testing;

TEST(Explicit, SaveCountsOnlyWhatChanged) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto a = make_content(db), b = make_content(db), c = make_content(db);
    std::vector<ExplicitStatus> statuses = {
        {a, "explicit", "tag", 1}, {b, "clean", "mark", 2}, {c, "explicit", "copy", 3}};
    EXPECT_EQ(expect_ok(save_explicit_statuses(db, statuses, {})), 3);
    EXPECT_EQ(expect_ok(save_explicit_statuses(db, statuses, {})), 0);
    statuses[1].source = "album-mark";
    EXPECT_EQ(expect_ok(save_explicit_statuses(db, statuses, {})), 1);
    statuses[2].inputs = 4;
    EXPECT_EQ(expect_ok(save_explicit_statuses(db, statuses, {})), 1);
    EXPECT_EQ(expect_ok(list_explicit_statuses(db)), statuses);

    const std::int64_t remove[] = {c, c + 100};
    EXPECT_EQ(expect_ok(save_explicit_statuses(db, {}, remove)), 1);
    EXPECT_EQ(expect_ok(list_explicit_statuses(db)).size(), 2u);
}

TEST(Explicit, ABadWordRefusesTheWholeSave) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto a = make_content(db), b = make_content(db);
    const std::vector<ExplicitStatus> first = {{a, "clean", "name", 1}};
    expect_ok(save_explicit_statuses(db, first, {}));
    struct Case {
        const char* name;
        ExplicitStatus bad;
    };
    const Case cases[] = {
        {"status word", {b, "rude", "tag", 1}},
        {"source word", {b, "clean", "guess", 1}},
        {"no content", {b + 100, "clean", "tag", 1}},
    };
    for (const auto& c : cases) {
        const std::vector<ExplicitStatus> batch = {{a, "explicit", "mark", 9}, c.bad};
        const std::int64_t remove[] = {a};
        auto r = save_explicit_statuses(db, batch, remove);
        EXPECT_FALSE(r) << c.name;
        EXPECT_EQ(expect_ok(list_explicit_statuses(db)), first) << c.name;
    }
}

TEST(Explicit, AdvisoryTagsAndFiles) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto a = make_content(db), b = make_content(db);
    auto tag = [&](std::int64_t content, int ord, std::string_view key) {
        sql(db,
            "INSERT INTO tag_assertions (content_id, ord, tag_type, key, value) "
            "VALUES (?1, ?2, 'T', ?3, '1')",
            {content, ord, key});
    };
    tag(b, 0, "ITUNESADVISORY");
    tag(a, 3, "rtng");
    tag(a, 1, "TXXX:iTunesAdvisory");
    tag(a, 2, "----:com.apple.iTunes:iTunesAdvisory");
    tag(a, 4, "RTNG");
    tag(a, 5, "TIT2");
    tag(a, 6, "advisory");
    const auto tags = expect_ok(list_advisory_tags(db));
    std::vector<std::pair<std::int64_t, std::string>> got;
    for (const auto& t : tags) got.emplace_back(t.content_id, t.key);
    EXPECT_EQ(got, (std::vector<std::pair<std::int64_t, std::string>>{
                       {a, "TXXX:iTunesAdvisory"},
                       {a, "----:com.apple.iTunes:iTunesAdvisory"},
                       {a, "rtng"},
                       {b, "ITUNESADVISORY"}}));

    const auto source = make_source(db);
    const auto f1 = make_file(db, source, a, false);
    make_file(db, source, std::nullopt);
    const auto f3 = make_file(db, source, b);
    EXPECT_EQ(expect_ok(list_files_with_content(db)),
              (std::vector<std::pair<std::int64_t, std::int64_t>>{{f1, a}, {f3, b}}));
}

}  // namespace
}  // namespace vz::store
