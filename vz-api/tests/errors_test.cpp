// API errors: the code texts and how errors of lower layers become API errors.

#include "vz-api/errors.h"

#include <gtest/gtest.h>

namespace vz::api {
namespace {

TEST(ApiErrors, CodeTextsInOrderAndBack) {
    const std::string_view texts[] = {
        "REFUSED",           "UNREADABLE",   "UNREACHED",  "TOO_OFTEN",   "NOT_CAUGHT_UP",
        "NEEDS_MAIN",        "PAUSED",       "MISSING",    "NOBODY",      "CHOOSE_LISTENER",
        "NOTHING_SHARED",    "CANT_COME_IN", "ENDED",      "ENDED_SHARE", "NO_HOUSEHOLD_SHARE",
        "NOT_ALLOWED_THERE", "NOT_FOUND",    "NOT_OUTSIDE"};
    ASSERT_EQ(std::size(texts), static_cast<std::size_t>(kErrorCodeCount));
    for (int i = 0; i < kErrorCodeCount; ++i) {
        const auto code = static_cast<ErrorCode>(i);
        EXPECT_EQ(error_code_text(code), texts[i]);
        EXPECT_EQ(error_code_from_text(texts[i]), code);
    }
    for (std::string_view other : {"", "refused", "REFUSED ", "NOT-FOUND", "OK"}) {
        EXPECT_EQ(error_code_from_text(other), std::nullopt) << other;
    }
}

TEST(ApiErrors, WireCodeIsTheReasonWhenThereIsOne) {
    EXPECT_EQ(not_found_error().wire_code(), "NOT_FOUND");
    EXPECT_EQ(no_method_error("x").wire_code(), "REFUSED");
    ApiError ended = api_error_from_refusal(
        access::Refusal{access::sentence::kAccessEnded, access::RefusalReason::Ended});
    EXPECT_EQ(ended.code, ErrorCode::Ended);
    EXPECT_EQ(ended.wire_code(), "ended");
}

TEST(ApiErrors, FixedMakers) {
    EXPECT_EQ(no_method_error("status "), (ApiError{"no method status ", {}, ErrorCode::Refused}));
    EXPECT_EQ(no_method_error(""), (ApiError{"no method ", {}, ErrorCode::Refused}));
    EXPECT_EQ(not_built_error("review.left"),
              (ApiError{"not built yet: review.left", {}, ErrorCode::Refused}));
    EXPECT_EQ(not_found_error(), (ApiError{"not found", {}, ErrorCode::NotFound}));
    const ApiError waiting = person_not_waiting_error();
    EXPECT_EQ(waiting.message, "That person isn’t waiting any more.");
    EXPECT_EQ(waiting.message.size(), 37u);
    EXPECT_EQ(waiting.code, ErrorCode::Refused);
    EXPECT_FALSE(waiting.reason.has_value());
}

TEST(ApiErrors, StoreErrorsByKind) {
    struct Case {
        store::StoreError error;
        ErrorCode code;
    };
    const Case cases[] = {
        {store::StoreError::refused("the view just changed"), ErrorCode::Refused},
        {store::StoreError::corrupt("users.level"), ErrorCode::Unreadable},
        {store::StoreError(store::SqlError::no_rows()), ErrorCode::Unreadable},
        {store::StoreError::schema_too_new(99, 72), ErrorCode::Unreadable},
        {store::StoreError::no_room("no room"), ErrorCode::Unreadable},
        {store::StoreError::in_use("/tmp/library.db"), ErrorCode::Unreadable},
    };
    for (const Case& c : cases) {
        const ApiError error = api_error_from_store(c.error);
        EXPECT_EQ(error.message, c.error.text());
        EXPECT_EQ(error.code, c.code) << error.message;
        EXPECT_FALSE(error.reason.has_value());
    }
    EXPECT_EQ(api_error_from_store(store::StoreError::refused("the view just changed")).message,
              "the view just changed");
    EXPECT_EQ(api_error_from_store(store::StoreError::corrupt("x")).message,
              "corrupt or unexpected value in the database: x");
}

TEST(ApiErrors, JsonReadingErrorsAreRefusalsWithTheirPosition) {
    auto parsed = json::parse_json_text("{\"a\": ");
    ASSERT_FALSE(parsed.has_value());
    const ApiError error = api_error_from_json(parsed.error());
    EXPECT_EQ(error.code, ErrorCode::Refused);
    EXPECT_FALSE(error.reason.has_value());
    EXPECT_TRUE(error.message.starts_with("EOF while parsing a value at line 1 column "))
        << error.message;
    EXPECT_EQ(api_error_from_json(json::JsonError{"key must be a string", 0, 0}).message,
              "key must be a string");
}

}  // namespace
}  // namespace vz::api
