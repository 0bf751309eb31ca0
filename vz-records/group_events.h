#pragma once
// Playback events and timelines of a group playing together. The leader keeps the
// group's playback state as a `Timeline` and describes each change as an `Event`;
// both travel only inside the group's wire messages, written compactly in declared
// order (the tag "event" first) and read from an object or a list.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vz-json/record.h"

namespace vz::records::group {

// A timeline's speed against the group clock. It is never written as anything but
// a finite number: a rate that is not finite is written as 1.0 (normal speed), since
// a null rate would make every member refuse the timeline.
struct Rate {
    double value = 1.0;
    Rate() = default;
    Rate(double v) : value(v) {}  // NOLINT: a rate is a number
    operator double() const { return value; }
};

}  // namespace vz::records::group

template <>
struct vz::json::Codec<vz::records::group::Rate> {
    using Repr = double;
    static std::expected<vz::records::group::Rate, std::string> from_repr(double&& v) {
        return vz::records::group::Rate(v);
    }
    static double to_repr(const vz::records::group::Rate& r);
};

namespace vz::records::group {

struct Current {
    std::uint64_t item = 0;
    std::uint64_t frame = 0;
    std::int64_t at_group_us = 0;
    friend bool operator==(const Current&, const Current&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<Current>("Current", field("item", &Current::item),
                                         field("frame", &Current::frame),
                                         field("at_group_us", &Current::at_group_us));
    }
};

struct Timeline {
    std::uint64_t group = 0;
    std::uint64_t generation = 0;
    std::vector<std::uint64_t> queue;
    std::optional<Current> current;
    bool playing = false;
    Rate rate;
    std::uint32_t frame_rate = 0;
    friend bool operator==(const Timeline&, const Timeline&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<Timeline>(
            "Timeline", field("group", &Timeline::group),
            field("generation", &Timeline::generation), field("queue", &Timeline::queue),
            field("current", &Timeline::current), field("playing", &Timeline::playing),
            field("rate", &Timeline::rate), field("frame_rate", &Timeline::frame_rate));
    }
};

struct StartEvent {
    std::uint64_t generation = 0;
    std::uint64_t item = 0;
    std::uint64_t frame = 0;
    std::int64_t at_group_us = 0;
    friend bool operator==(const StartEvent&, const StartEvent&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<StartEvent>(
            "Start", field("generation", &StartEvent::generation), field("item", &StartEvent::item),
            field("frame", &StartEvent::frame), field("at_group_us", &StartEvent::at_group_us));
    }
};
struct PauseEvent {
    std::uint64_t generation = 0;
    std::uint64_t frame = 0;
    std::int64_t at_group_us = 0;
    friend bool operator==(const PauseEvent&, const PauseEvent&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<PauseEvent>("Pause", field("generation", &PauseEvent::generation),
                                            field("frame", &PauseEvent::frame),
                                            field("at_group_us", &PauseEvent::at_group_us));
    }
};
struct SeekEvent {
    std::uint64_t generation = 0;
    std::uint64_t frame = 0;
    std::int64_t at_group_us = 0;
    friend bool operator==(const SeekEvent&, const SeekEvent&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<SeekEvent>("Seek", field("generation", &SeekEvent::generation),
                                           field("frame", &SeekEvent::frame),
                                           field("at_group_us", &SeekEvent::at_group_us));
    }
};
struct NextEvent {
    std::uint64_t generation = 0;
    std::uint64_t item = 0;
    std::uint64_t frame = 0;
    std::int64_t at_group_us = 0;
    friend bool operator==(const NextEvent&, const NextEvent&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<NextEvent>(
            "Next", field("generation", &NextEvent::generation), field("item", &NextEvent::item),
            field("frame", &NextEvent::frame), field("at_group_us", &NextEvent::at_group_us));
    }
};
struct QueueEvent {
    std::uint64_t generation = 0;
    std::vector<std::uint64_t> queue;
    friend bool operator==(const QueueEvent&, const QueueEvent&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<QueueEvent>("Queue", field("generation", &QueueEvent::generation),
                                            field("queue", &QueueEvent::queue));
    }
};

struct Event {
    std::variant<StartEvent, PauseEvent, SeekEvent, NextEvent, QueueEvent> value;
    friend bool operator==(const Event&, const Event&) = default;
    static auto json_family() {
        return vz::json::family<Event>("Event", "event", &Event::value, "start", "pause", "seek",
                                       "next", "queue")
            .index_tags();
    }
};

}  // namespace vz::records::group
