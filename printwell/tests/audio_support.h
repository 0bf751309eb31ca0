#pragma once
// Test audio: speech from espeak-ng and music-like signals from sox, made in a
// temporary folder and read back as raw signed 16-bit little-endian samples.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vz::printwell::testing {

// A fresh folder under the system's temporary folder, removed when the process ends.
const std::filesystem::path& scratch_dir();

// Runs a shell command line; throws std::runtime_error with the line when it fails.
void run_command(const std::string& line);

// The whole output of a command line; throws when it fails.
std::string command_output(const std::string& line);

// Raw s16le samples of a file.
std::vector<std::int16_t> read_raw(const std::filesystem::path& path);

// PaddedSpeech: the speech after 2.5 s of digital silence.
enum class Signal { Speech, Chords, Sweep, PaddedSpeech };

// A WAV file of the signal at this rate and channel count (cached by its name).
std::filesystem::path make_wav(Signal signal, std::uint32_t rate, std::uint16_t channels);

// The interleaved samples of that WAV file.
std::vector<std::int16_t> make_samples(Signal signal, std::uint32_t rate, std::uint16_t channels);

const char* signal_name(Signal signal);

// Share of differing bits between two equally long lists of sub-fingerprints.
double bit_error_rate(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b);

// Chromaprint's raw fingerprint of interleaved samples (libchromaprint, its own resampler).
std::vector<std::uint32_t> chromaprint_raw(int algorithm, std::uint32_t rate,
                                           std::uint16_t channels,
                                           const std::vector<std::int16_t>& samples);

// Chromaprint's text form of a raw list.
std::string chromaprint_encode(const std::vector<std::uint32_t>& values, int algorithm);

// Ours, fed in one piece.
std::vector<std::uint32_t> our_raw(int algorithm, std::uint32_t rate, std::uint16_t channels,
                                   const std::vector<std::int16_t>& samples);

}  // namespace vz::printwell::testing
