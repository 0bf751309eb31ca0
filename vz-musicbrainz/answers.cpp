#include "vz-musicbrainz/answers.h"

#include "vz-json/record.h"

namespace vz::musicbrainz {

using json::field;
using json::record;

// Every field follows its key's "when absent" rule: a plain member is required,
// an optional one is none when absent or null (an array form must still give
// it), and .defaulted() gives the empty list, 0 or the empty text, in both
// forms.

auto Credit::json_record() {
    return record<Credit>("Credit", field("name", &Credit::name),
                          field("joinphrase", &Credit::joinphrase).defaulted());
}

auto JHitGroup::json_record() {
    return record<JHitGroup>("JHitGroup", field("id", &JHitGroup::id),
                             field("primary-type", &JHitGroup::primary_type),
                             field("secondary-types", &JHitGroup::secondary_types).defaulted());
}

auto JHitMedium::json_record() {
    return record<JHitMedium>("JHitMedium", field("format", &JHitMedium::format));
}

auto JLabel::json_record() {
    return record<JLabel>("JLabel", field("name", &JLabel::name));
}

auto JLabelInfo::json_record() {
    return record<JLabelInfo>("JLabelInfo", field("catalog-number", &JLabelInfo::catalog_number),
                              field("label", &JLabelInfo::label));
}

auto JHit::json_record() {
    return record<JHit>(
        "JHit", field("id", &JHit::id), field("title", &JHit::title),
        field("artist-credit", &JHit::artist_credit).defaulted(), field("status", &JHit::status),
        field("date", &JHit::date), field("track-count", &JHit::track_count).defaulted(),
        field("media", &JHit::media).defaulted(), field("release-group", &JHit::release_group),
        field("score", &JHit::score).defaulted(), field("country", &JHit::country),
        field("barcode", &JHit::barcode), field("disambiguation", &JHit::disambiguation),
        field("label-info", &JHit::label_info).defaulted());
}

auto JSearch::json_record() {
    return record<JSearch>("JSearch", field("releases", &JSearch::releases));
}

auto JCoverArt::json_record() {
    return record<JCoverArt>("JCoverArt", field("count", &JCoverArt::count).defaulted());
}

auto JGroup::json_record() {
    return record<JGroup>("JGroup", field("id", &JGroup::id),
                          field("title", &JGroup::title).defaulted(),
                          field("primary-type", &JGroup::primary_type),
                          field("secondary-types", &JGroup::secondary_types).defaulted(),
                          field("first-release-date", &JGroup::first_release_date));
}

auto JRecordingRef::json_record() {
    return record<JRecordingRef>("JRecordingRef", field("id", &JRecordingRef::id));
}

auto JTrack::json_record() {
    return record<JTrack>("JTrack", field("id", &JTrack::id), field("position", &JTrack::position),
                          field("number", &JTrack::number).defaulted(),
                          field("title", &JTrack::title).defaulted(),
                          field("length", &JTrack::length), field("recording", &JTrack::recording),
                          field("artist-credit", &JTrack::artist_credit).defaulted());
}

auto JMedium::json_record() {
    return record<JMedium>(
        "JMedium", field("position", &JMedium::position), field("format", &JMedium::format),
        field("title", &JMedium::title).defaulted(), field("track-count", &JMedium::track_count),
        field("tracks", &JMedium::tracks).defaulted());
}

auto JRelease::json_record() {
    return record<JRelease>(
        "JRelease", field("id", &JRelease::id), field("title", &JRelease::title),
        field("artist-credit", &JRelease::artist_credit).defaulted(),
        field("date", &JRelease::date), field("country", &JRelease::country),
        field("status", &JRelease::status), field("release-group", &JRelease::release_group),
        field("media", &JRelease::media).defaulted(),
        field("cover-art-archive", &JRelease::cover_art_archive).defaulted());
}

auto JWork::json_record() {
    return record<JWork>("JWork", field("id", &JWork::id),
                         field("title", &JWork::title).defaulted());
}

auto JRelation::json_record() {
    return record<JRelation>("JRelation", field("type", &JRelation::type).defaulted(),
                             field("target-type", &JRelation::target_type).defaulted(),
                             field("attributes", &JRelation::attributes).defaulted(),
                             field("work", &JRelation::work));
}

auto JRecording::json_record() {
    return record<JRecording>("JRecording", field("id", &JRecording::id),
                              field("title", &JRecording::title),
                              field("length", &JRecording::length),
                              field("disambiguation", &JRecording::disambiguation).defaulted(),
                              field("artist-credit", &JRecording::artist_credit).defaulted(),
                              field("releases", &JRecording::releases).defaulted(),
                              field("relations", &JRecording::relations).defaulted());
}

auto JGenre::json_record() {
    return record<JGenre>("JGenre", field("name", &JGenre::name),
                          field("count", &JGenre::count).defaulted());
}

auto JGenres::json_record() {
    return record<JGenres>("JGenres", field("genres", &JGenres::genres).defaulted());
}

namespace {

template <class T>
std::expected<T, std::string> read_answer(std::string_view body) {
    auto read = json::read_json_text<T>(body);
    if (!read) return std::unexpected(read.error().display());
    return std::move(*read);
}

}  // namespace

std::expected<JSearch, std::string> read_search_answer(std::string_view body) {
    return read_answer<JSearch>(body);
}

std::expected<JRelease, std::string> read_release_answer(std::string_view body) {
    return read_answer<JRelease>(body);
}

std::expected<JRecording, std::string> read_recording_answer(std::string_view body) {
    return read_answer<JRecording>(body);
}

std::expected<JGenres, std::string> read_genres_answer(std::string_view body) {
    return read_answer<JGenres>(body);
}

}  // namespace vz::musicbrainz
