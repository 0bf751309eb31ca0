#include "printwell/fingerprint/compressor.h"
#include "vz-acoustid/client.h"

namespace vz::acoustid {

std::string AcoustidLookups::fingerprint_text(std::span<const std::uint32_t> raw) const {
    return printwell::encode_fingerprint(raw, 1);
}

std::expected<std::string, std::string> AcoustidLookups::lookup(std::string_view fingerprint,
                                                                std::uint32_t duration) const {
    return acoustid_lookup(client_, fingerprint, duration);
}

std::expected<std::vector<IdCandidate>, std::string> AcoustidLookups::read_answer(
    std::string_view text) const {
    return read_acoustid_answer(text);
}

std::uint32_t AcoustidLookups::identifier_version() const {
    return 1;
}

bool AcoustidLookups::is_key_refusal(std::string_view failure) const {
    return acoustid::is_key_refusal(failure);
}

}  // namespace vz::acoustid
