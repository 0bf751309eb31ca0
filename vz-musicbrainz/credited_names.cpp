#include <algorithm>

#include "vz-json/json.h"
#include "vz-musicbrainz/catalogue.h"

namespace vz::musicbrainz {
namespace {

// An artist credit: "name" a text, "artist" an object with a text "name", and
// a "joinphrase" of any kind.
void take_credit(const json::JsonValue& object, std::vector<CreditedName>& out) {
    const json::JsonValue* name = object.find("name");
    const json::JsonValue* artist = object.find("artist");
    if (!name || !artist || !object.find("joinphrase")) return;
    if (!name->is_string() || !artist->is_object()) return;
    const json::JsonValue* artist_name = artist->find("name");
    if (!artist_name || !artist_name->is_string()) return;
    CreditedName pair{std::string(name->as_string()), std::string(artist_name->as_string())};
    if (pair.credited.empty() || pair.credited == pair.artist) return;
    if (std::find(out.begin(), out.end(), pair) != out.end()) return;
    out.push_back(std::move(pair));
}

void walk(const json::JsonValue& value, std::vector<CreditedName>& out) {
    if (value.is_array()) {
        for (const auto& item : value.as_array()) walk(item, out);
    } else if (value.is_object()) {
        take_credit(value, out);
        // Members are held in the byte order of their keys.
        for (const auto& member : value.as_object()) walk(member.value, out);
    }
}

}  // namespace

std::vector<CreditedName> read_credited_names(std::string_view text) {
    std::vector<CreditedName> out;
    auto value = json::parse_json_text(text);
    if (value) walk(*value, out);
    return out;
}

}  // namespace vz::musicbrainz
