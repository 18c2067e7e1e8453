#pragma once
// Songs made by real encoders, for the tests: a WAV tone, and the programs
// that turn it into each format (Debian's flac, vorbis-tools, opus-tools,
// wavpack and ffmpeg, installed by scripts/deps.sh).
#include <cstdint>
#include <string>
#include <vector>

namespace melodex::test {

// A 16-bit WAV file of a 440 Hz tone (a fifth above it on the second
// channel); noisy, with noise from the second second on, so that a VBR
// encoder changes its bitrate along the way.
std::string waveFile(std::uint32_t rate = 44100, std::uint16_t channels = 1, double duration = 2.0,
                     bool noisy = false);

// Runs a program with argv as given (no shell: the bytes reach it as they
// are), its output written to output; its exit status, 127 when it is not there.
int run(const std::vector<std::string>& argv, const std::string& output = "/dev/null");

struct SongFields {
    std::string artist, title, album, genre, year, track;
};

// The extensions encodeSong makes, dot included: one for each encoder and
// codec (".oga" is FLAC in Ogg).
const std::vector<std::string>& encodedExtensions();

// Encodes the WAV file at wav into out, in the format out's extension names
// (one of encodedExtensions, or ".mp3" through lame), with the fields as tags;
// the encoder's exit status.
int encodeSong(const std::string& wav, const std::string& out, const SongFields& fields);

} // namespace melodex::test
