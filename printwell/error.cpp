#include "printwell/error.h"

#include <fmt/core.h>

namespace vz::printwell {

std::string FingerprintError::text() const {
    switch (kind) {
        case Kind::InvalidSampleRate:
            return fmt::format(kInvalidSampleRateText, number);
        case Kind::InvalidChannelCount:
            return fmt::format(kInvalidChannelCountText, number);
        case Kind::UnknownAlgorithm:
            return fmt::format(kUnknownAlgorithmText, number);
        case Kind::ResamplingUnavailable:
            return kResamplingUnavailableText;
        case Kind::InvalidFingerprint:
            return kInvalidFingerprintText;
        case Kind::NotStarted:
            return kNotStartedText;
        case Kind::Resampling:
            return fmt::format(kResamplingText, message);
    }
    return {};
}

}  // namespace vz::printwell
