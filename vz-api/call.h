#pragma once
// The single entry of every method call, whoever makes it: the access
// check; the outbox path of changes a device sends with an outbox id; the
// charts refusal of restricted viewers; the person chosen at this computer;
// the scoped path of callers who see part of the library, or the timed path
// around the dispatcher; the actors named in three answers and private
// fields taken out for restricted viewers.
//
// A call runs start to finish on its caller's thread. The thread's asking
// device, write hook and committed flag are set only for the inner work and
// put back by guards on every way out, errors and nested calls included.

#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "vz-api/caller.h"
#include "vz-api/errors.h"
#include "vz-json/json.h"
#include "vz-store/db.h"
#include "vz-store/people.h"

namespace vz::api {

class Api;

inline constexpr std::string_view kNothingSharedYet =
    "Nothing in this library is shared with you yet.";
inline constexpr std::string_view kCallEvent = "call";
inline constexpr std::string_view kSlowCallEvent = "slow call";
inline constexpr std::string_view kCallFailedEvent = "call failed";
// A call longer than this is logged as slow.
inline constexpr std::int64_t kSlowCallMs = 1'000;
// The call entry gives memory back at most this often.
inline constexpr std::int64_t kShrinkEveryUs = 60'000'000;

// The seven methods whose calls may carry an outbox id.
bool is_outbox_method(std::string_view method);
// A caller whose person does not see the whole household's library and
// whose level is listener or none.
bool is_restricted_viewer(const Caller& caller);
// The edit methods whose success stamps the last-edit instant.
bool is_edit_method(std::string_view method);

CallResult call_api(Api& api, const Caller& caller, std::string_view method,
                    const json::JsonValue& params);

// The call of this computer's own app: its caller resolved now.
CallResult call_api_local(Api& api, std::string_view method, const json::JsonValue& params);

// The timed path around the dispatcher: memory trimmer marks, the last-edit
// stamp, and the log line ("call", "slow call" above 1,000 ms, "call failed").
CallResult call_slow(Api& api, const Caller& caller, std::string_view method,
                     const json::JsonValue& params);

// Runs one call with the hook in this thread's slot; the answer and whether a
// write transaction of the call took the hook and committed.
std::pair<CallResult, bool> call_api_noting_writes(store::WriteHook hook, Api& api,
                                                   const Caller& caller, std::string_view method,
                                                   const json::JsonValue& params);

// For "file.detail", "review.batch" and "album": each "actor" and
// "decided_by" of text gains its _name and _you beside it.
void name_actors(json::JsonValue& answer, std::span<const store::UserRow> people,
                 const std::optional<std::string>& owner_uid, std::int64_t caller_person);
// Removes absolute paths, "archive", "waiting", "review" and "decisions".
void strip_private_fields(json::JsonValue& answer);

}  // namespace vz::api
