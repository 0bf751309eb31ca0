#include "vz-records/great78_views.h"

#include "support.h"

namespace vz::records::great78 {
namespace {

std::string text(const vz::json::JsonValue& v) {
    return vz::json::json_value_to_string(v);
}

Side plain_side() {
    Side s;
    s.id = "s1";
    s.item = "i1";
    s.title = "Blues";
    s.kept = true;
    s.image = "/img/s1";
    s.copies = 2;
    return s;
}

TEST(Great78Views, SideLeavesOutEstimatedYearOnly) {
    Side s = plain_side();
    EXPECT_EQ(text(view_value(s)),
              R"({"artist":null,"audio":null,"catalog_number":null,"copies":2,"duration_ms":null,)"
              R"("id":"s1","image":"/img/s1","item":"i1","kept":true,"label":null,"title":"Blues",)"
              R"("transfer":null,"year":null})");
    s.year_about = 1928;
    std::string with_about = text(view_value(s));
    EXPECT_NE(with_about.find(R"("year_about":1928)"), std::string::npos);
    EXPECT_EQ(with_about.find("year_from"), std::string::npos);
    s.year_from = "label";
    s.year = -5;
    EXPECT_NE(text(view_value(s)).find(R"("year":-5,"year_about":1928,"year_from":"label")"),
              std::string::npos);
}

TEST(Great78Views, DiscWithLinksAndEmptyLists) {
    Disc d;
    d.item = "i1";
    d.title = "T";
    d.page = "p";
    d.image = "im";
    EXPECT_EQ(text(view_value(d)),
              R"({"catalog_number":null,"copies":[],"image":"im","item":"i1","label":null,)"
              R"("links":[],"page":"p","sides":[],"title":"T","year":null})");
    d.links.push_back({std::nullopt, Facet{FacetKind::decade, "1920s", "1920s", 7}});
    d.links.push_back({"as singer", Facet{FacetKind::artist, "b-smith", "Bessie Smith", 3}});
    std::string t = text(view_value(d));
    EXPECT_NE(
        t.find(
            R"("links":[[null,{"count":7,"kind":"decade","name":"1920s","slug":"1920s"}],)"
            R"(["as singer",{"count":3,"kind":"artist","name":"Bessie Smith","slug":"b-smith"}]])"),
        std::string::npos)
        << t;
}

TEST(Great78Views, SmallRecords) {
    EXPECT_EQ(text(view_value(Group{"k", "K", std::nullopt, 0, 5})),
              R"({"count":5,"key":"k","name":"K","start":0})");
    EXPECT_EQ(text(view_value(Group{"k2", "K2", "k", 1, 2})),
              R"({"count":2,"key":"k2","name":"K2","parent":"k","start":1})");
    EXPECT_EQ(text(view_value(Status{true, 9, 10, 20, std::nullopt})),
              R"({"built_at":null,"items":10,"seq":9,"sides":20,"synced":true})");
    EXPECT_EQ(text(view_value(Synced{SyncWay::chunks, 1, 2, 3})),
              R"({"bytes":3,"from_seq":1,"strategy":"chunks","to_seq":2})");
    EXPECT_EQ(text(view_value(DownloadSize{SyncWay::dump, 1, 2, 3, 4, 5})),
              R"({"bytes":1,"catalog_bytes":2,"how":"dump","items":4,"seq":3,"sides":5})");
    Shellac sh{
        10, false, {DiscSide{"i", std::nullopt, true, false, "t", std::nullopt, "c", "ph", "th"}}};
    EXPECT_EQ(text(view_value(sh)),
              R"({"inches":10,"inches_said":false,"sides":[{"asked":true,"catalog_number":"c",)"
              R"("in_catalog":false,"item":"i","label":null,"photo":"ph","side":null,"thumb":"th",)"
              R"("title":"t"}]})");
}

}  // namespace
}  // namespace vz::records::great78
