#include "vz-api/handlers.h"

namespace vz::api {

bool HandlerRegistry::add(std::string_view method, Handler handler) {
    const MethodRow* row = find_method(method);
    if (row == nullptr) return false;
    methods_[method_index(*row)] = std::move(handler);
    return true;
}

void HandlerRegistry::add_family(Route route, Handler handler) {
    families_[static_cast<std::size_t>(route)] = std::move(handler);
}

void HandlerRegistry::set_access(AccessDispatcher dispatcher) {
    access_ = std::move(dispatcher);
}

void HandlerRegistry::set_scoped(ScopedPath scoped) {
    scoped_ = std::move(scoped);
}

const Handler* HandlerRegistry::method_handler(const MethodRow& row) const {
    const Handler& h = methods_[method_index(row)];
    return h ? &h : nullptr;
}

const Handler* HandlerRegistry::family_handler(Route route) const {
    const Handler& h = families_[static_cast<std::size_t>(route)];
    return h ? &h : nullptr;
}

}  // namespace vz::api
