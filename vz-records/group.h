#pragma once
// The group's wire messages ("vz/group/1"): one `Msg` whose kind is named by its
// member "msg", the records messages carry, the group control operation `Op`, and
// the kept group `Saved` that lets a device resume its group after a restart.
//
// Bodies are compact JSON in declared order, "msg" first. Reading takes an object
// (tag anywhere, unknown members ignored) or a list (tag first, then the fields).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vz-json/record.h"
#include "vz-records/group_events.h"

namespace vz::records::group {

// A member's playing state.
enum class Status : std::uint8_t {
    idle,
    no_clock,
    paused,
    starting,
    in_step,
    nudging,
    leader_lost,
    catching_up
};
inline auto json_enum(Status) {
    return vz::json::enumeration<Status>("Status", "idle", "no_clock", "paused", "starting",
                                         "in_step", "nudging", "leader_lost", "catching_up");
}

// A member device's kind.
enum class Kind : std::uint8_t { personal, shared };
inline auto json_enum(Kind) {
    return vz::json::enumeration<Kind>("Kind", "personal", "shared");
}

struct HeardAt {
    std::uint64_t item = 0;
    std::int64_t pos_us = 0;
    std::int64_t at_group_us = 0;
    friend bool operator==(const HeardAt&, const HeardAt&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<HeardAt>("HeardAt", field("item", &HeardAt::item),
                                         field("pos_us", &HeardAt::pos_us),
                                         field("at_group_us", &HeardAt::at_group_us));
    }
};

struct ChirpAt {
    std::int64_t at_group_us = 0;
    std::uint64_t item = 0;
    std::vector<std::uint64_t> frames;
    std::uint32_t ms = 0;
    float level = 0;
    std::uint64_t duck_from = 0;
    std::uint64_t duck_to = 0;
    friend bool operator==(const ChirpAt&, const ChirpAt&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<ChirpAt>(
            "ChirpAt", field("at_group_us", &ChirpAt::at_group_us), field("item", &ChirpAt::item),
            field("frames", &ChirpAt::frames), field("ms", &ChirpAt::ms),
            field("level", &ChirpAt::level), field("duck_from", &ChirpAt::duck_from),
            field("duck_to", &ChirpAt::duck_to));
    }
};

struct Report {
    std::optional<std::int64_t> error_us;
    float nudge_ppm = 0;
    std::optional<std::int64_t> offset_us;
    std::optional<std::int64_t> uncertainty_us;
    std::optional<std::int64_t> rtt_us;
    std::optional<HeardAt> heard;
    std::optional<std::int64_t> heard_lead_us;
    std::int64_t delay_us = 0;
    friend bool operator==(const Report&, const Report&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<Report>(
            "Report", field("error_us", &Report::error_us), field("nudge_ppm", &Report::nudge_ppm),
            field("offset_us", &Report::offset_us),
            field("uncertainty_us", &Report::uncertainty_us), field("rtt_us", &Report::rtt_us),
            field("heard", &Report::heard), field("heard_lead_us", &Report::heard_lead_us),
            field("delay_us", &Report::delay_us).defaulted());
    }
};

struct MemberView {
    std::string key;
    std::string name;
    Kind kind = Kind::personal;
    bool leader = false;
    Status status = Status::idle;
    bool cant = false;
    float volume = 0;
    bool here = false;
    std::optional<Report> report;
    friend bool operator==(const MemberView&, const MemberView&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<MemberView>(
            "MemberView", field("key", &MemberView::key), field("name", &MemberView::name),
            field("kind", &MemberView::kind), field("leader", &MemberView::leader),
            field("status", &MemberView::status), field("cant", &MemberView::cant),
            field("volume", &MemberView::volume), field("here", &MemberView::here),
            field("report", &MemberView::report).defaulted());
    }
};

// ---------------------------------------------------------------------------
// Control operations ("together.control" and the message "control")

struct PlayOp {
    friend bool operator==(const PlayOp&, const PlayOp&) = default;
    static auto json_record() { return vz::json::record<PlayOp>("Play"); }
};
struct PauseOp {
    friend bool operator==(const PauseOp&, const PauseOp&) = default;
    static auto json_record() { return vz::json::record<PauseOp>("Pause"); }
};
struct SkipOp {
    std::uint64_t item = 0;
    friend bool operator==(const SkipOp&, const SkipOp&) = default;
    static auto json_record() {
        return vz::json::record<SkipOp>("Skip", vz::json::field("item", &SkipOp::item));
    }
};
struct SeekOp {
    std::uint64_t frame = 0;
    friend bool operator==(const SeekOp&, const SeekOp&) = default;
    static auto json_record() {
        return vz::json::record<SeekOp>("Seek", vz::json::field("frame", &SeekOp::frame));
    }
};
struct QueueOp {
    std::vector<std::uint64_t> ids;
    std::optional<std::uint64_t> item;
    friend bool operator==(const QueueOp&, const QueueOp&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<QueueOp>("Queue", field("ids", &QueueOp::ids),
                                         field("item", &QueueOp::item));
    }
};
struct InviteOp {
    std::string key;
    friend bool operator==(const InviteOp&, const InviteOp&) = default;
    static auto json_record() {
        return vz::json::record<InviteOp>("Invite", vz::json::field("key", &InviteOp::key));
    }
};
struct RemoveOp {
    std::string key;
    friend bool operator==(const RemoveOp&, const RemoveOp&) = default;
    static auto json_record() {
        return vz::json::record<RemoveOp>("Remove", vz::json::field("key", &RemoveOp::key));
    }
};
struct DelayOp {
    std::string key;
    std::int64_t delay_us = 0;
    friend bool operator==(const DelayOp&, const DelayOp&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<DelayOp>("Delay", field("key", &DelayOp::key),
                                         field("delay_us", &DelayOp::delay_us));
    }
};
struct ChirpOp {
    std::string key;
    ChirpAt chirp;
    friend bool operator==(const ChirpOp&, const ChirpOp&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<ChirpOp>("Chirp", field("key", &ChirpOp::key),
                                         field("chirp", &ChirpOp::chirp));
    }
};

struct Op {
    std::variant<PlayOp, PauseOp, SkipOp, SeekOp, QueueOp, InviteOp, RemoveOp, DelayOp, ChirpOp>
        value;
    friend bool operator==(const Op&, const Op&) = default;
    static auto json_family() {
        return vz::json::family<Op>("Op", "op", &Op::value, "play", "pause", "skip", "seek",
                                    "queue", "invite", "remove", "delay", "chirp")
            .index_tags();
    }
};

// The one answer of "together.control" to parameters that do not read.
inline constexpr std::string_view control_not_understood = "op: play, pause, skip, seek or queue";

// The API's parameter object as an operation.
std::expected<Op, vz::json::JsonError> read_group_op_value(const vz::json::JsonValue& params);
// Appends the compact form (tag first, the fields in order).
void write_group_op_json(std::string& out, const Op& op);

// ---------------------------------------------------------------------------
// Messages

struct InviteMsg {
    std::uint64_t group = 0;
    std::string library;
    std::string leader_name;
    std::uint32_t version = 1;
    friend bool operator==(const InviteMsg&, const InviteMsg&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<InviteMsg>("Invite", field("group", &InviteMsg::group),
                                           field("library", &InviteMsg::library),
                                           field("leader_name", &InviteMsg::leader_name),
                                           field("version", &InviteMsg::version).default_to(1u));
    }
};
struct JoinMsg {
    std::string name;
    std::uint32_t version = 1;
    friend bool operator==(const JoinMsg&, const JoinMsg&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<JoinMsg>("Join", field("name", &JoinMsg::name),
                                         field("version", &JoinMsg::version).default_to(1u));
    }
};
struct WelcomeMsg {
    std::uint64_t group = 0;
    Timeline timeline;
    std::vector<MemberView> members;
    bool interrupted = false;
    friend bool operator==(const WelcomeMsg&, const WelcomeMsg&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<WelcomeMsg>(
            "Welcome", field("group", &WelcomeMsg::group), field("timeline", &WelcomeMsg::timeline),
            field("members", &WelcomeMsg::members),
            field("interrupted", &WelcomeMsg::interrupted).defaulted());
    }
};
struct LeaveMsg {
    friend bool operator==(const LeaveMsg&, const LeaveMsg&) = default;
    static auto json_record() { return vz::json::record<LeaveMsg>("Leave"); }
};
struct EventMsg {
    Event event;
    friend bool operator==(const EventMsg&, const EventMsg&) = default;
    static auto json_record() {
        return vz::json::record<EventMsg>("Event", vz::json::field("event", &EventMsg::event));
    }
};
struct TimelineMsg {
    Timeline timeline;
    friend bool operator==(const TimelineMsg&, const TimelineMsg&) = default;
    static auto json_record() {
        return vz::json::record<TimelineMsg>("Timeline",
                                             vz::json::field("timeline", &TimelineMsg::timeline));
    }
};
struct ClockAskMsg {
    std::int64_t t1 = 0;
    friend bool operator==(const ClockAskMsg&, const ClockAskMsg&) = default;
    static auto json_record() {
        return vz::json::record<ClockAskMsg>("ClockAsk", vz::json::field("t1", &ClockAskMsg::t1));
    }
};
struct ClockAnswerMsg {
    std::int64_t t1 = 0;
    std::int64_t t2 = 0;
    std::int64_t t3 = 0;
    friend bool operator==(const ClockAnswerMsg&, const ClockAnswerMsg&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<ClockAnswerMsg>("ClockAnswer", field("t1", &ClockAnswerMsg::t1),
                                                field("t2", &ClockAnswerMsg::t2),
                                                field("t3", &ClockAnswerMsg::t3));
    }
};
struct VolumeMsg {
    float volume = 0;
    friend bool operator==(const VolumeMsg&, const VolumeMsg&) = default;
    static auto json_record() {
        return vz::json::record<VolumeMsg>("Volume", vz::json::field("volume", &VolumeMsg::volume));
    }
};
struct HeartbeatMsg {
    friend bool operator==(const HeartbeatMsg&, const HeartbeatMsg&) = default;
    static auto json_record() { return vz::json::record<HeartbeatMsg>("Heartbeat"); }
};
struct ControlMsg {
    Op op;
    friend bool operator==(const ControlMsg&, const ControlMsg&) = default;
    static auto json_record() {
        return vz::json::record<ControlMsg>("Control", vz::json::field("op", &ControlMsg::op));
    }
};
struct StatusMsg {
    Status status = Status::idle;
    bool cant = false;
    std::optional<Report> report;
    friend bool operator==(const StatusMsg&, const StatusMsg&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<StatusMsg>("Status", field("status", &StatusMsg::status),
                                           field("cant", &StatusMsg::cant),
                                           field("report", &StatusMsg::report).defaulted());
    }
};
struct MembersMsg {
    std::vector<MemberView> members;
    bool interrupted = false;
    friend bool operator==(const MembersMsg&, const MembersMsg&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<MembersMsg>(
            "Members", field("members", &MembersMsg::members),
            field("interrupted", &MembersMsg::interrupted).defaulted());
    }
};
struct EndedMsg {
    std::string reason;
    friend bool operator==(const EndedMsg&, const EndedMsg&) = default;
    static auto json_record() {
        return vz::json::record<EndedMsg>("Ended", vz::json::field("reason", &EndedMsg::reason));
    }
};
struct DeclinedMsg {
    std::string reason;
    friend bool operator==(const DeclinedMsg&, const DeclinedMsg&) = default;
    static auto json_record() {
        return vz::json::record<DeclinedMsg>("Declined",
                                             vz::json::field("reason", &DeclinedMsg::reason));
    }
};
struct DelayMsg {
    std::int64_t delay_us = 0;
    friend bool operator==(const DelayMsg&, const DelayMsg&) = default;
    static auto json_record() {
        return vz::json::record<DelayMsg>("Delay",
                                          vz::json::field("delay_us", &DelayMsg::delay_us));
    }
};
struct ChirpMsg {
    ChirpAt chirp;
    friend bool operator==(const ChirpMsg&, const ChirpMsg&) = default;
    static auto json_record() {
        return vz::json::record<ChirpMsg>("Chirp", vz::json::field("chirp", &ChirpMsg::chirp));
    }
};
// A received message this device cannot read; never written.
struct UnknownMsg {
    friend bool operator==(const UnknownMsg&, const UnknownMsg&) = default;
    static auto json_record() { return vz::json::record<UnknownMsg>("Unknown"); }
};

struct Msg {
    std::variant<InviteMsg, JoinMsg, WelcomeMsg, LeaveMsg, EventMsg, TimelineMsg, ClockAskMsg,
                 ClockAnswerMsg, VolumeMsg, HeartbeatMsg, ControlMsg, StatusMsg, MembersMsg,
                 EndedMsg, DeclinedMsg, DelayMsg, ChirpMsg, UnknownMsg>
        value;
    friend bool operator==(const Msg&, const Msg&) = default;
    static auto json_family() {
        return vz::json::family<Msg>("Msg", "msg", &Msg::value, "invite", "join", "welcome",
                                     "leave", "event", "timeline", "clock_ask", "clock_answer",
                                     "volume", "heartbeat", "control", "status", "members", "ended",
                                     "declined", "delay", "chirp");
    }
};

// The kind number a frame carries beside the body: 1 to 17 in the order above, 0
// for an unknown message.
std::uint8_t group_msg_kind(const Msg& msg);

// The body of a message. An unknown message cannot be written; its error is given
// back so that nothing is ever sent with an empty body.
std::expected<std::string, vz::json::JsonError> write_group_msg(const Msg& msg);

// A body read as the message of its frame's kind byte: nothing when the body does
// not read, has more than white space after it, or is of another kind.
std::optional<Msg> parse_group_msg(std::uint8_t kind, std::string_view body);

// A received frame: a kind byte outside 1..17 is an unknown message without
// reading the body; a body that does not read but names a kind this device does
// not know ("msg" a text naming none of the 17) is an unknown message too;
// anything else that does not read gives nothing.
std::optional<Msg> decode_group_msg(std::uint8_t kind, std::string_view body);

// ---------------------------------------------------------------------------
// The kept group

struct Saved {
    std::uint64_t group = 0;
    std::string library;
    std::vector<std::string> members;
    std::vector<std::uint64_t> queue;
    std::optional<std::uint64_t> item;
    std::uint64_t frame = 0;
    std::uint32_t frame_rate = 0;
    std::uint64_t saved_at_ms = 0;
    friend bool operator==(const Saved&, const Saved&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<Saved>(
            "Saved", field("group", &Saved::group), field("library", &Saved::library),
            field("members", &Saved::members), field("queue", &Saved::queue),
            field("item", &Saved::item), field("frame", &Saved::frame),
            field("frame_rate", &Saved::frame_rate), field("saved_at_ms", &Saved::saved_at_ms));
    }
};

std::expected<Saved, vz::json::JsonError> load_saved_group(std::string_view bytes);
// Creates the folder when missing, writes the compact form beside the file (its
// extension replaced by "json.tmp") and moves it over the file.
std::expected<void, std::string> save_saved_group(const std::filesystem::path& path,
                                                  const Saved& saved);

// ---------------------------------------------------------------------------
// Tuning by listening: whether any measurement is too unclear to rely on

struct Hearing {
    std::optional<std::int64_t> lag_us;  // none: the device was not heard
    std::vector<std::optional<std::int64_t>> bursts_us;
    std::int64_t spread_us = 0;
    float clarity = 0;
};

inline constexpr std::string_view unclear_measurement =
    "Couldn’t measure clearly. Try again from a quieter spot. Nothing was changed.";

bool any_unclear_hearing(std::span<const Hearing> hearings);

}  // namespace vz::records::group
