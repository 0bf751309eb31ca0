#include "vz-api/access_check.h"

#include "vz-store/settings.h"

namespace vz::api {
namespace {

// The access rules word the refusal of a level the caller does not hold;
// they need the caller's path and listen-only mark, nothing else.
ApiError level_refusal(const Caller& caller, std::uint8_t level) {
    access::CallerAccess standing;
    standing.standing.channel = static_cast<access::Channel>(caller.decision.path);
    standing.standing.listen_only = caller.decision.listen_only;
    auto refusal = access::require_right(standing, static_cast<access::Right>(level));
    return api_error_from_refusal(refusal.value_or(
        access::Refusal{access::sentence::kNotLetIn, access::RefusalReason::Nobody}));
}

bool needs_level_five(const json::JsonValue& params) {
    const json::JsonValue* key = params.find("key");
    return !key || !key->is_string() || !store::is_device_key(key->as_string());
}

}  // namespace

ApiResult<const MethodRow*> check_access(const Caller& caller, std::string_view method,
                                         const json::JsonValue& params) {
    if (caller.refusal) return std::unexpected(api_error_from_refusal(*caller.refusal));
    const MethodRow* row = find_method(method);
    if (!row) return std::unexpected(no_method_error(method));
    return check_access_row(caller, *row, params);
}

ApiResult<const MethodRow*> check_access_row(const Caller& caller, const MethodRow& row,
                                             const json::JsonValue& params) {
    if (caller.refusal) return std::unexpected(api_error_from_refusal(*caller.refusal));
    if (caller.restored && !row.restored_open) {
        return std::unexpected(api_error_from_refusal(
            access::Refusal{access::sentence::kRestored, access::RefusalReason::Closed}));
    }
    if (row.level > 0 && caller.nobody_known) {
        if (caller.shared_device) {
            return std::unexpected(
                refused(std::string(kChooseListenerFirst), ErrorCode::ChooseListener));
        }
        return std::unexpected(refused(std::string(kNobodyBasicsOnly), ErrorCode::Nobody));
    }
    if (!caller.holds(row.level)) return std::unexpected(level_refusal(caller, row.level));
    if (caller.decision.guest && !row.guest) {
        return std::unexpected(api_error_from_refusal(
            access::Refusal{access::sentence::kGuestListensOnly, access::RefusalReason::Level}));
    }
    if (row.app_only && !caller.in_app) {
        return std::unexpected(api_error_from_refusal(
            access::Refusal{access::sentence::kUseOurApp, access::RefusalReason::Channel}));
    }
    if (row.name == "settings.set" && needs_level_five(params) && !caller.holds(5)) {
        return std::unexpected(level_refusal(caller, 5));
    }
    return &row;
}

}  // namespace vz::api
