#include "vz-musicbrainz/client.h"

namespace vz::musicbrainz {

std::string MusicBrainzCatalogue::service_label() const {
    return std::string(kServiceLabel);
}

std::uint32_t MusicBrainzCatalogue::fixed_value() const {
    return 2;
}

Fetched MusicBrainzCatalogue::fetch_answer(const CatalogueRequest& request) const {
    return musicbrainz_get(client_, musicbrainz_lookup_path(request));
}

std::expected<CatalogueRelease, std::string> MusicBrainzCatalogue::read_release(
    std::string_view text) const {
    return musicbrainz::read_release(text);
}

std::expected<CatalogueRecording, std::string> MusicBrainzCatalogue::read_recording(
    std::string_view text) const {
    return musicbrainz::read_recording(text);
}

std::expected<std::vector<CatalogueHit>, std::string> MusicBrainzCatalogue::read_hits(
    std::string_view text) const {
    return musicbrainz::read_hits(text);
}

std::expected<std::vector<JGenre>, std::string> MusicBrainzCatalogue::read_genres(
    std::string_view text) const {
    return musicbrainz::read_genres(text);
}

std::vector<CreditedName> MusicBrainzCatalogue::read_credited_names(std::string_view text) const {
    return musicbrainz::read_credited_names(text);
}

}  // namespace vz::musicbrainz
