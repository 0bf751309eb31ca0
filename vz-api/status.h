#pragma once
// The first methods the page calls at start: "status" (the state of the
// library), "platform" (what this install offers and who the caller is) and
// "library.identity" (the library's id). All three read only; a guest may
// call them.

#include "vz-api/caller.h"
#include "vz-api/errors.h"
#include "vz-api/handlers.h"
#include "vz-json/json.h"
#include "vz-store/files.h"

namespace vz::api {

class Api;

// The version of album finding this build runs; older runs are "older".
inline constexpr std::int64_t kAlbumFindingVersion = 13;

// Registers the handlers of the methods the API core answers itself.
void register_core_methods(HandlerRegistry& registry);

CallResult status_answer(Api& api);
json::JsonValue platform_answer(const Api& api, const Caller& caller);
json::JsonValue library_identity_answer(const Api& api);

// The JSON record of the library statistics.
json::JsonValue library_stats_record(const store::LibraryStats& stats);
// The JSON record of one source.
json::JsonValue source_record(const store::SourceRow& source);

}  // namespace vz::api
