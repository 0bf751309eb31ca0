#pragma once
// What a caller sees.
//
// A person who does not hear the whole library hears only what their views
// hold, and a person whose explicit songs are kept out does not hear those.
// Such a caller gets a `VisibleSet`: the admitted files, album keys, groups,
// releases and scan folders, and whether the Great 78 catalogue is open.
// Sets are shared, never changed once made (but for the search slot, behind
// its own lock), and cached by their key: the sorted view ids, the explicit
// handling and the unknown-status flag.
//
// This file holds the decisions that need nothing but the caller: whether a
// set is needed and under which key, the cache of sets, and the rules by
// which the door's file requests are judged. Building a set's contents needs
// the browse index and the library tree, which fill it through
// `VisibleSet`'s members.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "vz-api/caller.h"

namespace vz::api {

// The explicit handling of a set.
inline constexpr std::uint8_t kHandlingHide = 0;   // explicit songs taken out
inline constexpr std::uint8_t kHandlingClean = 1;  // the clean edition where there is one
inline constexpr std::uint8_t kHandlingNone = 2;   // no filtering

struct VisibleSetKey {
    std::vector<std::int64_t> view_ids;  // ascending, no duplicates
    std::uint8_t handling = kHandlingNone;
    bool unknown_hidden = false;  // read only when the handling is not kHandlingNone

    // A set made for `made` serves this key: the same views, and either both
    // without filtering, or the same handling and flag.
    bool served_by(const VisibleSetKey& made) const;
    friend bool operator==(const VisibleSetKey&, const VisibleSetKey&) = default;
};

// The view ids ascending without duplicates.
std::vector<std::int64_t> sorted_view_ids(std::vector<std::int64_t> ids);

// None when the caller sees everything: explicit songs are not filtered and
// the everything view is among the views it hears. Otherwise the key of the
// set it needs.
std::optional<VisibleSetKey> visible_set_key(const Caller& caller,
                                             std::optional<std::int64_t> everything_view);

// Whether a set of this key opens the Great 78 catalogue: explicit songs are
// handled, songs of unknown status are not kept out, and the everything
// view is among the views.
bool great78_open_for(const VisibleSetKey& key, std::optional<std::int64_t> everything_view);

// What a set was built from; a cached set serves only while these hold.
struct VisibleSetValidity {
    std::uint64_t tree_generation = 0;
    std::uint64_t browse_generation = 0;
    std::uint64_t browse_label_hash = 0;
    // The table of explicit statuses the set was filtered with, by identity.
    const void* explicit_statuses = nullptr;
    friend bool operator==(const VisibleSetValidity&, const VisibleSetValidity&) = default;
};

struct VisibleSet {
    VisibleSetKey key{};
    VisibleSetValidity validity{};
    std::size_t views_read = 0;  // how many of the key's views had a row
    std::unordered_set<std::int64_t> files{};
    std::unordered_set<std::string> album_keys{};
    std::unordered_set<std::int64_t> groups{};
    std::unordered_set<std::string> releases{};
    std::unordered_set<std::string> scan_folders{};
    bool great78_open = false;

    // The set's search index, built on its first search and kept; empty
    // until then. Held and filled under `search_lock`.
    mutable std::mutex search_lock{};
    mutable std::shared_ptr<void> search_slot{};

    bool has_file(std::int64_t id) const { return files.contains(id); }
    bool has_album_key(std::string_view key) const;
    bool has_group(std::int64_t id) const { return groups.contains(id); }
    bool has_release(std::string_view release) const;
};

// The sets made so far, by key; at most 16: when it already holds more than
// 15 it is emptied before a new set goes in. Safe from any thread.
class VisibleSetCache {
  public:
    static constexpr std::size_t kMostSets = 16;

    // A set that serves the key, was built under the same validity from as
    // many views as were read now, and whose views are unchanged
    // (`views_unchanged`, asked last, may be empty for "yes").
    std::shared_ptr<const VisibleSet> find(
        const VisibleSetKey& key, const VisibleSetValidity& validity, std::size_t views_read,
        const std::function<bool(const VisibleSet&)>& views_unchanged = {}) const;
    void store(std::shared_ptr<const VisibleSet> set);
    std::size_t size() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<const VisibleSet>> sets_;
};

// ---- The door's file requests ---------------------------------------------

// What a caller sees, as worked out for one request.
struct CallerSight {
    enum class Kind : std::uint8_t { Everything, Set, Unknown };
    Kind kind = Kind::Unknown;  // Unknown: it could not be worked out
    std::shared_ptr<const VisibleSet> set{};
};

// A node of the virtual library tree.
struct TreeNode {
    bool is_file = false;
    std::int64_t file_id = 0;
};

// What judging a path needs from the rest of the program.
struct FetchLookups {
    // What the caller sees (asked only when the path needs it).
    std::function<CallerSight()> sight;
    // Whether the cover was remembered for the person.
    std::function<bool(std::int64_t person, std::string_view cover)> remembered_cover;
    // The folder of kept scans, when there is one.
    std::function<std::optional<std::filesystem::path>()> scans_dir;
    // The node of the library tree at a request path (percent-decoded by the
    // lookup); none for no node or a bad escape.
    std::function<std::optional<TreeNode>(std::string_view path)> tree_node;
};

// Whether the caller may fetch a request path of the door.
bool caller_may_fetch_path(const Caller& caller, std::string_view path,
                           const FetchLookups& lookups);

// Whether a scan request's first path component names an existing folder
// inside the folder of kept scans (never "", ".", "..", nor a name with a
// separator).
bool scan_allowed_for_visible(std::string_view component, const std::filesystem::path& scans_dir);

}  // namespace vz::api
