#include "vz-records/lineups.h"

#include "support.h"

namespace vz::records::lineups {
namespace {

using vz::records::testing::Case;
using vz::records::testing::via_text;

const Case cases[] = {
    {R"({"rate":48000,"points":[]})", R"(ok:{"rate":48000,"refined":null,"points":[]})"},
    {R"({"rate":48000,"refined":null,"points":[]})",
     R"(ok:{"rate":48000,"refined":null,"points":[]})"},
    {R"([48000,null,[]])", R"(ok:{"rate":48000,"refined":null,"points":[]})"},
    {R"([48000])",
     "err:invalid length 1, expected struct Lineup with 3 elements at line 1 column 7"},
    {R"({"rate":48000})", "err:missing field `points` at line 1 column 14"},
    {R"({"points":[]})", "err:missing field `rate` at line 1 column 13"},
    {R"({"rate":4294967296,"points":[]})",
     "err:invalid value: integer `4294967296`, expected u32 at line 1 column 18"},
    {R"({"rate":4294967295,"points":[]})", R"(ok:{"rate":4294967295,"refined":null,"points":[]})"},
    {R"({"rate":1,"points":[{"anchor":-1,"shift":0,"score":1}]})",
     "err:invalid value: integer `-1`, expected u64 at line 1 column 32"},
    {R"({"rate":1,"points":[[5,-1,2]]})",
     R"(ok:{"rate":1,"refined":null,"points":[{"anchor":5,"shift":-1,"score":2.0}]})"},
    {R"({"rate":1,"refined":{"shift":1,"coarse":2,"score":0.5,"anchor":3},"points":[]})",
     "err:missing field `ms`"},
    {R"({"rate":1,"refined":[1,2,0.5,3,12.25],"points":[]})",
     R"(ok:{"rate":1,"refined":{"shift":1,"coarse":2,"score":0.5,"anchor":3,"ms":12.25},"points":[]})"},
    {R"({"rate":1,"refined":{"shift":1,"coarse":2,"score":0.5,"anchor":3,"ms":5},"points":[]})",
     R"(ok:{"rate":1,"refined":{"shift":1,"coarse":2,"score":0.5,"anchor":3,"ms":5.0},"points":[]})"},
    {R"({"rate":1,"points":[]} {"rate":1,"points":[]})", "err:trailing characters"},
};

TEST(Lineups, ReadFromStoredText) {
    for (const auto& c : cases) {
        std::string got = via_text<Lineup>(c.input);
        EXPECT_TRUE(got.starts_with(c.expected)) << c.input << " -> " << got;
    }
}

TEST(Lineups, RoundTrip) {
    Lineup l{44100, Refined{-3, -4, 0.1f, 9, 1.5}, {Point{0, 1, 0.9f}, Point{100, -2, 0.75f}}};
    std::string text = lineup_to_text(l);
    EXPECT_EQ(
        text,
        R"({"rate":44100,"refined":{"shift":-3,"coarse":-4,"score":0.1,"anchor":9,"ms":1.5},)"
        R"("points":[{"anchor":0,"shift":1,"score":0.9},{"anchor":100,"shift":-2,"score":0.75}]})");
    EXPECT_EQ(read_lineup(text), l);
    Lineup none{8000, std::nullopt, {}};
    EXPECT_EQ(read_lineup(lineup_to_text(none)), none);
    EXPECT_EQ(read_json_opt_refined("null").value(), std::nullopt);
    EXPECT_FALSE(read_json_opt_refined("nulll"));
}

}  // namespace
}  // namespace vz::records::lineups
