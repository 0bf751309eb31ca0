#include "vz-musicbrainz/catalogue.h"

#include <algorithm>

#include <fmt/format.h>

#include "vz-musicbrainz/text_util.h"

namespace vz::musicbrainz {
namespace {

// A search term inside double quotes: backslashes doubled, then quotes escaped.
std::string escape_term(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else
            out.push_back(c);
    }
    return out;
}

std::optional<std::string> none_if_empty(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    return text;
}

JGroup group_of(const JGroup& group) {
    JGroup out = group;
    out.first_release_date = none_if_empty(out.first_release_date);
    return out;
}

std::string unexpected(const std::string& error) {
    return std::string(kUnexpectedAnswer) + error;
}

}  // namespace

std::string musicbrainz_lookup_path(const CatalogueRequest& request) {
    using Kind = CatalogueRequest::Kind;
    // Ids come from file tags and callers: written as one path segment (and
    // query value), so that no id can change which address is asked. A real
    // MusicBrainz id (hex digits and hyphens) passes unchanged.
    const std::string id = percent_encode(request.id, "-._~");
    switch (request.kind) {
        case Kind::release:
            return fmt::format(
                "release/{}?inc=recordings+artist-credits+release-groups+media&fmt=json", id);
        case Kind::recording:
            return fmt::format(
                "recording/{}?inc=releases+media+release-groups+artist-credits+work-rels&fmt=json",
                id);
        case Kind::release_group_genres:
            return fmt::format("release-group/{}?inc=genres&fmt=json", id);
        case Kind::release_group_releases:
            return fmt::format("release?release-group={}&inc=labels+media&fmt=json&limit=100", id);
        case Kind::release_search: {
            std::string query = fmt::format("release:\"{}\"", escape_term(request.title));
            if (request.artist)
                query += fmt::format(" AND artist:\"{}\"", escape_term(*request.artist));
            return fmt::format("release?query={}&limit=25&fmt=json", percent_encode(query, "-._~"));
        }
    }
    return {};
}

std::string musicbrainz_lookup_key(const CatalogueRequest& request) {
    using Kind = CatalogueRequest::Kind;
    switch (request.kind) {
        case Kind::release:
            return fmt::format("release/{}", request.id);
        case Kind::recording:
            return fmt::format("recording/{}/releases+works", request.id);
        case Kind::release_group_genres:
            return fmt::format("release-group/{}/genres", request.id);
        case Kind::release_group_releases:
            return fmt::format("release-group/{}/releases", request.id);
        case Kind::release_search:
            return fmt::format("search/release?title={}&artist={}", normalise_words(request.title),
                               request.artist ? normalise_words(*request.artist) : std::string());
    }
    return {};
}

std::string artist_credit_text(const std::vector<Credit>& credits) {
    std::string out;
    for (const auto& c : credits) {
        out += c.name;
        out += c.joinphrase;
    }
    return out;
}

std::expected<CatalogueRelease, std::string> read_release(std::string_view text) {
    auto answer = read_release_answer(text);
    if (!answer) return std::unexpected(unexpected(answer.error()));
    JRelease& r = *answer;
    CatalogueRelease out;
    out.id = std::move(r.id);
    out.title = std::move(r.title);
    out.artist = artist_credit_text(r.artist_credit);
    out.group = group_of(r.release_group);
    out.date = none_if_empty(r.date);
    out.country = none_if_empty(r.country);
    out.status = none_if_empty(r.status);
    out.cover_count = r.cover_art_archive.count;
    for (auto& m : r.media) {
        CatalogueMedium medium;
        medium.title = std::move(m.title);
        medium.format = none_if_empty(m.format);
        medium.position = m.position;
        medium.track_count = m.track_count;
        for (auto& t : m.tracks) {
            if (!t.recording) continue;
            CatalogueTrack track;
            track.id = std::move(t.id);
            track.number = std::move(t.number);
            track.title = std::move(t.title);
            track.length = t.length;
            track.recording = std::move(t.recording->id);
            track.artist =
                t.artist_credit.empty() ? out.artist : artist_credit_text(t.artist_credit);
            track.position = t.position;
            medium.tracks.push_back(std::move(track));
        }
        out.media.push_back(std::move(medium));
    }
    return out;
}

