#include "vz-api/errors.h"

#include <array>

#include <fmt/format.h>

namespace vz::api {
namespace {

constexpr std::array<std::string_view, kErrorCodeCount> kCodeTexts{
    "REFUSED",           "UNREADABLE",   "UNREACHED",   "TOO_OFTEN",   "NOT_CAUGHT_UP",
    "NEEDS_MAIN",        "PAUSED",       "MISSING",     "NOBODY",      "CHOOSE_LISTENER",
    "NOTHING_SHARED",    "CANT_COME_IN", "ENDED",       "ENDED_SHARE", "NO_HOUSEHOLD_SHARE",
    "NOT_ALLOWED_THERE", "NOT_FOUND",    "NOT_OUTSIDE",
};

}  // namespace

std::string_view error_code_text(ErrorCode code) {
    auto index = static_cast<std::size_t>(code);
    return index < kCodeTexts.size() ? kCodeTexts[index] : kCodeTexts[0];
}

std::optional<ErrorCode> error_code_from_text(std::string_view text) {
    for (std::size_t i = 0; i < kCodeTexts.size(); ++i) {
        if (kCodeTexts[i] == text) return static_cast<ErrorCode>(i);
    }
    return std::nullopt;
}

ApiError refused(std::string message, ErrorCode code) {
    return ApiError{std::move(message), std::nullopt, code};
}

ApiError no_method_error(std::string_view method) {
    return refused(fmt::format(fmt::runtime(kNoMethod), method));
}

ApiError not_built_error(std::string_view method) {
    return refused(fmt::format(fmt::runtime(kNotBuiltYet), method));
}

ApiError not_found_error() {
    return refused(std::string(kNotFound), ErrorCode::NotFound);
}

ApiError person_not_waiting_error() {
    return refused(std::string(kPersonNotWaiting));
}

ErrorCode error_code_of_reason(access::RefusalReason reason) {
    switch (reason) {
        case access::RefusalReason::Nobody:
            return ErrorCode::Nobody;
        case access::RefusalReason::Removed:
            return ErrorCode::CantComeIn;
        case access::RefusalReason::Ended:
            return ErrorCode::Ended;
        case access::RefusalReason::NothingShared:
            return ErrorCode::NothingShared;
        default:
            return ErrorCode::Refused;
    }
}

ApiError api_error_from_refusal(const access::Refusal& refusal) {
    return ApiError{std::string(refusal.sentence), access::reason_key(refusal.reason),
                    error_code_of_reason(refusal.reason)};
}

ApiError api_error_from_store(const store::StoreError& error) {
    const ErrorCode code =
        error.kind() == store::StoreErrorKind::Refused ? ErrorCode::Refused : ErrorCode::Unreadable;
    return refused(error.text(), code);
}

ApiError api_error_from_sql(const store::SqlError& error) {
    return api_error_from_store(store::StoreError(error));
}

ApiError api_error_from_json(const json::JsonError& error) {
    return refused(error.display());
}

}  // namespace vz::api
