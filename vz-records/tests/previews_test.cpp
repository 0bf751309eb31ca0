#include "vz-records/previews.h"

#include "support.h"

namespace vz::records::previews {
namespace {

std::string text(const vz::json::JsonValue& v) {
    return vz::json::json_value_to_string(v);
}

TEST(Previews, CapKeepsCounts) {
    Preview p;
    for (int i = 0; i < 1000; ++i) p.rows.push_back(Row{i, "f", {}, {}, {}, false, {}});
    p.changing = 400;
    p.over_musicbrainz = 12;
    p.warnings = {"w"};
    cap_fix_preview(p);
    ASSERT_EQ(p.rows.size(), 300u);
    EXPECT_EQ(p.rows.back().file, 299);
    EXPECT_EQ(p.changing, 400u);
    EXPECT_EQ(p.over_musicbrainz, 12u);
    Preview small;
    small.rows.resize(300);
    cap_fix_preview(small);
    EXPECT_EQ(small.rows.size(), 300u);
}

TEST(Previews, EveryMemberWritten) {
    Preview p;
    p.rows.push_back(Row{5, "a.flac", {{"title", "X"}}, {{"title", "X"}}, {}, false, {}});
    EXPECT_EQ(text(answer_value(p)),
              R"({"changing":0,"missing":[],"over_musicbrainz":0,"rows":[{"after":{"title":"X"},)"
              R"("before":{"title":"X"},"changed":[],"file":5,"name":"a.flac","notes":[],)"
              R"("over_musicbrainz":false}],"warnings":[]})");
    TrackRow t{
        1,     "/m/a.flac", "a.flac",    "/m", "flac", {{"artist", "A"}}, NamedBy::recognised,
        false, true,        std::nullopt};
    EXPECT_EQ(text(answer_value(t)),
              R"({"album_group":null,"edited":false,"fields":{"artist":"A"},"file":1,)"
              R"("folder":"/m","format":"flac","name":"a.flac","named_by":"recognised",)"
              R"("path":"/m/a.flac","provisional":true})");
    LeaveOut l{1, {LeftAlbum{4, "Album", 2, 12, 1}}};
    EXPECT_EQ(
        text(answer_value(l)),
        R"({"albums":[{"chosen":2,"files":12,"folders":1,"group":4,"title":"Album"}],"loose":1})");
    LeftOutItem item{LeftKind::loose, "file:9", "Song", std::nullopt, 1, -1, 0};
    EXPECT_EQ(
        text(answer_value(item)),
        R"({"artist":null,"at":-1,"files":1,"joined":0,"kind":"loose","subject":"file:9","title":"Song"})");
    std::vector<ArtistCount> counts{{"A", 1, 2, 3}};
    EXPECT_EQ(text(answer_value(counts)), R"([{"albums":1,"artist":"A","copies":3,"loose":2}])");
}

}  // namespace
}  // namespace vz::records::previews