std::expected<CatalogueRecording, std::string> read_recording(std::string_view text) {
    auto answer = read_recording_answer(text);
    if (!answer) return std::unexpected(unexpected(answer.error()));
    JRecording& r = *answer;
    CatalogueRecording out;
    out.id = std::move(r.id);
    out.title = std::move(r.title);
    out.length = r.length;
    out.disambiguation = none_if_empty(r.disambiguation);
    out.artist = artist_credit_text(r.artist_credit);
    for (const auto& release : r.releases) {
        const std::string release_artist = artist_credit_text(release.artist_credit);
        const JGroup group = group_of(release.release_group);
        const auto date = none_if_empty(release.date);
        const auto status = none_if_empty(release.status);
        for (const auto& medium : release.media) {
            RecordingPlacement base;
            base.release_id = release.id;
            base.release_title = release.title;
            base.release_artist = release_artist;
            base.group = group;
            base.date = date;
            base.status = status;
            base.medium_position = medium.position;
            base.medium_track_count = medium.track_count;
            base.medium_format = none_if_empty(medium.format);
            if (medium.tracks.empty()) {
                out.placements.push_back(std::move(base));
                continue;
            }
            for (const auto& track : medium.tracks) {
                RecordingPlacement p = base;
                p.track_position = track.position;
                p.track_title = none_if_empty(track.title);
                p.track_length = track.length;
                out.placements.push_back(std::move(p));
            }
        }
    }
    for (auto& rel : r.relations) {
        if (rel.target_type != "work" || rel.type != "performance" || !rel.work) continue;
        out.works.push_back(
            {std::move(rel.work->id), std::move(rel.work->title), std::move(rel.attributes)});
    }
    out.releases_complete = r.releases.size() < 25;
    return out;
}

std::expected<std::vector<CatalogueHit>, std::string> read_hits(std::string_view text) {
    auto answer = read_search_answer(text);
    if (!answer) return std::unexpected(unexpected(answer.error()));
    std::vector<CatalogueHit> hits;
    hits.reserve(answer->releases.size());
    for (auto& h : answer->releases) {
        CatalogueHit hit;
        hit.id = std::move(h.id);
        hit.title = std::move(h.title);
        hit.artist = artist_credit_text(h.artist_credit);
        hit.status = none_if_empty(h.status);
        hit.date = none_if_empty(h.date);
        hit.country = none_if_empty(h.country);
        hit.barcode = none_if_empty(h.barcode);
        hit.disambiguation = none_if_empty(h.disambiguation);
        hit.track_count = h.track_count;
        hit.score = h.score;
        for (const auto& m : h.media) hit.formats.push_back(none_if_empty(m.format));
        if (h.release_group) {
            hit.group_id = std::move(h.release_group->id);
            hit.primary_type = std::move(h.release_group->primary_type);
            hit.secondary_types = std::move(h.release_group->secondary_types);
        }
        for (const auto& li : h.label_info) {
            HitLabel label;
            if (li.label) label.label = none_if_empty(li.label->name);
            if (li.catalog_number && !li.catalog_number->empty() && *li.catalog_number != "[none]")
                label.catalog_number = li.catalog_number;
            hit.labels.push_back(std::move(label));
        }
        hits.push_back(std::move(hit));
    }
    return hits;
}

std::expected<std::vector<JGenre>, std::string> read_genres(std::string_view text) {
    auto answer = read_genres_answer(text);
    if (!answer) return std::unexpected(unexpected(answer.error()));
    std::vector<JGenre> genres = std::move(answer->genres);
    std::stable_sort(genres.begin(), genres.end(), [](const JGenre& a, const JGenre& b) {
        if (a.count != b.count) return a.count > b.count;
        return a.name < b.name;  // byte order
    });
    return genres;
}

}  // namespace vz::musicbrainz
