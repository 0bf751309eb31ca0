#include "vz-json/record.h"

namespace vz::json {

namespace detail {

std::string names_list(std::span<const std::string_view> names) {
    std::string out;
    auto quoted = [&](std::string_view n) {
        out.push_back('`');
        out.append(n);
        out.push_back('`');
    };
    if (names.size() == 1) {
        quoted(names[0]);
    } else if (names.size() == 2) {
        quoted(names[0]);
        out += " or ";
        quoted(names[1]);
    } else {
        out = "one of ";
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i != 0) out += ", ";
            quoted(names[i]);
        }
    }
    return out;
}

std::string invalid_type(std::string_view found, std::string_view what) {
    std::string out = "invalid type: ";
    out += found;
    out += ", expected ";
    out += what;
    return out;
}

std::string invalid_value(std::string_view found, std::string_view what) {
    std::string out = "invalid value: ";
    out += found;
    out += ", expected ";
    out += what;
    return out;
}

std::string invalid_length(std::size_t n, std::string_view what) {
    std::string out = "invalid length ";
    append_u64(out, n);
    out += ", expected ";
    out += what;
    return out;
}

std::string unknown_field(std::string_view key, std::span<const std::string_view> names) {
    std::string out = "unknown field `";
    out += key;
    if (names.empty()) {
        out += "`, there are no fields";
        return out;
    }
    out += "`, expected ";
    out += names_list(names);
    return out;
}

std::string unknown_variant(std::string_view text, std::span<const std::string_view> names) {
    std::string out = "unknown variant `";
    out += text;
    if (names.empty()) {
        out += "`, there are no variants";
        return out;
    }
    out += "`, expected ";
    out += names_list(names);
    return out;
}

std::string missing_field(std::string_view key) {
    std::string out = "missing field `";
    out += key;
    out += '`';
    return out;
}

std::string duplicate_field(std::string_view key) {
    std::string out = "duplicate field `";
    out += key;
    out += '`';
    return out;
}

std::string with_elements(std::string_view what, std::size_t count) {
    std::string out(what);
    out += " with ";
    append_u64(out, count);
    out += count == 1 ? " element" : " elements";
    return out;
}

std::string in_sequence(std::size_t count) {
    std::string out;
    append_u64(out, count);
    out += count == 1 ? " element in sequence" : " elements in sequence";
    return out;
}

std::string variant_index(std::size_t count) {
    std::string out = "variant index 0 <= i < ";
    append_u64(out, count);
    return out;
}

std::string no_variant_matched(std::string_view name) {
    std::string out = "data did not match any variant of untagged enum ";
    out += name;
    return out;
}

}  // namespace detail

std::expected<std::vector<std::int64_t>, JsonError> parse_id_list(std::string_view text) {
    return read_json_text<std::vector<std::int64_t>>(text);
}

}  // namespace vz::json
