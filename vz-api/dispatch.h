#pragma once
// The one place where a method name turns into the code that answers it.
// It checks nothing and logs nothing: the access sub-dispatcher is asked
// first; every name beginning "player." or "charts." goes to that family;
// any other name is looked up exactly (bytes, case counting, nothing
// trimmed) and its route run. A name of the table without a registered
// handler answers "not built yet: <name>"; any other name "no method <name>".

#include <string_view>

#include "vz-api/caller.h"
#include "vz-api/errors.h"
#include "vz-json/json.h"

namespace vz::api {

class Api;

inline constexpr std::string_view kPlayerPrefix = "player.";
inline constexpr std::string_view kChartsPrefix = "charts.";

CallResult dispatch_method(Api& api, const Caller& caller, std::string_view method,
                           const json::JsonValue& params);

}  // namespace vz::api
