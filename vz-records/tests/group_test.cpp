#include "vz-records/group.h"

#include <cmath>
#include <fstream>
#include <limits>

#include "support.h"

namespace vz::records::group {
namespace {

using vz::records::testing::Case;
using vz::records::testing::via_text;
using vz::records::testing::via_value;

// Message bodies: read from bytes, written back compactly.
const Case msg_cases[] = {
    {R"({"version":2,"msg":"join","name":"Den","extra":true})",
     R"(ok:{"msg":"join","name":"Den","version":2})"},
    {R"({"msg":"join","name":"Den"})", R"(ok:{"msg":"join","name":"Den","version":1})"},
    {R"(["join","Den"])", R"(ok:{"msg":"join","name":"Den","version":1})"},
    {R"(["join"])", "err:invalid length 0, expected struct variant Msg::Join with 2 elements"},
    {R"({"msg":"Join","name":"Den"})",
     "err:unknown variant `Join`, expected one of `invite`, "
     "`join`, `welcome`, `leave`, `event`, `timeline`, "
     "`clock_ask`, `clock_answer`, `volume`, `heartbeat`, "
     "`control`, `status`, `members`, `ended`, `declined`, "
     "`delay`, `chirp`"},
    {R"({"name":"Den"})", "err:missing field `msg`"},
    {R"({"msg":"status","status":"in_step","cant":false})",
     R"(ok:{"msg":"status","status":"in_step","cant":false,"report":null})"},
    {R"({"msg":"status","status":"in_step","cant":false,"report":null})",
     R"(ok:{"msg":"status","status":"in_step","cant":false,"report":null})"},
    {R"({"msg":"status","status":"lost","cant":false})",
     "err:unknown variant `lost`, expected one of `idle`, `no_clock`, `paused`, `starting`, "
     "`in_step`, `nudging`, `leader_lost`, `catching_up`"},
    {R"({"msg":"clock_ask","t1":1.5})", "err:invalid type: floating point `1.5`, expected i64"},
    {R"({"msg":"volume","volume":1})", R"(ok:{"msg":"volume","volume":1.0})"},
    {R"({"msg":"heartbeat","x":1})", R"(ok:{"msg":"heartbeat"})"},
    {R"(["heartbeat",1])", "err:invalid length 1, expected 0 elements in sequence"},
    {R"(["leave"])", R"(ok:{"msg":"leave"})"},
    {R"(["delay",-5])", R"(ok:{"msg":"delay","delay_us":-5})"},
    {R"(["clock_answer",1,2])",
     "err:invalid length 2, expected struct variant Msg::ClockAnswer with 3 elements"},
    {R"(["chirp"])", "err:invalid length 0, expected struct variant Msg::Chirp with 1 element"},
    {R"({"msg":"control","op":{"op":"seek","frame":10}})",
     R"(ok:{"msg":"control","op":{"op":"seek","frame":10}})"},
    {R"({"msg":"event","event":{"event":"queue","generation":9,"queue":[1,2]}})",
     R"(ok:{"msg":"event","event":{"event":"queue","generation":9,"queue":[1,2]}})"},
    {R"({"msg":"members","members":[["k","n","shared",true,"paused",false,0.5,true]]})",
     R"(ok:{"msg":"members","members":[{"key":"k","name":"n","kind":"shared","leader":true,)"
     R"("status":"paused","cant":false,"volume":0.5,"here":true,"report":null}],"interrupted":false})"},
    {R"({"msg":"members","members":[["k","n","guest",true,"paused",false,0.5,true]]})",
     "err:unknown variant `guest`, expected `personal` or `shared`"},
    {R"({"msg":"status","status":"idle","cant":true,"report":[null,1.5,null,null,null,null,null]})",
     R"(ok:{"msg":"status","status":"idle","cant":true,"report":{"error_us":null,"nudge_ppm":1.5,)"
     R"("offset_us":null,"uncertainty_us":null,"rtt_us":null,"heard":null,"heard_lead_us":null,)"
     R"("delay_us":0}})"},
    {R"({"msg":"status","status":"idle","cant":true,"report":[1.5]})",
     "err:invalid type: floating point `1.5`, expected i64"},
    {R"({"msg":"status","status":"idle","cant":true,"report":{"nudge_ppm":2,"heard":[1,-2,3]}})",
     R"(ok:{"msg":"status","status":"idle","cant":true,"report":{"error_us":null,"nudge_ppm":2.0,)"
     R"("offset_us":null,"uncertainty_us":null,"rtt_us":null,"heard":{"item":1,"pos_us":-2,)"
     R"("at_group_us":3},"heard_lead_us":null,"delay_us":0}})"},
    {R"({"msg":"status","status":"idle","cant":true,"report":"x"})",
     "err:invalid type: string \"x\", expected struct Report"},
    {"42", "err:invalid type: integer `42`, expected internally tagged enum Msg"},
};

TEST(GroupMessages, ReadAndWrittenBack) {
    for (const auto& c : msg_cases) {
        std::string got = via_text<Msg>(c.input);
        EXPECT_TRUE(got.starts_with(c.expected)) << c.input << " -> " << got;
        std::string from_value = via_value<Msg>(c.input);
        EXPECT_TRUE(from_value.starts_with(c.expected)) << c.input << " -> " << from_value;
    }
}

TEST(GroupMessages, WrittenFormIsCompactWithTagFirst) {
    EXPECT_EQ(*write_group_msg(Msg{JoinMsg{"Kitchen", 1}}),
              R"({"msg":"join","name":"Kitchen","version":1})");
    EXPECT_EQ(*write_group_msg(Msg{LeaveMsg{}}), R"({"msg":"leave"})");
    Timeline t{7, 3, {1, 2}, std::nullopt, false, 1.0, 48000};
    EXPECT_EQ(*write_group_msg(Msg{TimelineMsg{t}}),
              R"({"msg":"timeline","timeline":{"group":7,"generation":3,"queue":[1,2],)"
              R"("current":null,"playing":false,"rate":1.0,"frame_rate":48000}})");
}

TEST(GroupMessages, UnknownMessageIsNeverWrittenWithAnEmptyBody) {
    auto body = write_group_msg(Msg{UnknownMsg{}});
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error().message, "the enum variant Msg::Unknown cannot be serialized");
    EXPECT_EQ(group_msg_kind(Msg{UnknownMsg{}}), 0);
}

TEST(GroupMessages, KindNumbersFollowTheTable) {
    EXPECT_EQ(group_msg_kind(Msg{InviteMsg{}}), 1);
    EXPECT_EQ(group_msg_kind(Msg{JoinMsg{}}), 2);
    EXPECT_EQ(group_msg_kind(Msg{HeartbeatMsg{}}), 10);
    EXPECT_EQ(group_msg_kind(Msg{ChirpMsg{}}), 17);
}

TEST(GroupMessages, FramesDecode) {
    const std::string join = R"({"msg":"join","name":"Den"})";
    struct Row {
        std::uint8_t kind;
        std::string body;
        int want;  // -1 nothing, 0 unknown, else the kind read
    } rows[] = {
        {2, join, 2},
        {2, join + " \n", 2},
        {3, join, -1},  // kind byte differs
        {2, join + "x", -1},
        {0, "garbage", 0},
        {18, join, 0},
        {5, R"({"msg":"dance","steps":3})", 0},
        {5, R"({"msg":"event"})", -1},  // a known kind that does not read
        {5, R"({"steps":3})", -1},
        {5, R"({"msg":5})", -1},
        {5, R"(["dance"])", -1},
        {5, "not json", -1},
    };
    for (const auto& r : rows) {
        auto m = decode_group_msg(r.kind, r.body);
        if (r.want < 0) {
            EXPECT_FALSE(m) << r.body;
        } else {
            ASSERT_TRUE(m) << r.body;
            EXPECT_EQ(group_msg_kind(*m), r.want) << r.body;
        }
    }
}

// ---------------------------------------------------------------------------

const Case op_cases[] = {
    {R"({"op":"play","anything":[1,{"x":2}]})", R"(ok:{"op":"play"})"},
    {R"({"op":3,"frame":480})", R"(ok:{"op":"seek","frame":480})"},
    {R"({"op":9})", "err:invalid value: integer `9`, expected variant index 0 <= i < 9"},
    {R"({"op":true})", "err:invalid type: boolean `true`, expected variant identifier"},
    {R"({"op":"queue","ids":[1,2]})", R"(ok:{"op":"queue","ids":[1,2],"item":null})"},
    {R"({"op":"queue","ids":[],"item":null})", R"(ok:{"op":"queue","ids":[],"item":null})"},
    {R"({"op":"queue","ids":[1],"item":1})", R"(ok:{"op":"queue","ids":[1],"item":1})"},
    {R"(["queue",[1]])", "err:invalid length 1, expected struct variant Op::Queue with 2 elements"},
    {R"({"op":"skip"})", "err:missing field `item`"},
    {R"(["seek",12])", R"(ok:{"op":"seek","frame":12})"},
    {R"(["play",1])", "err:invalid length 1, expected 0 elements in sequence"},
    {R"(["seek",1,2])", "err:invalid length 2, expected 1 element in sequence"},
    {R"({"op":"delay","key":"ab","delay_us":-300000})",
     R"(ok:{"op":"delay","key":"ab","delay_us":-300000})"},
    {R"({"op":"delay","delay_us":1})", "err:missing field `key`"},
    {R"({"op":"seek","frame":-1})", "err:invalid value: integer `-1`, expected u64"},
    {R"({"op":"seek","frame":1e3})", "err:invalid type: floating point `1000.0`, expected u64"},
    {R"({"op":"seek","frame":5,"seconds":2.5})", R"(ok:{"op":"seek","frame":5})"},
    {R"({"op":"remove","key":7})", "err:invalid type: integer `7`, expected a string"},
    {R"({"op":"chirp","key":"k","chirp":{"at_group_us":-1,"item":2,"frames":[3],"ms":40,)"
     R"("level":0.25,"duck_from":1,"duck_to":9}})",
     R"(ok:{"op":"chirp","key":"k","chirp":{"at_group_us":-1,"item":2,"frames":[3],"ms":40,)"
     R"("level":0.25,"duck_from":1,"duck_to":9}})"},
    {"[]", "err:missing field `op`"},
    {R"("play")", "err:invalid type: string \"play\", expected internally tagged enum Op"},
};

TEST(GroupOps, ReadAndWrittenBack) {
    for (const auto& c : op_cases) {
        std::string got = via_value<Op>(c.input);
        EXPECT_EQ(got, c.expected) << c.input;
        std::string text = via_text<Op>(c.input);
        EXPECT_TRUE(text.starts_with(c.expected)) << c.input << " -> " << text;
    }
}

TEST(GroupOps, WriterAppends) {
    std::string out = "[";
    write_group_op_json(out, Op{QueueOp{{4, 5}, std::nullopt}});
    EXPECT_EQ(out, R"([{"op":"queue","ids":[4,5],"item":null})");
}

// ---------------------------------------------------------------------------

const Case event_cases[] = {
    {R"({"event":2,"generation":1,"frame":5,"at_group_us":-9})",
     R"(ok:{"event":"seek","generation":1,"frame":5,"at_group_us":-9})"},
    {R"({"event":5})", "err:invalid value: integer `5`, expected variant index 0 <= i < 5"},
    {R"({"event":"pause","item":4,"generation":1,"frame":5,"at_group_us":6})",
     R"(ok:{"event":"pause","generation":1,"frame":5,"at_group_us":6})"},
    {R"(["queue",9,[1,2,3]])", R"(ok:{"event":"queue","generation":9,"queue":[1,2,3]})"},
    {R"(["start",1,2,3])",
     "err:invalid length 3, expected struct variant Event::Start with 4 elements"},
    {R"(["seek",1,2])",
     "err:invalid length 2, expected struct variant Event::Seek with 3 elements"},
    {R"(["queue",1,[],4])", "err:invalid length 3, expected 2 elements in sequence"},
    {R"({"event":"seek","generation":1,"frame":-5,"at_group_us":0})",
     "err:invalid value: integer `-5`, expected u64"},
    {R"({"event":"seek","generation":1,"frame":5,"at_group_us":9223372036854775808})",
     "err:invalid value: integer `9223372036854775808`, expected i64"},
    {R"({"event":"stop"})",
     "err:unknown variant `stop`, expected one of `start`, `pause`, `seek`, `next`, `queue`"},
    {R"({"generation":1})", "err:missing field `event`"},
    {R"({"event":"next","generation":1,"frame":2,"at_group_us":3})", "err:missing field `item`"},
    {"null", "err:invalid type: null, expected internally tagged enum Event"},
};

TEST(GroupEvents, ReadAndWrittenBack) {
    for (const auto& c : event_cases) {
        EXPECT_EQ(via_value<Event>(c.input), c.expected) << c.input;
        std::string text = via_text<Event>(c.input);
        EXPECT_TRUE(text.starts_with(c.expected)) << c.input << " -> " << text;
    }
    EXPECT_EQ(via_text<Event>(R"({"event":"pause","event":"seek"})"),
              "err:duplicate field `event` at line 1 column 24");
}

const Case timeline_cases[] = {
    {R"({"group":1,"generation":0,"queue":[],"playing":false,"rate":1,"frame_rate":44100})",
     R"(ok:{"group":1,"generation":0,"queue":[],"current":null,"playing":false,"rate":1.0,"frame_rate":44100})"},
    {R"([1,2,[3],[3,0,-7],true,0.5,48000])",
     R"(ok:{"group":1,"generation":2,"queue":[3],"current":{"item":3,"frame":0,"at_group_us":-7},"playing":true,"rate":0.5,"frame_rate":48000})"},
    {R"([1,2,[3],null,true,0.5])",
     "err:invalid length 6, expected struct Timeline with 7 elements"},
    {R"([1,2,[3],[3,0],true,0.5,1])",
     "err:invalid length 2, expected struct Current with 3 elements"},
    {R"({"group":1,"generation":0,"queue":[],"playing":false,"rate":null,"frame_rate":1})",
     "err:invalid type: null, expected f64"},
    {R"({"group":1,"generation":0,"queue":[],"playing":false,"rate":1,"frame_rate":4294967296})",
     "err:invalid value: integer `4294967296`, expected u32"},
    {R"({"group":1,"generation":0,"queue":[-1],"playing":false,"rate":1,"frame_rate":1})",
     "err:invalid value: integer `-1`, expected u64"},
    {R"({"group":1,"generation":0,"queue":[],"playing":0,"rate":1,"frame_rate":1})",
     "err:invalid type: integer `0`, expected a boolean"},
};

TEST(GroupTimelines, ReadAndWrittenBack) {
    for (const auto& c : timeline_cases) {
        std::string got = via_text<Timeline>(c.input);
        EXPECT_TRUE(got.starts_with(c.expected)) << c.input << " -> " << got;
        EXPECT_EQ(via_value<Timeline>(c.input), c.expected) << c.input;
    }
}

TEST(GroupTimelines, NonFiniteRateNeverReachesTheWire) {
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        Timeline t{1, 2, {3}, Current{3, 10, -4}, true, bad, 48000};
        auto text = vz::json::to_json_text(t);
        ASSERT_TRUE(text);
        EXPECT_NE(text->find(R"("rate":1.0)"), std::string::npos) << *text;
        auto back = vz::json::read_json_text<Timeline>(*text);
        ASSERT_TRUE(back) << back.error().display();
        EXPECT_EQ(back->rate.value, 1.0);
        auto as_value = vz::json::to_json_value(t);
        ASSERT_TRUE(as_value);
        EXPECT_TRUE(vz::json::read_json_value<Timeline>(*as_value));
    }
    Timeline t{1, 2, {}, std::nullopt, false, 0.97, 44100};
    auto back = vz::json::read_json_text<Timeline>(*vz::json::to_json_text(t));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, t);
}

