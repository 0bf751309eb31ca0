#pragma once
// The API's vocabulary: one row per method, fixed when the program is built.
//
// Each row carries everything the call path reads about a method: the access
// level and app-only flag (the access check), whether a guest may call it and
// whether it stays open while a restored library waits for its owner, the
// class of its scoped handling (callers who see part of the library), whether
// its calls may come from a device's outbox, and the route that answers it.
// The access check, the call entry, the scoped path and the dispatcher all
// read this one table.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vz::api {

inline constexpr std::size_t kMethodCount = 324;

// How a caller who sees only part of the library is kept inside it.
enum class ScopedClass : std::uint8_t {
    Lists = 0,        // lists, each with its own handling
    Item = 1,         // the item a parameter names must be visible
    Charts = 2,       // files named must be visible; the answer is narrowed
    Great78 = 3,      // only when the visible set opens the Great 78 catalogue
    Personal = 4,     // the caller's own things: a "file" named must be visible
    PlayerState = 5,  // the answer is narrowed
    PassThrough = 6,  // run unchanged
    None = 255,       // not a scoped method
};

// Which code answers a method.
enum class Route : std::uint8_t {
    Access = 0,     // the people-and-devices sub-dispatcher, asked first
    Me = 1,         // the caller's own calls: "me", "me.plays", ...
    Player = 2,     // every name beginning "player."
    Playlists = 3,  // "playlists.*" (exact names)
    Together = 4,   // playing together (exact names)
    Charts = 5,     // every name beginning "charts."
    Sharing = 6,    // "sharing.*" (exact names)
    Copies = 7,     // "copies.play", "copies.star", "copies.resume"
    Single = 8,     // one handler of another component per name
    Own = 9,        // a handler of the API core itself
};
inline constexpr int kRouteCount = 10;

struct MethodRow {
    std::string_view name;
    std::uint8_t level = 0;      // 0 to 6: the access::Right the method needs
    bool app_only = false;       // open only over our own app's channels
    bool guest = false;          // on the guest list
    bool restored_open = false;  // open while a restored library waits for its owner
    ScopedClass scoped = ScopedClass::None;
    bool outbox = false;  // its calls may carry an outbox id
    Route route = Route::Own;

    bool is_scoped() const { return scoped != ScopedClass::None; }
};

// All 324 rows, grouped by level and app-only flag, in the table's order.
std::span<const MethodRow> method_table();

// The row of a name (exact bytes, case counting; nothing trimmed), or null.
// No allocation.
const MethodRow* find_method(std::string_view name);

// The row's position in method_table(); for tables indexed like it (handlers).
std::size_t method_index(const MethodRow& row);

// Whether the name is on the restored-library list.
bool is_restored_open(std::string_view name);

// The text of a route ("access", "me", ..., "own"), for logs and tests.
std::string_view route_name(Route route);

}  // namespace vz::api
