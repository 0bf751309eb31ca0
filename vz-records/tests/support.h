#pragma once
// Shared helpers of the record tests: read a record from text and from the parsed
// value, and give either its compact text or the error's display text.

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "vz-json/record.h"

namespace vz::records::testing {

// "ok:<compact text>" or "err:<display text>".
template <class T>
std::string via_text(std::string_view text) {
    auto r = vz::json::read_json_text<T>(text);
    if (!r) return "err:" + r.error().display();
    auto w = vz::json::to_json_text(*r);
    if (!w) return "err(write):" + w.error().display();
    return "ok:" + *w;
}

template <class T>
std::string via_value(std::string_view text) {
    auto v = vz::json::parse_json_text(text);
    if (!v) return "bad test input: " + v.error().display();
    auto r = vz::json::read_json_value<T>(*v);
    if (!r) return "err:" + r.error().display();
    auto w = vz::json::to_json_text(*r);
    if (!w) return "err(write):" + w.error().display();
    return "ok:" + *w;
}

// The record built as a JSON value, as compact text (members by key).
template <class T>
std::string as_value_text(const T& record) {
    auto v = vz::json::to_json_value(record);
    if (!v) return "err:" + v.error().display();
    return vz::json::json_value_to_string(*v);
}

struct Case {
    std::string input;
    std::string expected;  // "ok:<compact>" or "err:<display>"
};

inline std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << c.input;
}

}  // namespace vz::records::testing
