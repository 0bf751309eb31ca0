#pragma once
// Records the tests read and write: a tag fix with its condition and tag-edit
// operations (records that refuse unknown keys), the group's control operation
// (index tags allowed), group messages, and records with every field kind.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vz-json/record.h"

namespace fixtures {

enum class Test { is, contains, matches };
inline auto json_enum(Test) {
    return vz::json::enumeration<Test>("Test", "is", "contains", "matches");
}

struct When {
    std::string field;
    Test test = Test::is;
    std::vector<std::string> values;
    static auto json_record() {
        return vz::json::record<When>("When", vz::json::field("field", &When::field),
                                      vz::json::field("test", &When::test).defaulted(),
                                      vz::json::field("values", &When::values))
            .refuse_unknown();
    }
};

struct Set {
    std::string field;
    std::string value;
    static auto json_record() {
        return vz::json::record<Set>("Set", vz::json::field("field", &Set::field),
                                     vz::json::field("value", &Set::value))
            .refuse_unknown();
    }
};

struct Clear {
    std::string field;
    static auto json_record() {
        return vz::json::record<Clear>("Clear", vz::json::field("field", &Clear::field))
            .refuse_unknown();
    }
};

struct EditOp {
    std::variant<Set, Clear> value;
    static auto json_family() {
        return vz::json::family<EditOp>("Op", "op", &EditOp::value, "set", "clear");
    }
};

struct Fix {
    std::string name;
    std::optional<When> when;
    std::vector<EditOp> ops;
    static auto json_record() {
        return vz::json::record<Fix>("Fix", vz::json::field("name", &Fix::name),
                                     vz::json::field("when", &Fix::when).defaulted(),
                                     vz::json::field("ops", &Fix::ops))
            .refuse_unknown();
    }
};

// Every scalar width.
struct Sizes {
    std::uint8_t u8 = 0;
    std::uint32_t u32 = 0;
    std::uint64_t u64 = 0;
    std::int32_t i32 = 0;
    std::int64_t i64 = 0;
    float f32 = 0;
    double f64 = 0;
    bool flag = false;
    static auto json_record() {
        return vz::json::record<Sizes>(
            "Sizes", vz::json::field("u8", &Sizes::u8), vz::json::field("u32", &Sizes::u32),
            vz::json::field("u64", &Sizes::u64), vz::json::field("i32", &Sizes::i32),
            vz::json::field("i64", &Sizes::i64), vz::json::field("f32", &Sizes::f32),
            vz::json::field("f64", &Sizes::f64), vz::json::field("flag", &Sizes::flag));
    }
};

// All optional; skips unknown keys.
struct Opt {
    std::optional<std::string> a;
    std::optional<std::uint32_t> b;
    static auto json_record() {
        return vz::json::record<Opt>("Opt", vz::json::field("a", &Opt::a),
                                     vz::json::field("b", &Opt::b));
    }
};

struct One {
    std::uint32_t n = 0;
    static auto json_record() {
        return vz::json::record<One>("One", vz::json::field("n", &One::n));
    }
};

struct Empty {
    static auto json_record() { return vz::json::record<Empty>("Empty"); }
};

struct Strict0 {
    static auto json_record() { return vz::json::record<Strict0>("Strict0").refuse_unknown(); }
};

// The group's control operation: tags may be indexes.
struct Play {
    static auto json_record() { return vz::json::record<Play>("Play"); }
};
struct Seek {
    std::uint64_t frame = 0;
    static auto json_record() {
        return vz::json::record<Seek>("Seek", vz::json::field("frame", &Seek::frame));
    }
};
struct Queue {
    std::vector<std::uint64_t> ids;
    std::optional<std::uint64_t> item;
    static auto json_record() {
        return vz::json::record<Queue>("Queue", vz::json::field("ids", &Queue::ids),
                                       vz::json::field("item", &Queue::item));
    }
};
struct GroupOp {
    std::variant<Play, Seek, Queue> value;
    static auto json_family() {
        return vz::json::family<GroupOp>("Op", "op", &GroupOp::value, "play", "seek", "queue")
            .index_tags();
    }
};

enum class Status { idle, in_step };
inline auto json_enum(Status) {
    return vz::json::enumeration<Status>("Status", "idle", "in_step");
}

struct HeardAt {
    std::uint64_t item = 0;
    std::int64_t pos_us = 0;
    static auto json_record() {
        return vz::json::record<HeardAt>("HeardAt", vz::json::field("item", &HeardAt::item),
                                         vz::json::field("pos_us", &HeardAt::pos_us));
    }
};

// Group messages.
struct Join {
    std::string name;
    std::uint32_t version = 1;
    static auto json_record() {
        return vz::json::record<Join>("Join", vz::json::field("name", &Join::name),
                                      vz::json::field("version", &Join::version).default_to(1u));
    }
};
struct Leave {
    static auto json_record() { return vz::json::record<Leave>("Leave"); }
};
struct StatusMsg {
    Status status = Status::idle;
    bool cant = false;
    std::optional<HeardAt> heard;
    static auto json_record() {
        return vz::json::record<StatusMsg>("Status", vz::json::field("status", &StatusMsg::status),
                                           vz::json::field("cant", &StatusMsg::cant),
                                           vz::json::field("heard", &StatusMsg::heard).defaulted());
    }
};
struct Control {
    GroupOp op;
    static auto json_record() {
        return vz::json::record<Control>("Control", vz::json::field("op", &Control::op));
    }
};
struct Unknown {
    static auto json_record() { return vz::json::record<Unknown>("Unknown"); }
};
struct Msg {
    std::variant<Join, Leave, StatusMsg, Control, Unknown> value;
    static auto json_family() {
        return vz::json::family<Msg>("Msg", "msg", &Msg::value, "join", "leave", "status",
                                     "control");
    }
};

// Composite kinds for the writers.
enum class Body { jewel, slim };
inline auto json_enum(Body) {
    return vz::json::enumeration<Body>("Body", "jewel", "slim");
}

struct Item {
    std::string title;
    std::string artist;
    std::optional<std::int32_t> year;
    std::optional<std::string> note;
    std::optional<float> ry;
    float volume = 0;
    double share = 0;
    std::vector<std::filesystem::path> paths;
    std::pair<std::uint64_t, std::uint64_t> read{0, 0};
    std::map<std::string, std::string> fixed;
    Body body = Body::jewel;
    vz::json::JsonValue info;
    static auto json_record() {
        return vz::json::record<Item>(
            "Item", vz::json::field("title", &Item::title),
            vz::json::field("artist", &Item::artist), vz::json::field("year", &Item::year),
            vz::json::field("note", &Item::note), vz::json::field("ry", &Item::ry).omit_if_none(),
            vz::json::field("volume", &Item::volume), vz::json::field("share", &Item::share),
            vz::json::field("paths", &Item::paths), vz::json::field("read", &Item::read),
            vz::json::field("fixed", &Item::fixed), vz::json::field("body", &Item::body),
            vz::json::field("info", &Item::info));
    }
};

struct PairHolder {
    std::pair<std::uint64_t, std::string> p;
    std::map<std::string, std::string> m;
    static auto json_record() {
        return vz::json::record<PairHolder>("PairHolder", vz::json::field("p", &PairHolder::p),
                                            vz::json::field("m", &PairHolder::m));
    }
};

// A custom kind: 4 hex digits held as a number.
struct Hex16 {
    std::uint16_t v = 0;
};

}  // namespace fixtures

