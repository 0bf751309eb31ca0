#include "vz-api/dispatch.h"

#include "vz-api/api.h"
#include "vz-api/handlers.h"
#include "vz-api/method_table.h"

namespace vz::api {

namespace {

bool is_family(Route route) {
    return route != Route::Single && route != Route::Own && route != Route::Access;
}

// A name of a prefix family: its sub-dispatcher when registered; else the
// table says whether it is a method still to be built.
CallResult run_prefix_family(Api& api, const Caller& caller, std::string_view method,
                             const json::JsonValue& params, Route route) {
    const HandlerRegistry& registry = api.handlers();
    const MethodRow* row = find_method(method);
    if (row != nullptr) {
        if (const Handler* h = registry.method_handler(*row))
            return (*h)(api, caller, method, params);
    }
    if (const Handler* h = registry.family_handler(route)) return (*h)(api, caller, method, params);
    if (row != nullptr) return std::unexpected(not_built_error(method));
    return std::unexpected(no_method_error(method));
}

}  // namespace

CallResult dispatch_method(Api& api, const Caller& caller, std::string_view method,
                           const json::JsonValue& params) {
    const HandlerRegistry& registry = api.handlers();
    if (const AccessDispatcher* access = registry.access()) {
        if (auto answered = (*access)(api, caller, method, params)) return std::move(*answered);
    }
    if (method.starts_with(kPlayerPrefix)) {
        return run_prefix_family(api, caller, method, params, Route::Player);
    }
    if (method.starts_with(kChartsPrefix)) {
        return run_prefix_family(api, caller, method, params, Route::Charts);
    }
    const MethodRow* row = find_method(method);
    if (row == nullptr) return std::unexpected(no_method_error(method));
    if (const Handler* h = registry.method_handler(*row)) return (*h)(api, caller, method, params);
    if (is_family(row->route)) {
        if (const Handler* h = registry.family_handler(row->route)) {
            return (*h)(api, caller, method, params);
        }
    }
    return std::unexpected(not_built_error(method));
}

}  // namespace vz::api
