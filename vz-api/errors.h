#pragma once
// The error of every API call and the makers that build it.
//
// An `ApiError` is one whole sentence for the user (shown unchanged), the
// key of the access refusal it came from (when it did) and an `ErrorCode`.
// Where an error leaves the program as JSON its "code" member is the refusal
// key when there is one, else the code's text (`wire_code`).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "vz-access/rule.h"
#include "vz-json/json.h"
#include "vz-store/error.h"

namespace vz::api {

enum class ErrorCode : std::uint8_t {
    Refused = 0,
    Unreadable = 1,
    Unreached = 2,
    TooOften = 3,
    NotCaughtUp = 4,
    NeedsMain = 5,
    Paused = 6,
    Missing = 7,
    Nobody = 8,
    ChooseListener = 9,
    NothingShared = 10,
    CantComeIn = 11,
    Ended = 12,
    EndedShare = 13,
    NoHouseholdShare = 14,
    NotAllowedThere = 15,
    NotFound = 16,
    NotOutside = 17,
};

inline constexpr int kErrorCodeCount = 18;

// "REFUSED", "UNREADABLE", ..., "NOT_OUTSIDE": the code's name as written.
std::string_view error_code_text(ErrorCode code);
// The code a text names (exact bytes); none for any other text.
std::optional<ErrorCode> error_code_from_text(std::string_view text);

struct ApiError {
    std::string message;
    // The refusal's key ("nobody", "level", ...) when the error is an access refusal.
    std::optional<std::string_view> reason{};
    ErrorCode code = ErrorCode::Refused;

    // The "code" member of the error's JSON form: the reason, else the code's text.
    std::string_view wire_code() const { return reason ? *reason : error_code_text(code); }
    friend bool operator==(const ApiError&, const ApiError&) = default;
};

template <class T>
using ApiResult = std::expected<T, ApiError>;

// What a method call answers.
using CallResult = std::expected<json::JsonValue, ApiError>;

// ---- Sentences said here ----------------------------------------------------

inline constexpr std::string_view kNoMethod = "no method {}";
inline constexpr std::string_view kNotBuiltYet = "not built yet: {}";
inline constexpr std::string_view kNotFound = "not found";
inline constexpr std::string_view kChooseListenerFirst = "Choose who’s listening first.";
inline constexpr std::string_view kNobodyBasicsOnly =
    "Who’s using this can’t be told right now, so nothing but the basics is open. Try again in "
    "a moment.";
inline constexpr std::string_view kPersonNotWaiting = "That person isn’t waiting any more.";

// ---- Makers -----------------------------------------------------------------

// A plain refusal: the message, no reason, the code.
ApiError refused(std::string message, ErrorCode code = ErrorCode::Refused);

// "no method <name>", the name exactly as it came (REFUSED).
ApiError no_method_error(std::string_view method);
// "not built yet: <name>" (REFUSED): a method of the table whose handler is
// not registered.
ApiError not_built_error(std::string_view method);
// "not found" (NOT_FOUND).
ApiError not_found_error();
// "That person isn’t waiting any more." (REFUSED).
ApiError person_not_waiting_error();

// The refusal's sentence and key; NOBODY for nobody, CANT_COME_IN for
// removed, ENDED for ended, NOTHING_SHARED for nothing_shared, REFUSED for
// every other reason.
ApiError api_error_from_refusal(const access::Refusal& refusal);
ErrorCode error_code_of_reason(access::RefusalReason reason);

// The store error's own text; REFUSED when the store refused with a sentence
// of its own, UNREADABLE for every other kind. Never a reason.
ApiError api_error_from_store(const store::StoreError& error);
ApiError api_error_from_sql(const store::SqlError& error);
// The reading error's text ("<message> at line <L> column <C>" when it has a
// position), REFUSED.
ApiError api_error_from_json(const json::JsonError& error);

}  // namespace vz::api
