#include "vz-core/helpers.h"

#include "vz-core/utf8.h"

namespace vz::core {

std::string_view library_view_folder(LibraryView view) {
    switch (view) {
        case LibraryView::Listening:
            return "Listening";
        case LibraryView::Archive:
            return "Archive";
        case LibraryView::NeedsReview:
            return "Needs Review";
    }
    return "Needs Review";
}

std::optional<LibraryView> parse_shelf_name(std::string_view text) {
    if (equals_ascii_ignoring_case(text, "listening")) return LibraryView::Listening;
    if (equals_ascii_ignoring_case(text, "archive")) return LibraryView::Archive;
    if (equals_ascii_ignoring_case(text, "needs review")) return LibraryView::NeedsReview;
    return std::nullopt;
}

std::optional<ContentDigest> content_digest_from_row(std::string_view digest_algo,
                                                     std::span<const std::uint8_t> digest) {
    if (digest_algo != kContentDigestAlgo || digest.size() != 16) return std::nullopt;
    ContentDigest value = 0;
    for (std::uint8_t b : digest) value = (value << 8) | b;
    return value;
}

ContentDigestBytes content_digest_bytes(ContentDigest digest) {
    ContentDigestBytes bytes;
    for (std::size_t i = 16; i-- > 0;) {
        bytes[i] = static_cast<std::uint8_t>(digest & 0xFF);
        digest >>= 8;
    }
    return bytes;
}

std::optional<std::string> musicbrainz_id_unless_discogs(const std::optional<std::string>& id) {
    if (!id || id->starts_with("discogs")) return std::nullopt;
    return id;
}

}  // namespace vz::core