// ---------------------------------------------------------------------------

TEST(GroupSaved, SavedThroughATemporaryFileAndReadBack) {
    auto dir =
        std::filesystem::temp_directory_path() / ("vz-records-saved-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    auto path = dir / "nested" / "together-resume.json";
    Saved s{9, "lib", {"a", "b"}, {1, 2}, std::nullopt, 77, 48000, 1700000000000};
    ASSERT_TRUE(save_saved_group(path, s));
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, R"({"group":9,"library":"lib","members":["a","b"],"queue":[1,2],"item":null,)"
                    R"("frame":77,"frame_rate":48000,"saved_at_ms":1700000000000})");
    EXPECT_FALSE(std::filesystem::exists(dir / "nested" / "together-resume.json.tmp"));
    auto back = load_saved_group(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, s);
    s.item = 2;
    ASSERT_TRUE(save_saved_group(path, s));
    std::ifstream in2(path);
    std::string text2((std::istreambuf_iterator<char>(in2)), {});
    EXPECT_EQ(*load_saved_group(text2), s);
    EXPECT_EQ(*load_saved_group(R"([9,"lib",["a","b"],[1,2],null,77,48000,1700000000000])"),
              (Saved{9, "lib", {"a", "b"}, {1, 2}, std::nullopt, 77, 48000, 1700000000000}));
    EXPECT_EQ(load_saved_group(R"({"group":9})").error().message, "missing field `library`");
    EXPECT_EQ(load_saved_group("").error().display(),
              "EOF while parsing a value at line 1 column 0");
    EXPECT_EQ(load_saved_group(R"({"group":9,"library":"l","members":[],"queue":{},"frame":1,)"
                               R"("frame_rate":1,"saved_at_ms":1})")
                  .error()
                  .message,
              "invalid type: map, expected a sequence");
    std::filesystem::remove_all(dir);
}

