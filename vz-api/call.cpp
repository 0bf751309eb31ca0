#include "vz-api/call.h"

#include <array>
#include <charconv>

#include "vz-api/access_check.h"
#include "vz-api/api.h"
#include "vz-api/dispatch.h"
#include "vz-api/method_table.h"
#include "vz-api/outbox_online.h"
#include "vz-api/visible.h"
#include "vz-core/clock.h"
#include "vz-log/log.h"
#include "vz-store/settings.h"

namespace vz::api {

namespace {

constexpr log::Target kLog{kApiLogTarget};

inline constexpr std::string_view kOutboxAnswerNotKept =
    "the answer of an outbox change could not be kept";

constexpr std::array<std::string_view, 7> kOutboxMethods{
    "me.mark",          "playlists.add",    "playlists.move",    "playlists.create",
    "playlists.remove", "playlists.rename", "playlists.unremove"};

constexpr std::array<std::string_view, 20> kEditMethods{
    "track.edit",         "review.undo",         "album.choose",        "policy.apply",
    "policy.remove",      "policy.revoke",       "lyrics.choose",       "artist.approve",
    "album.put_here",     "lyrics.refresh",      "review.undo_one",     "album.keep_best",
    "review.undo_line",   "album.keep_folder",   "review.use_library",  "review.mirror_swap",
    "review.decide_list", "review.undo_library", "review.decide_scope", "review.decide_subject"};

constexpr std::int64_t kOutboxPastMs = 7'776'000'000;
constexpr std::int64_t kOutboxAheadMs = 86'400'000;
constexpr std::size_t kOutboxMostFiles = 100;

// A whole JSON number within the signed range, inside (now − 90 days, now + 1 day].
std::optional<std::int64_t> outbox_time(const json::JsonValue* v, std::int64_t now) {
    if (v == nullptr || !v->is_number()) return std::nullopt;
    std::int64_t t = 0;
    if (v->is_i64()) {
        t = v->as_i64();
    } else if (v->is_u64() && v->as_u64() <= static_cast<std::uint64_t>(INT64_MAX)) {
        t = static_cast<std::int64_t>(v->as_u64());
    } else {
        return std::nullopt;
    }
    if (t <= now - kOutboxPastMs || t > now + kOutboxAheadMs) return std::nullopt;
    return t;
}

bool is_local_uid(std::string_view s) {
    if (s.size() < 10 || s.size() > 66 || !s.starts_with("l:")) return false;
    for (char c : s.substr(2)) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

// The asking device for the inner work: none for this computer's own app.
std::optional<std::int64_t> asking_device_of(const Caller& caller) {
    if (caller.on_this_computer()) return std::nullopt;
    return caller.device_id();
}

std::uint8_t connection_number(const Caller& caller) {
    return static_cast<std::uint8_t>(caller.connection.kind);
}

// Empties the thread's hook slot and committed flag on the way out, whatever
// happens, and puts back what an enclosing call had there.
class HookGuard {
  public:
    explicit HookGuard(store::WriteHook hook) : scope_(std::move(hook)) {}
    bool committed() const { return scope_.committed(); }

  private:
    store::WriteHookScope scope_;
};

CallResult outbox_path(Api& api, const Caller& caller, std::string_view method,
                       const json::JsonValue& params, const json::JsonValue& outbox_value) {
    std::optional<std::string> outbox_id;
    if (outbox_value.is_string() && is_hex32(outbox_value.as_string())) {
        outbox_id = std::string(outbox_value.as_string());
    }
    std::int64_t now = api.now_ms();
    json::JsonValue copy = json::JsonValue::object();
    std::optional<std::string> local_uid;
    std::optional<std::int64_t> made;
    std::optional<std::int64_t> floor;
    for (const auto& member : params.as_object()) {
        std::string_view key = member.key();
        if (key == "outbox_id") continue;
        if (key == "local_uid") {
            if (method == "playlists.create" && member.value.is_string() &&
                is_local_uid(member.value.as_string())) {
                local_uid = std::string(member.value.as_string());
            }
            continue;
        }
        if (key == "outbox_made") {
            made = outbox_time(&member.value, now);
            continue;
        }
        if (key == "outbox_floor") {
            floor = outbox_time(&member.value, now);
            continue;
        }
        copy.set(key, member.value);
    }
    if (!outbox_id) return call_api(api, caller, method, copy);
    std::uint8_t conn = connection_number(caller);
    bool as_change = (conn == 2 || conn == 3) && !caller.refusal && !caller.person_unknown() &&
                     !caller.must_choose_listener() && !caller.listen_only() &&
                     caller.channel == kChannelKeyed;
    if (!as_change) return call_api(api, caller, method, copy);
    if (method == "playlists.add") {
        const json::JsonValue* files = copy.find("files");
        if (files != nullptr && files->is_array() && files->size() > kOutboxMostFiles) {
            return call_api(api, caller, method, copy);
        }
    }
    std::int64_t device = caller.device_id();
    std::int64_t person = caller.user_id();
    {
        auto read = api.read();
        if (!read) return std::unexpected(std::move(read.error()));
        auto stored = read_outbox_online_answer(read->db(), device, person, *outbox_id);
        if (!stored) return std::unexpected(api_error_from_store(stored.error()));
        if (*stored) {
            auto parsed = json::parse_json_text(**stored);
            return parsed ? std::move(*parsed) : json::JsonValue::object();
        }
    }
    {
        auto read = api.read();
        if (!read) return std::unexpected(std::move(read.error()));
        auto stored = read_outbox_answer(read->db(), device, person, *outbox_id);
        if (!stored) return std::unexpected(api_error_from_store(stored.error()));
        if (*stored && outbox_answer_applied(**stored)) return json::JsonValue::object();
    }
    if (auto checked = check_access(caller, method, copy); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    now = api.now_ms();
    OutboxWrite record{made, floor, *outbox_id, local_uid, device, person, now};
    auto [result, committed] =
        call_api_noting_writes(online_outbox_hook(std::move(record)), api, caller, method, copy);
    if (result && committed) {
        std::string text = json::json_value_to_string(*result);
        auto guard = api.write().lock();
        auto saved = save_outbox_online_answer(guard.db(), device, person, *outbox_id, text);
        if (!saved) {
            kLog.warn(kOutboxAnswerNotKept, {{"method", method}, {"error", saved.error().text()}});
        }
        return result;
    }
    if (!result && committed) return json::JsonValue::object();
    return result;
}

// Walks an answer naming actors.
struct ActorNamer {
    std::span<const store::UserRow> people;
    const std::optional<std::string>& owner_uid;
    std::int64_t caller_person;

    const store::UserRow* find(std::string_view who) const {
        for (const auto& row : people) {
            if (row.removed_at) continue;
            if (row.uid == who) return &row;
            std::int64_t id = 0;
            auto [end, ec] = std::from_chars(who.data(), who.data() + who.size(), id);
            if (ec == std::errc() && end == who.data() + who.size() && id == row.id &&
                !who.starts_with('+')) {
                return &row;
            }
        }
        return nullptr;
    }

    void name_key(json::JsonValue& object, std::string_view key) const {
        const json::JsonValue* value = object.find(key);
        if (value == nullptr || !value->is_string()) return;
        std::string_view text = value->as_string();
        std::string who;
        if (text == "user") {
            if (!owner_uid) return;
            who = *owner_uid;
        } else if (text.size() >= 4 && text.starts_with("user:")) {
            who = std::string(text.substr(5));
        } else {
            return;
        }
        const store::UserRow* person = find(who);
        std::string name_key = std::string(key) + "_name";
        std::string you_key = std::string(key) + "_you";
        object.set(name_key, person ? json::JsonValue(person->name) : json::JsonValue());
        object.set(you_key, person != nullptr && person->id == caller_person);
    }

    void walk(json::JsonValue& v) const {
        if (v.is_array()) {
            for (auto& item : v.as_array()) walk(item);
        } else if (v.is_object()) {
            name_key(v, "actor");
            name_key(v, "decided_by");
            for (auto& member : v.as_object()) walk(member.value);
        }
    }
};

bool is_drive_or_absolute(std::string_view path) {
    if (path.starts_with('/') || path.starts_with('\\')) return true;
    return path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

constexpr std::array<std::string_view, 4> kPrivateKeys{"archive", "waiting", "review", "decisions"};

}  // namespace

bool is_outbox_method(std::string_view method) {
    for (auto m : kOutboxMethods) {
        if (m == method) return true;
    }
    return false;
}

bool is_restricted_viewer(const Caller& caller) {
    return !caller.sees_family && (caller.level == kLevelListener || caller.level == kLevelNone);
}

bool is_edit_method(std::string_view method) {
    for (auto m : kEditMethods) {
        if (m == method) return true;
    }
    return false;
}

void name_actors(json::JsonValue& answer, std::span<const store::UserRow> people,
                 const std::optional<std::string>& owner_uid, std::int64_t caller_person) {
    ActorNamer{people, owner_uid, caller_person}.walk(answer);
}

void strip_private_fields(json::JsonValue& answer) {
    if (answer.is_array()) {
        for (auto& item : answer.as_array()) strip_private_fields(item);
        return;
    }
    if (!answer.is_object()) return;
    bool drop_path = false;
    if (const json::JsonValue* path = answer.find("path"); path != nullptr && path->is_string()) {
        drop_path = is_drive_or_absolute(path->as_string());
    }
    bool any = drop_path;
    for (auto key : kPrivateKeys) any = any || answer.find(key) != nullptr;
    if (any) {
        json::JsonValue kept = json::JsonValue::object();
        for (auto& member : answer.as_object()) {
            std::string_view key = member.key();
            if (drop_path && key == "path") continue;
            bool is_private = false;
            for (auto k : kPrivateKeys) is_private = is_private || key == k;
            if (is_private) continue;
            kept.set(key, std::move(member.value));
        }
        answer = std::move(kept);
    }
    for (auto& member : answer.as_object()) strip_private_fields(member.value);
}

CallResult call_api(Api& api, const Caller& caller, std::string_view method,
                    const json::JsonValue& params) {
    // 1. Access: a stored refusal, an unknown name, the level and lists.
    auto checked = check_access(caller, method, params);
    if (!checked) return std::unexpected(std::move(checked.error()));
    const MethodRow& row = **checked;

    // 2. A change sent from a device's outbox.
    if (row.outbox) {
        if (const json::JsonValue* outbox = params.find("outbox_id")) {
            return outbox_path(api, caller, method, params, *outbox);
        }
    }

    // 3. Charts are not for restricted viewers.
    if (method.starts_with("charts.") && is_restricted_viewer(caller)) {
        return std::unexpected(refused(std::string(kNothingSharedYet)));
    }

    // 4. The person chosen at this computer, kept by edit-level calls of its app.
    std::uint8_t conn = connection_number(caller);
    if ((conn == 0 || conn == 1) && row.level >= 4 && row.level <= 6) {
        api.refresh_person_at_computer(api.now_ms());
    }

    // 5 and 6. The scoped path for callers who see part of the library; the
    // timed path for everything else.
    CallResult result;
    {
        store::AskingDeviceScope asking(asking_device_of(caller));
        // Seeing everything takes both the everything view and unfiltered
        // explicit songs; anyone else is answered from a visible set.
        const bool sees_all = !visible_set_key(caller, api.everything_view_id()).has_value();
        if (row.is_scoped() && !sees_all) {
            if (const ScopedPath* scoped = api.handlers().scoped()) {
                result = (*scoped)(api, caller, method, params);
            } else {
                result = std::unexpected(not_built_error(method));
            }
        } else {
            result = call_slow(api, caller, method, params);
        }
    }
    if (!result) return result;

    // 7. Actors named.
    if (method == "file.detail" || method == "review.batch" || method == "album") {
        std::vector<store::UserRow> people;
        if (auto read = api.read()) {
            if (auto rows = store::list_user_rows(read->db())) people = std::move(*rows);
        }
        std::optional<std::string> owner_uid;
        for (const auto& p : people) {
            if (p.level == store::PersonLevel::Owner) {
                owner_uid = p.uid;
                break;
            }
        }
        name_actors(*result, people, owner_uid, caller.user_id());
    }
    // 8. Private fields taken out.
    if ((method == "file.detail" || method == "album") && is_restricted_viewer(caller)) {
        strip_private_fields(*result);
    }
    return result;
}

CallResult call_api_local(Api& api, std::string_view method, const json::JsonValue& params) {
    Caller caller = api.local_caller();
    return call_api(api, caller, method, params);
}

CallResult call_slow(Api& api, const Caller& caller, std::string_view method,
                     const json::JsonValue& params) {
    std::int64_t start = core::monotonic_us();
    std::optional<core::MemoryTrimmer::CallGuard> running;
    if (core::MemoryTrimmer* trimmer = api.trimmer()) running.emplace(trimmer->begin_call());
    CallResult result = dispatch_method(api, caller, method, params);
    if (result && is_edit_method(method)) api.stamp_last_edit();
    std::int64_t elapsed_us = core::monotonic_us() - start;
    if (running && elapsed_us >= core::kHeavyCallTime.count() * 1000) running->set_heavy();
    running.reset();
    std::int64_t ms = elapsed_us / 1000;
    if (!result) {
        kLog.warn(kCallFailedEvent,
                  {{"method", method}, {"ms", ms}, {"error", result.error().message}});
    } else if (ms > kSlowCallMs) {
        kLog.info(kSlowCallEvent, {{"method", method}, {"ms", ms}});
    } else if (kLog.enabled(log::Level::Trace)) {
        kLog.trace(kCallEvent, {{"method", method}, {"ms", ms}});
    }
    return result;
}

std::pair<CallResult, bool> call_api_noting_writes(store::WriteHook hook, Api& api,
                                                   const Caller& caller, std::string_view method,
                                                   const json::JsonValue& params) {
    HookGuard guard(std::move(hook));
    CallResult result = call_api(api, caller, method, params);
    return {std::move(result), guard.committed()};
}

}  // namespace vz::api
