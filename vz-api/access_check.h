#pragma once
// The one check every API call passes before its handler runs.
//
// In this order, the first refusal ending the check: a refusal stored on the
// caller; a name outside the method table ("no method <name>"); a restored
// library waiting for its owner; nobody known (a shared device with nobody
// chosen, or who is calling cannot be told); the method's level; the guest
// list; app-only methods over other connections; "settings.set" of a key
// that is not the device's own needs level 5. Reads nothing but its
// arguments and the method table; takes no lock; allocates only for the
// refusal it returns.

#include <string_view>

#include "vz-api/caller.h"
#include "vz-api/errors.h"
#include "vz-api/method_table.h"
#include "vz-json/json.h"

namespace vz::api {

// Passes with the method's row, or refuses.
ApiResult<const MethodRow*> check_access(const Caller& caller, std::string_view method,
                                         const json::JsonValue& params);

// The same for a row already found (from the third step on, after the
// stored refusal).
ApiResult<const MethodRow*> check_access_row(const Caller& caller, const MethodRow& row,
                                             const json::JsonValue& params);

}  // namespace vz::api
