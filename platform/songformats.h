#pragma once
// The audio formats whose songs Melodex catalogues, and the file extensions
// that name them.
#include <optional>
#include <span>
#include <string_view>

namespace melodex {

// Ogg holds Vorbis, Opus, Speex or FLAC: which one is read from the stream.
enum class SongFormat { Mpeg, Flac, Ogg, Opus, Mp4, Asf, Ape, WavPack, Musepack, Wav, Aiff };

// What "Ajouter" and "MAJ" list: the MP3s alone, or every format.
enum class SongFormats { Mp3, All };

// The extensions, dot included and lower case, of the songs of `which`: ".mp3" first.
std::span<const std::string_view> songExtensions(SongFormats which);

// The format an extension (dot included, any letter case) names; none for
// any other.
std::optional<SongFormat> songFormatOf(std::string_view extension);

} // namespace melodex
