#include "vz-records/looks.h"

#include <unistd.h>

#include <fstream>

#include "support.h"

namespace vz::records::looks {
namespace {

using vz::records::testing::Case;
using vz::records::testing::via_text;
using vz::records::testing::via_value;

const Case look_cases[] = {
    {R"({"v":8,"w":500,"h":400,"disc":true,"even":0.5,"dark_rim":false})",
     R"(ok:{"v":8,"w":500,"h":400,"circle":null,"disc":true,"even":0.5,"dark_rim":false,"chroma":0.0})"},
    {R"([8,500,400,{"x":0.5,"y":0.5,"r":0.4},true,0.1,true])",
     R"(ok:{"v":8,"w":500,"h":400,"circle":{"x":0.5,"y":0.5,"r":0.4},"disc":true,"even":0.1,"dark_rim":true,"chroma":0.0})"},
    {R"([8,500,400,null,true,0.1])", "err:invalid length 6, expected struct Look with 9 elements"},
    {R"({"v":8,"w":500,"h":400,"even":0.5,"dark_rim":false})", "err:missing field `disc`"},
    {R"({"v":8,"w":1,"h":1,"disc":false,"even":1,"dark_rim":false,"chroma":0.25,"print_from":0.3,"x":1})",
     R"(ok:{"v":8,"w":1,"h":1,"circle":null,"disc":false,"even":1.0,"dark_rim":false,"chroma":0.25,"print_from":0.3})"},
    {R"({"v":8,"w":1,"h":1,"circle":[0.1,0.2,0.3,0.4],"disc":false,"even":1,"dark_rim":false})",
     R"(ok:{"v":8,"w":1,"h":1,"circle":{"x":0.1,"y":0.2,"r":0.3,"ry":0.4},"disc":false,"even":1.0,"dark_rim":false,"chroma":0.0})"},
    {R"({"v":8,"w":-1,"h":1,"disc":false,"even":1,"dark_rim":false})",
     "err:invalid value: integer `-1`, expected u32"},
    {R"({"v":8,"w":1,"h":1,"circle":[0.1,0.2],"disc":false,"even":1,"dark_rim":false})",
     "err:invalid length 2, expected struct Circle with 4 elements"},
    {R"({"v":8,"w":1,"h":1,"circle":7,"disc":false,"even":1,"dark_rim":false})",
     "err:invalid type: integer `7`, expected struct Circle"},
};

TEST(Looks, ReadAndWrittenAsText) {
    for (const auto& c : look_cases) {
        std::string got = via_text<Look>(c.input);
        EXPECT_TRUE(got.starts_with(c.expected)) << c.input << " -> " << got;
    }
}

TEST(Looks, ValueWidensFloatsAndKeepsTheSameLeavingOut) {
    Look l{8, 10, 20, Circle{0.5f, 0.25f, 0.1f, std::nullopt}, true, 0.1f, false, 0, std::nullopt};
    EXPECT_EQ(
        vz::json::json_value_to_string(look_value(l)),
        R"({"chroma":0.0,"circle":{"r":0.10000000149011612,"x":0.5,"y":0.25},"dark_rim":false,)"
        R"("disc":true,"even":0.10000000149011612,"h":20,"v":8,"w":10})");
    EXPECT_EQ(
        look_to_text(l),
        R"({"v":8,"w":10,"h":20,"circle":{"x":0.5,"y":0.25,"r":0.1},"disc":true,"even":0.1,"dark_rim":false,"chroma":0.0})");
    l.even = std::numeric_limits<float>::infinity();
    EXPECT_NE(look_to_text(l).find(R"("even":null)"), std::string::npos);
}

TEST(Labels, ReadFromValues) {
    const Case rows[] = {
        {R"([10,20,[0.5,0.5,0.4]])", "err:invalid length 4, expected struct Label with 6 elements"},
        {R"([10,20,[0.5,0.5,0.4],null,true,false])",
         R"(ok:{"w":10,"h":20,"circle":{"x":0.5,"y":0.5,"r":0.4},"whole":true,"sure":false})"},
        {R"({"w":10,"h":20,"circle":{"x":0.5,"y":0.5,"r":0.4},"hole":{"x":0.5,"y":0.5,"r":0.05},"whole":false,"sure":true})",
         R"(ok:{"w":10,"h":20,"circle":{"x":0.5,"y":0.5,"r":0.4},"hole":{"x":0.5,"y":0.5,"r":0.05},"whole":false,"sure":true})"},
        {R"({"w":1.5,"h":20,"circle":[0,0,0],"whole":false,"sure":true})",
         "err:invalid type: floating point `1.5`, expected u32"},
        {R"("label")", R"(err:invalid type: string "label", expected struct Label)"},
    };
    for (const auto& c : rows) EXPECT_EQ(via_value<Label>(c.input), c.expected) << c.input;
    EXPECT_EQ(read_opt_label_value(vz::json::JsonValue()).value(), std::nullopt);
    auto circle = json_value_to_opt_circle(*vz::json::parse_json_text("[1,2,3]"));
    ASSERT_TRUE(circle);
    EXPECT_EQ(**circle, (Circle{1, 2, 3, std::nullopt}));
    EXPECT_EQ(json_value_to_opt_circle(vz::json::JsonValue()).value(), std::nullopt);
}

TEST(Cards, OptionalFromBytes) {
    EXPECT_EQ(read_json_opt_card(" null ").value(), std::nullopt);
    EXPECT_EQ(read_json_opt_card(R"(["Ann","red"])").value(), (Card{"Ann", "red", std::nullopt}));
    EXPECT_EQ(read_json_opt_card(R"({"name":"Ann","colour":"red"})").value(),
              (Card{"Ann", "red", std::nullopt}));
    EXPECT_EQ(read_json_opt_card(R"(["Ann"])").error().message,
              "invalid length 1, expected struct Card with 3 elements");
    EXPECT_EQ(read_json_opt_card("nulx").error().message, "expected ident");
}

class CacheFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("vz-records-looks-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    void put(const std::filesystem::path& p, std::string_view text) {
        std::ofstream(p, std::ios::binary) << text;
    }
    std::filesystem::path dir_;
};

TEST_F(CacheFiles, LookCacheVersionsAndRewrite) {
    auto cache = look_cache_path(dir_, "img7", 500);
    EXPECT_EQ(cache.filename(), "img7-500.look.json");
    EXPECT_FALSE(read_any_look(cache));
    put(cache, R"({"v":7,"w":1,"h":1,"disc":false,"even":1,"dark_rim":false})");
    EXPECT_FALSE(read_current_look(cache));  // another version: computed again
    ASSERT_TRUE(read_any_look(cache));       // the package view still uses it
    put(cache, R"({"v":8,"w":1,"h":1,"disc":false,"even":1,"dark_rim":false} {})");
    EXPECT_FALSE(read_any_look(cache));
    Look fresh{8, 500, 400, std::nullopt, false, 0.75f, false, 0.5f, 0.3f};
    ASSERT_TRUE(write_look_cache(cache, fresh));
    EXPECT_EQ(read_current_look(cache), fresh);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "img7-500.look.part"));
}

TEST_F(CacheFiles, LabelFitCache) {
    auto photo = dir_ / "side.jpg";
    EXPECT_EQ(label_cache_path(photo), dir_ / "side.label.json");
    EXPECT_FALSE(read_label_cache(photo));
    Label l{100, 80, Circle{0.5f, 0.5f, 0.45f, 0.4f}, std::nullopt, true, true};
    ASSERT_TRUE(write_label_cache(photo, l));
    auto kept = read_label_cache(photo);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, l);
    ASSERT_TRUE(write_label_cache(photo, std::nullopt));
    kept = read_label_cache(photo);
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->has_value());
    std::ifstream in(label_cache_path(photo));
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, R"({"label":null,"v":2})");
    put(label_cache_path(photo), R"({"v":1,"label":null})");
    EXPECT_FALSE(read_label_cache(photo));
    put(label_cache_path(photo), R"({"v":2,"label":{"w":1}})");
    EXPECT_FALSE(read_label_cache(photo));
    put(label_cache_path(photo), "{");
    EXPECT_FALSE(read_label_cache(photo));
}

}  // namespace
}  // namespace vz::records::looks
