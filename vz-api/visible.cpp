#include "vz-api/visible.h"

#include <algorithm>
#include <system_error>

namespace vz::api {
namespace {

constexpr std::string_view kCopyPrefix = "/_copy/";
constexpr std::string_view kPlayerPrefix = "/_player/";
constexpr std::string_view kCoversPrefix = "/_covers/";
constexpr std::string_view kScansPrefix = "/_scans/";
constexpr std::string_view kGreat78Prefix = "/_great78/";

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Sees the whole household's library: `sees_family`, an administrator or the owner.
bool sees_household(const Caller& caller) {
    return caller.sees_family || caller.level == kLevelAdministrator || caller.level == kLevelOwner;
}

bool may_fetch_scan(const Caller& caller, std::string_view rest, const CallerSight& sight,
                    const FetchLookups& lookups) {
    const std::string_view component = rest.substr(0, rest.find('/'));
    if (sight.kind == CallerSight::Kind::Set) {
        return sight.set && sight.set->scan_folders.contains(std::string(component));
    }
    if (sees_household(caller)) return true;
    if (component.empty() || component.find("..") != std::string_view::npos) return false;
    if (!lookups.scans_dir) return false;
    auto dir = lookups.scans_dir();
    if (!dir) return false;
    std::error_code ec;
    if (!std::filesystem::is_directory(*dir, ec)) return false;
    return scan_allowed_for_visible(component, *dir);
}

bool may_fetch_great78(const Caller& caller, std::string_view rest, const CallerSight& sight) {
    if (sight.kind == CallerSight::Kind::Set && !(sight.set && sight.set->great78_open)) {
        return false;
    }
    if (sees_household(caller)) return true;
    return starts_with(rest, "audio/") || starts_with(rest, "clean/") ||
           starts_with(rest, "label/") || starts_with(rest, "labels/");
}

}  // namespace

bool VisibleSetKey::served_by(const VisibleSetKey& made) const {
    if (view_ids != made.view_ids) return false;
    if (handling == kHandlingNone && made.handling == kHandlingNone) return true;
    return handling == made.handling && unknown_hidden == made.unknown_hidden;
}

std::vector<std::int64_t> sorted_view_ids(std::vector<std::int64_t> ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

std::optional<VisibleSetKey> visible_set_key(const Caller& caller,
                                             std::optional<std::int64_t> everything_view) {
    const bool filtered = caller.explicit_filtered && caller.explicit_songs != kExplicitAllowed;
    const bool hears_everything =
        everything_view && std::find(caller.view_ids.begin(), caller.view_ids.end(),
                                     *everything_view) != caller.view_ids.end();
    if (!filtered && hears_everything) return std::nullopt;
    VisibleSetKey key;
    key.view_ids = sorted_view_ids(caller.view_ids);
    if (!filtered) {
        key.handling = kHandlingNone;
        key.unknown_hidden = false;
    } else {
        key.handling = caller.explicit_songs == kExplicitClean ? kHandlingClean : kHandlingHide;
        key.unknown_hidden = caller.unknown_explicit_hidden;
    }
    return key;
}

bool great78_open_for(const VisibleSetKey& key, std::optional<std::int64_t> everything_view) {
    if (key.handling == kHandlingNone || key.unknown_hidden || !everything_view) return false;
    return std::binary_search(key.view_ids.begin(), key.view_ids.end(), *everything_view);
}

bool VisibleSet::has_album_key(std::string_view key) const {
    return album_keys.contains(std::string(key));
}

bool VisibleSet::has_release(std::string_view release) const {
    return releases.contains(std::string(release));
}

std::shared_ptr<const VisibleSet> VisibleSetCache::find(
    const VisibleSetKey& key, const VisibleSetValidity& validity, std::size_t views_read,
    const std::function<bool(const VisibleSet&)>& views_unchanged) const {
    std::shared_ptr<const VisibleSet> found;
    {
        std::lock_guard lock(mutex_);
        for (const auto& set : sets_) {
            if (key.served_by(set->key)) {
                found = set;
                break;
            }
        }
    }
    if (!found || found->validity != validity || found->views_read != views_read) return nullptr;
    if (views_unchanged && !views_unchanged(*found)) return nullptr;
    return found;
}

void VisibleSetCache::store(std::shared_ptr<const VisibleSet> set) {
    std::lock_guard lock(mutex_);
    for (auto& held : sets_) {
        if (held->key == set->key) {
            held = std::move(set);
            return;
        }
    }
    if (sets_.size() > kMostSets - 1) sets_.clear();
    sets_.push_back(std::move(set));
}

std::size_t VisibleSetCache::size() const {
    std::lock_guard lock(mutex_);
    return sets_.size();
}

bool scan_allowed_for_visible(std::string_view component, const std::filesystem::path& scans_dir) {
    if (component.empty() || component == "." || component == ".." ||
        component.find('/') != std::string_view::npos ||
        component.find('\0') != std::string_view::npos) {
        return false;
    }
    std::error_code ec;
    return std::filesystem::is_directory(scans_dir / std::string(component), ec);
}

bool caller_may_fetch_path(const Caller& caller, std::string_view path,
                           const FetchLookups& lookups) {
    if (caller.nobody_known || caller.refusal || caller.restored) return false;
    if (starts_with(path, kCopyPrefix)) return false;
    if (starts_with(path, kPlayerPrefix)) return caller.holds(3);

    const CallerSight sight = lookups.sight ? lookups.sight() : CallerSight{};
    if (sight.kind == CallerSight::Kind::Unknown) return false;
    if (sight.kind == CallerSight::Kind::Set && !sight.set) return false;
    const bool everything = sight.kind == CallerSight::Kind::Everything;

    if (starts_with(path, kCoversPrefix)) {
        if (everything) return true;
        const std::string_view name = path.substr(kCoversPrefix.size());
        return lookups.remembered_cover && lookups.remembered_cover(caller.person_id, name);
    }
    if (starts_with(path, kScansPrefix)) {
        return may_fetch_scan(caller, path.substr(kScansPrefix.size()), sight, lookups);
    }
    if (starts_with(path, kGreat78Prefix)) {
        return may_fetch_great78(caller, path.substr(kGreat78Prefix.size()), sight);
    }
    if (!lookups.tree_node) return false;
    const std::optional<TreeNode> node = lookups.tree_node(path);
    if (!node) return false;
    if (everything) return node->is_file || sees_household(caller);
    return node->is_file && sight.set->has_file(node->file_id);
}

}  // namespace vz::api
