#pragma once
// The processing chain's run records, kept in the row of each run: what the run
// was asked to do (`Options`), its steps (`Step`, each in a `StepState`), and what
// was known when it started (`Known`). None of them refuses unknown keys.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vz-json/record.h"

namespace vz::records::chain {

enum class StepState : std::uint8_t {
    pending,
    running,
    done,
    nothing,
    skipped,
    waiting,
    not_set_up,
    off,
    files_away,
    on_battery,
    low_disk,
    disk_full,
    no_room,
    paused,
    failed,
    cancelled
};
inline auto json_enum(StepState) {
    return vz::json::enumeration<StepState>("StepState", "pending", "running", "done", "nothing",
                                            "skipped", "waiting", "not-set-up", "off", "files-away",
                                            "on-battery", "low-disk", "disk-full", "no-room",
                                            "paused", "failed", "cancelled");
}

struct Step {
    std::string key;
    StepState state = StepState::pending;
    std::optional<std::int64_t> job;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::uint64_t waiting = 0;
    std::optional<std::string> note;
    std::uint64_t failed = 0;
    std::uint64_t before = 0;
    std::optional<std::uint64_t> ms;
    bool offline = false;
    friend bool operator==(const Step&, const Step&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<Step>(
            "Step", field("key", &Step::key), field("state", &Step::state),
            field("job", &Step::job).defaulted(), field("done", &Step::done).defaulted(),
            field("total", &Step::total).defaulted(), field("waiting", &Step::waiting).defaulted(),
            field("note", &Step::note).defaulted(), field("failed", &Step::failed).defaulted(),
            field("before", &Step::before).defaulted(),
            field("ms", &Step::ms).defaulted().omit_if_empty(),
            field("offline", &Step::offline).defaulted().omit_if_empty());
    }
};

// The chain's options (not the aligner's).
struct Options {
    bool scan = false;
    std::vector<std::int64_t> sources;
    bool rematch = false;
    bool identify = false;
    bool offline = false;
    bool analysis = false;
    std::vector<std::string> resume;
    friend bool operator==(const Options&, const Options&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<Options>(
            "Options", field("scan", &Options::scan).defaulted(),
            field("sources", &Options::sources).defaulted(),
            field("rematch", &Options::rematch).defaulted(),
            field("identify", &Options::identify).defaulted(),
            field("offline", &Options::offline).defaulted(),
            field("analysis", &Options::analysis).defaulted(),
            field("resume", &Options::resume).defaulted().omit_if_empty());
    }
};

struct KnownAlbum {
    std::string name;
    std::optional<std::string> release;
    std::optional<std::string> edition;
    bool doubt = false;
    friend bool operator==(const KnownAlbum&, const KnownAlbum&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<KnownAlbum>(
            "KnownAlbum", field("name", &KnownAlbum::name), field("release", &KnownAlbum::release),
            field("edition", &KnownAlbum::edition), field("doubt", &KnownAlbum::doubt));
    }
};

// File id to album key, in numeric order of the id. Member names are decimal
// integers and nothing else.
struct Placed {
    std::map<std::int64_t, std::string> files;
    friend bool operator==(const Placed&, const Placed&) = default;
};

}  // namespace vz::records::chain

// Read and written as the map itself (written in numeric order of the id).
template <>
struct vz::json::Codec<vz::records::chain::Placed> {
    using Repr = std::map<std::int64_t, std::string>;
    static constexpr std::string_view key_what = "a file id";
    static std::expected<vz::records::chain::Placed, std::string> from_repr(Repr&& v) {
        return vz::records::chain::Placed{std::move(v)};
    }
    static const Repr& to_repr(const vz::records::chain::Placed& p) { return p.files; }
};

namespace vz::records::chain {

struct Known {
    std::map<std::string, KnownAlbum> albums;
    Placed placed;
    std::map<std::string, std::string> questions;
    friend bool operator==(const Known&, const Known&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<Known>("Known", field("albums", &Known::albums),
                                       field("placed", &Known::placed),
                                       field("questions", &Known::questions));
    }
};

// Strict readers of the stored texts.
std::expected<std::vector<Step>, vz::json::JsonError> parse_steps_json(std::string_view text);
std::expected<Options, vz::json::JsonError> parse_chain_options_json(std::string_view text);
std::expected<Known, vz::json::JsonError> parse_known_json(std::string_view text);
// The stored texts as their readers inside the program take them: unreadable steps
// are no steps, unreadable options the defaults, an unreadable `before` none.
std::vector<Step> steps_or_none(std::string_view text);
Options options_or_defaults(std::string_view text);
std::optional<Known> known_or_none(const std::optional<std::string>& text);

// The parameters of "pipeline.run" (the member `fresh` is skipped). An API
// caller's parameters that do not read refuse the call with this error; only the
// chain's own carrying-on falls back to the defaults.
std::expected<Options, vz::json::JsonError> read_chain_options_value(const vz::json::JsonValue& v);
Options chain_options_value_or_defaults(const vz::json::JsonValue& v);

// The stored texts (compact, declared order; `ms` only when present, `offline`
// only when true, `resume` only when not empty; `placed` in numeric order).
std::string steps_to_text(std::span<const Step> steps);
std::string options_to_text(const Options& options);
std::string known_to_text(const Known& known);
// A step as shown by "pipeline.status": members by key, the same leaving-out.
vz::json::JsonValue step_value(const Step& step);

}  // namespace vz::records::chain
