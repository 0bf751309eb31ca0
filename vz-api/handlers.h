#pragma once
// The handler registry: each component's API side registers the handlers of
// its methods here when the program starts, before the first call; the
// dispatcher runs the registered handler of a method. A method of the table
// whose handler is not registered answers "not built yet: <method>".
//
// Registration happens only at start-up, on one thread, before calls begin;
// calls then read the registry without a lock.

#include <array>
#include <functional>
#include <optional>
#include <string_view>

#include "vz-api/caller.h"
#include "vz-api/errors.h"
#include "vz-api/method_table.h"
#include "vz-json/json.h"

namespace vz::api {

class Api;

// A method's handler, or a family's sub-dispatcher (given the whole name).
using Handler = std::function<CallResult(Api& api, const Caller& caller, std::string_view method,
                                         const json::JsonValue& params)>;
// The access sub-dispatcher, asked before any matching: it answers its own
// names and passes (none) on every other.
using AccessDispatcher = std::function<std::optional<CallResult>(
    Api& api, const Caller& caller, std::string_view method, const json::JsonValue& params)>;

// The scoped path of callers who see part of the library.
using ScopedPath = Handler;

class HandlerRegistry {
  public:
    // The handler of one method of the table; false (nothing kept) for a name
    // outside it. A later registration replaces an earlier one.
    bool add(std::string_view method, Handler handler);
    // The sub-dispatcher of a family route (me, player, playlists, together,
    // charts, sharing, copies): it answers every name of that route that has
    // no handler of its own, and for player and charts every name beginning
    // "player." or "charts.".
    void add_family(Route route, Handler handler);
    void set_access(AccessDispatcher dispatcher);
    // The scoped path; until it is set, a scoped method called by someone who
    // sees part of the library answers "not built yet".
    void set_scoped(ScopedPath scoped);

    const Handler* method_handler(const MethodRow& row) const;
    const Handler* family_handler(Route route) const;
    const AccessDispatcher* access() const { return access_ ? &access_ : nullptr; }
    const ScopedPath* scoped() const { return scoped_ ? &scoped_ : nullptr; }

  private:
    std::array<Handler, kMethodCount> methods_{};
    std::array<Handler, kRouteCount> families_{};
    AccessDispatcher access_{};
    ScopedPath scoped_{};
};

}  // namespace vz::api
