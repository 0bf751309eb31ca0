#pragma once
// Tag-edit operations: one change to one tag of the tags the library shows for a
// music file. A list of them is the "ops" of "tracks.preview_edit" and
// "tracks.edit" and of every saved fix; the engine reads the same form back.
//
// JSON form: an object with the tag "op" anywhere in it and the operation's own
// fields (keys that are not the operation's fields are refused), or a list with the
// operation's text first and its fields in order (defaulted fields may be left off
// the end). Written with every field, defaulted ones included.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vz-json/record.h"

namespace vz::records::tag {

// The letter case of the "case" operation. It reads from its text, from its index
// (0, 1 or 2), or from an object whose single key is its text and whose value is
// null or an empty object.
enum class Case : std::uint8_t { title, sentence, fix_caps };
inline auto json_enum(Case) {
    return vz::json::enumeration<Case>("Case", "title", "sentence", "fix_caps").lenient_forms();
}

struct SetOp {
    std::string field;
    std::string value;
    friend bool operator==(const SetOp&, const SetOp&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<SetOp>("Set", field("field", &SetOp::field),
                                       field("value", &SetOp::value))
            .refuse_unknown();
    }
};

struct ReplaceOp {
    std::string field;
    std::string find;
    std::string with;
    bool regex = false;
    bool ignore_case = false;
    bool whole_word = false;
    friend bool operator==(const ReplaceOp&, const ReplaceOp&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<ReplaceOp>(
                   "Replace", field("field", &ReplaceOp::field), field("find", &ReplaceOp::find),
                   field("with", &ReplaceOp::with), field("regex", &ReplaceOp::regex).defaulted(),
                   field("ignore_case", &ReplaceOp::ignore_case).defaulted(),
                   field("whole_word", &ReplaceOp::whole_word).defaulted())
            .refuse_unknown();
    }
};

struct CaseOp {
    std::string field;
    Case style = Case::title;
    friend bool operator==(const CaseOp&, const CaseOp&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<CaseOp>("Case", field("field", &CaseOp::field),
                                        field("style", &CaseOp::style))
            .refuse_unknown();
    }
};

struct CleanOp {
    std::string field;
    friend bool operator==(const CleanOp&, const CleanOp&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<CleanOp>("Clean", field("field", &CleanOp::field)).refuse_unknown();
    }
};

struct FromNameOp {
    std::string pattern;
    friend bool operator==(const FromNameOp&, const FromNameOp&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<FromNameOp>("FromName", field("pattern", &FromNameOp::pattern))
            .refuse_unknown();
    }
};

struct NumberOp {
    std::uint32_t start = 1;
    friend bool operator==(const NumberOp&, const NumberOp&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<NumberOp>("Number", field("start", &NumberOp::start).default_to(1u))
            .refuse_unknown();
    }
};

struct CopyOp {
    std::string from;
    std::string to;
    bool only_empty = false;
    friend bool operator==(const CopyOp&, const CopyOp&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<CopyOp>("Copy", field("from", &CopyOp::from),
                                        field("to", &CopyOp::to),
                                        field("only_empty", &CopyOp::only_empty).defaulted())
            .refuse_unknown();
    }
};

struct Op {
    std::variant<SetOp, ReplaceOp, CaseOp, CleanOp, FromNameOp, NumberOp, CopyOp> value;
    friend bool operator==(const Op&, const Op&) = default;
    static auto json_family() {
        return vz::json::family<Op>("Op", "op", &Op::value, "set", "replace", "case", "clean",
                                    "from_name", "number", "copy");
    }
};

// The eleven tag names an operation may change.
inline constexpr std::string_view editable_fields[] = {
    "title", "artist",     "album", "album_artist", "track", "track_total",
    "disc",  "disc_total", "date",  "compilation",  "genre"};

// One operation from a JSON value.
std::expected<Op, vz::json::JsonError> read_tag_op(const vz::json::JsonValue& value);
// A list of operations from a JSON value (a list; the first element that fails
// fails the whole list).
std::expected<std::vector<Op>, vz::json::JsonError> read_tag_ops(const vz::json::JsonValue& value);
// The same straight from text (errors carry the line and column).
std::expected<std::vector<Op>, vz::json::JsonError> read_tag_ops_text(std::string_view text);
// An operation as a JSON object (members by key; every field written).
vz::json::JsonValue write_tag_op(const Op& op);

}  // namespace vz::records::tag