template <>
struct vz::json::Codec<fixtures::Hex16> {
    using Repr = std::string;
    static std::expected<fixtures::Hex16, std::string> from_repr(std::string&& s) {
        if (s.size() != 4) return std::unexpected("invalid hex \"" + s + "\"");
        fixtures::Hex16 h;
        for (char c : s) {
            int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
            if (d < 0) return std::unexpected("invalid hex \"" + s + "\"");
            h.v = static_cast<std::uint16_t>(h.v * 16 + d);
        }
        return h;
    }
    static std::string to_repr(const fixtures::Hex16& h) {
        static constexpr char digits[] = "0123456789abcdef";
        std::string s(4, '0');
        for (int i = 0; i < 4; ++i) s[3 - i] = digits[(h.v >> (4 * i)) & 15];
        return s;
    }
};

namespace fixtures {
struct Keyed {
    Hex16 key;
    std::string label;
    static auto json_record() {
        return vz::json::record<Keyed>("Keyed", vz::json::field("key", &Keyed::key),
                                       vz::json::field("label", &Keyed::label));
    }
};
}  // namespace fixtures

namespace fixtures {

// Rule conditions: an untagged family tried in order.
struct Cond;
struct AllOf {
    std::vector<Cond> all;
    static auto json_record() {
        return vz::json::record<AllOf>("AllOf", vz::json::field("all", &AllOf::all))
            .refuse_unknown();
    }
};
struct NotThis {
    vz::json::Box<Cond> not_;
    static auto json_record() {
        return vz::json::record<NotThis>("NotThis", vz::json::field("not", &NotThis::not_))
            .refuse_unknown();
    }
};
struct Condition {
    std::string fact;
    std::optional<bool> is;
    static auto json_record() {
        return vz::json::record<Condition>("Condition", vz::json::field("fact", &Condition::fact),
                                           vz::json::field("is", &Condition::is).omit_if_none())
            .refuse_unknown();
    }
};
struct Cond {
    std::variant<AllOf, NotThis, Condition> value;
    static auto json_untagged() { return vz::json::untagged<Cond>("Cond", &Cond::value); }
};

}  // namespace fixtures