TEST(GroupSaved, FailureToWriteIsReported) {
    auto r = save_saved_group("/proc/vz-records-cannot-be-here/x.json", Saved{});
    EXPECT_FALSE(r);
}

// ---------------------------------------------------------------------------

TEST(Tuning, UnclearHearings) {
    using H = Hearing;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        std::vector<H> hearings;
        bool unclear;
    } rows[] = {
        {{}, false},
        {{H{std::nullopt, {0, 100000}, 9999, 0}}, false},
        {{H{5, {}, 500, 6.0f}}, false},
        {{H{5, {}, 501, 9.0f}}, true},
        {{H{5, {}, 0, 5.99f}}, true},
        {{H{5, {}, 0, nan}}, false},
        {{H{5, {1000, 4000}, 0, 9}}, false},
        {{H{5, {1000, std::nullopt, 4001}, 0, 9}}, true},
        {{H{5, {4001}, 0, 9}}, false},
        {{H{5,
            {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()},
            0,
            9}},
         true},
        {{H{5, {}, 0, 9}, H{std::nullopt, {}, 0, 0}, H{1, {}, 0, 1}}, true},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(any_unclear_hearing(rows[i].hearings), rows[i].unclear) << "row " << i;
}

}  // namespace
}  // namespace vz::records::group
