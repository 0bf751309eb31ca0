#include "vz-records/handover.h"

#include <unistd.h>

#include <fstream>

#include <fmt/format.h>

#include "support.h"

namespace vz::records::handover {
namespace {

TEST(Handover, ListsAndFrames) {
    auto list =
        read_handover_list(R"([{"id":"l1","key":"k","addrs":["10.0.0.2:7000"],"name":"Home"},)"
                           R"(["l2","k2",[],"Den",null,"f"]])");
    ASSERT_TRUE(list) << list.error().display();
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[1].follow, "f");
    EXPECT_FALSE((*list)[0].relay);
    EXPECT_TRUE(read_handover_list("[]")->empty());
    EXPECT_EQ(read_handover_list("{}").error().display(),
              "invalid type: map, expected a sequence at line 1 column 0");
    EXPECT_EQ(read_handover_list(R"([["l2","k2",[],"Den",null]])").error().message,
              "invalid length 5, expected struct Handed with 6 elements");

    auto frame = read_handover_frame(R"({"secret":"s","card":null,"libraries":[]})");
    ASSERT_TRUE(frame);
    EXPECT_FALSE(frame->card);
    Frame f{"s", looks::Card{"Ann", "teal", std::nullopt}, *list};
    auto text = write_handover_frame(f);
    ASSERT_TRUE(text);
    EXPECT_EQ(read_handover_frame(*text), f);
    EXPECT_EQ(read_handover_frame(R"({"secret":"s","libraries":{}})").error().message,
              "invalid type: map, expected a sequence");
    EXPECT_EQ(read_handover_frame(R"(["s",null])").error().message,
              "invalid length 2, expected struct Frame with 3 elements");
}

TEST(TimingMaps, StrictReader) {
    EXPECT_EQ(read_timing_map(R"({"a":5,"a":7})")->at("a"), 7);
    EXPECT_EQ(read_timing_map(R"({"a":1.5})").error().message,
              "invalid type: floating point `1.5`, expected i64");
    EXPECT_EQ(read_timing_map(R"({"a":9223372036854775808})").error().message,
              "invalid value: integer `9223372036854775808`, expected i64");
    EXPECT_EQ(read_timing_map("[]").error().message, "invalid type: sequence, expected a map");
    EXPECT_EQ(read_timing_map(R"({} {})").error().message, "trailing characters");
    EXPECT_EQ(timing_map_to_text({{"b", -2}, {"a", 1}}), R"({"a":1,"b":-2})");
}

class TimingFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("vz-records-timing-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        path_ = dir_ / "together-delay.json";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    void put(std::string_view text) { std::ofstream(path_, std::ios::binary) << text; }
    std::string text() {
        std::ifstream in(path_);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    std::filesystem::path dir_, path_;
};

TEST_F(TimingFiles, LoadingIsLenient) {
    EXPECT_TRUE(load_timing_map(path_).empty());  // missing
    put(R"({"a":5,"a":7})");
    EXPECT_EQ(load_timing_map(path_), (TimingMap{{"a", 7}}));
    for (const char* whole : {"[]", R"("text")", R"({"a":1} {"b":2})", "{"}) {
        put(whole);
        EXPECT_TRUE(load_timing_map(path_).empty()) << whole;
    }
    // One bad entry is passed over; the other devices keep their timing.
    put(R"({"a":1.5,"b":3,"c":"x","d":-4})");
    EXPECT_EQ(load_timing_map(path_), (TimingMap{{"b", 3}, {"d", -4}}));
    EXPECT_EQ(timing_map_get(path_, "d"), -4);
    EXPECT_FALSE(timing_map_get(path_, "a"));
}

TEST_F(TimingFiles, SavingKeepsOtherEntriesAndEvictsOneWhenFull) {
    ASSERT_TRUE(save_timing_map(path_, "me", 120));
    EXPECT_EQ(text(), R"({"me":120})");
    ASSERT_TRUE(save_timing_map(path_, "me", -5));
    ASSERT_TRUE(save_timing_map(path_, "peer", 9));
    EXPECT_EQ(text(), R"({"me":-5,"peer":9})");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "together-delay.json.tmp"));

    TimingMap full;
    for (int i = 0; i < 64; ++i) full.emplace(fmt::format("k{:02}", i), i);
    put(timing_map_to_text(full));
    ASSERT_TRUE(save_timing_map(path_, "k05", 500));  // a known key: nothing evicted
    EXPECT_EQ(load_timing_map(path_).size(), 64u);
    ASSERT_TRUE(save_timing_map(path_, "new", 1));
    TimingMap after = load_timing_map(path_);
    EXPECT_EQ(after.size(), 64u);
    EXPECT_EQ(after.at("new"), 1);
    EXPECT_EQ(after.at("k05"), 500);
    EXPECT_FALSE(after.contains("k00"));
    EXPECT_EQ(after.at("k63"), 63);
}

}  // namespace
}  // namespace vz::records::handover
