#pragma once
// Tag fixes: a lasting bulk change to how the library names its tracks. A fix is a
// condition on one field of a track (`When`) and the tag-edit operations applied to
// the tracks it picks. It travels as the parameter `fix` of "fixes.preview" and
// "fixes.save", in the answer of "fixes.list", and as the `value` text of a saved
// decision of kind "fix", which the engine reads back when it builds the library.
//
// `Fix` and `When` refuse keys that name none of their fields. In the list form
// [name, when, ops] the `when` may be left off only when `ops` is too (and then the
// list still fails for want of `ops`); a `When` list [field, test, values] may stop
// after `field` only to fail the same way.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vz-json/record.h"
#include "vz-records/tag_ops.h"

namespace vz::records::fix {

// How a track's value is compared with the values of a `When`.
enum class Test : std::uint8_t { is, contains, matches };
inline auto json_enum(Test) {
    return vz::json::enumeration<Test>("Test", "is", "contains", "matches");
}

struct When {
    std::string field;
    Test test = Test::is;
    std::vector<std::string> values;
    friend bool operator==(const When&, const When&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<When>("When", field("field", &When::field),
                                      field("test", &When::test).default_to(Test::is),
                                      field("values", &When::values))
            .refuse_unknown();
    }
};

struct Fix {
    std::string name;
    std::optional<When> when;  // none: every track, now and later
    std::vector<tag::Op> ops;
    friend bool operator==(const Fix&, const Fix&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<Fix>("Fix", field("name", &Fix::name),
                                     field("when", &Fix::when).defaulted(), field("ops", &Fix::ops))
            .refuse_unknown();
    }
};

// One entry of "fixes.list": the fix, the subject that names it, and how many
// tracks it names now.
struct SavedFix {
    Fix fix;
    std::string subject;
    std::uint64_t tracks = 0;
    friend bool operator==(const SavedFix&, const SavedFix&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<SavedFix>("SavedFix", field("fix", &SavedFix::fix),
                                          field("subject", &SavedFix::subject),
                                          field("tracks", &SavedFix::tracks));
    }
};
vz::json::JsonValue saved_fix_value(const SavedFix& entry);

// The API's sentence before a reading error of the parameter `fix`.
inline constexpr std::string_view fix_not_understood = "the fix is not understood: ";

// A fix from a JSON value (an API parameter) or from stored text.
std::expected<Fix, vz::json::JsonError> read_fix(const vz::json::JsonValue& value);
std::expected<Fix, vz::json::JsonError> read_fix_text(std::string_view text);
// The answer form: members by key, `when` null when there is none.
vz::json::JsonValue write_fix(const Fix& fix);
// The stored form: compact text, members in the order name, when, ops.
std::string fix_to_text(const Fix& fix);

// The last fix saved for a subject, from the `value` texts of its decisions of kind
// "fix" listed oldest first: the newest text that reads. Stops (no value) and texts
// that do not read are passed over.
std::optional<Fix> last_saved_fix(std::span<const std::optional<std::string>> values_oldest_first);

}  // namespace vz::records::fix
