#pragma once
// What the API shows of the local Great 78 catalogue: sides, discs, shelf records,
// facets, the group tree, the catalogue's state and its syncs. Written only, as
// JSON values (members by key); a field marked "left out" is not written at all
// when it has no value, other absent optional fields are written as null.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vz-json/record.h"

namespace vz::records::great78 {

struct Side {
    std::string id;
    std::string item;
    std::string title;
    std::optional<std::string> artist;
    std::optional<std::string> label;
    std::optional<std::int32_t> year;
    std::optional<std::uint64_t> duration_ms;
    std::optional<std::string> audio;
    bool kept = false;
    std::string image;
    std::optional<std::string> catalog_number;
    std::optional<std::string> transfer;
    std::uint32_t copies = 0;
    std::optional<std::int32_t> year_about;  // left out when absent
    std::optional<std::string> year_from;    // left out when absent
    friend bool operator==(const Side&, const Side&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<Side>(
            "Side", field("id", &Side::id), field("item", &Side::item),
            field("title", &Side::title), field("artist", &Side::artist),
            field("label", &Side::label), field("year", &Side::year),
            field("duration_ms", &Side::duration_ms), field("audio", &Side::audio),
            field("kept", &Side::kept), field("image", &Side::image),
            field("catalog_number", &Side::catalog_number), field("transfer", &Side::transfer),
            field("copies", &Side::copies), field("year_about", &Side::year_about).omit_if_none(),
            field("year_from", &Side::year_from).omit_if_none());
    }
};

enum class FacetKind : std::uint8_t { artist, label, genre, decade, language };
inline auto json_enum(FacetKind) {
    return vz::json::enumeration<FacetKind>("FacetKind", "artist", "label", "genre", "decade",
                                            "language");
}

struct Facet {
    FacetKind kind = FacetKind::artist;
    std::string slug;
    std::string name;
    std::uint64_t count = 0;
    friend bool operator==(const Facet&, const Facet&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<Facet>("Facet", field("kind", &Facet::kind),
                                       field("slug", &Facet::slug), field("name", &Facet::name),
                                       field("count", &Facet::count));
    }
};

struct Disc {
    std::string item;
    std::string title;
    std::optional<std::string> label;
    std::optional<std::string> catalog_number;
    std::optional<std::int32_t> year;
    std::optional<std::int32_t> year_about;  // left out when absent
    std::optional<std::string> year_from;    // left out when absent
    std::vector<Side> sides;
    std::vector<std::pair<std::optional<std::string>, Facet>> links;
    std::vector<Side> copies;
    std::string page;
    std::string image;
    friend bool operator==(const Disc&, const Disc&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<Disc>(
            "Disc", field("item", &Disc::item), field("title", &Disc::title),
            field("label", &Disc::label), field("catalog_number", &Disc::catalog_number),
            field("year", &Disc::year), field("year_about", &Disc::year_about).omit_if_none(),
            field("year_from", &Disc::year_from).omit_if_none(), field("sides", &Disc::sides),
            field("links", &Disc::links), field("copies", &Disc::copies),
            field("page", &Disc::page), field("image", &Disc::image));
    }
};

struct DiscSide {
    std::string item;
    std::optional<std::string> side;
    bool asked = false;
    bool in_catalog = false;
    std::optional<std::string> title;
    std::optional<std::string> label;
    std::optional<std::string> catalog_number;
    std::string photo;
    std::string thumb;
    friend bool operator==(const DiscSide&, const DiscSide&) = default;
    static auto json_record() {
        using vz::json::field;
        using D = DiscSide;
        return vz::json::record<D>("DiscSide", field("item", &D::item), field("side", &D::side),
                                   field("asked", &D::asked), field("in_catalog", &D::in_catalog),
                                   field("title", &D::title), field("label", &D::label),
                                   field("catalog_number", &D::catalog_number),
                                   field("photo", &D::photo), field("thumb", &D::thumb));
    }
};

struct Shellac {
    std::uint32_t inches = 0;
    bool inches_said = false;
    std::vector<DiscSide> sides;
    friend bool operator==(const Shellac&, const Shellac&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<Shellac>("Shellac", field("inches", &Shellac::inches),
                                         field("inches_said", &Shellac::inches_said),
                                         field("sides", &Shellac::sides));
    }
};

struct Group {
    std::string key;
    std::string name;
    std::optional<std::string> parent;  // left out at the top of the tree
    std::uint64_t start = 0;
    std::uint64_t count = 0;
    friend bool operator==(const Group&, const Group&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<Group>(
            "Group", field("key", &Group::key), field("name", &Group::name),
            field("parent", &Group::parent).omit_if_none(), field("start", &Group::start),
            field("count", &Group::count));
    }
};

struct Status {
    bool synced = false;
    std::uint64_t seq = 0;
    std::uint64_t items = 0;
    std::uint64_t sides = 0;
    std::optional<std::string> built_at;
    friend bool operator==(const Status&, const Status&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<Status>("Status", field("synced", &Status::synced),
                                        field("seq", &Status::seq), field("items", &Status::items),
                                        field("sides", &Status::sides),
                                        field("built_at", &Status::built_at));
    }
};

// How a sync brings the catalogue up to date.
enum class SyncWay : std::uint8_t { none, delta, chunks, dump };
inline auto json_enum(SyncWay) {
    return vz::json::enumeration<SyncWay>("SyncWay", "none", "delta", "chunks", "dump");
}

struct Synced {
    SyncWay strategy = SyncWay::none;
    std::uint64_t from_seq = 0;
    std::uint64_t to_seq = 0;
    std::uint64_t bytes = 0;
    friend bool operator==(const Synced&, const Synced&) = default;
    static auto json_record() {
        using vz::json::field;
        return vz::json::record<Synced>(
            "Synced", field("strategy", &Synced::strategy), field("from_seq", &Synced::from_seq),
            field("to_seq", &Synced::to_seq), field("bytes", &Synced::bytes));
    }
};

struct DownloadSize {
    SyncWay how = SyncWay::none;
    std::uint64_t bytes = 0;
    std::uint64_t catalog_bytes = 0;
    std::uint64_t seq = 0;
    std::uint64_t items = 0;
    std::uint64_t sides = 0;
    friend bool operator==(const DownloadSize&, const DownloadSize&) = default;
    static auto json_record() {
        using vz::json::field;
        using D = DownloadSize;
        return vz::json::record<D>("DownloadSize", field("how", &D::how), field("bytes", &D::bytes),
                                   field("catalog_bytes", &D::catalog_bytes), field("seq", &D::seq),
                                   field("items", &D::items), field("sides", &D::sides));
    }
};

// Any of these records as the JSON value an answer carries (they hold no paths:
// writing cannot fail).
template <class T>
vz::json::JsonValue view_value(const T& record) {
    return *vz::json::to_json_value(record);
}

}  // namespace vz::records::great78
