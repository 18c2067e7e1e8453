/*
 * Pairs each song extension with its format in one table, from which the list of extensions is
 * built at compile time, so listing and lookup cannot disagree.
 */
#include "platform/songformats.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/bytes.h"

namespace melodex {

namespace {

// The .mp3 entry must stay first, since songExtensions cuts the MP3-only list by position. Entries
// must be lower case: the lookup lowers only its argument.
constexpr std::array<std::pair<std::string_view, SongFormat>, 13> kFormats{{
    {".mp3", SongFormat::Mpeg},
    {".flac", SongFormat::Flac},
    {".ogg", SongFormat::Ogg},
    {".oga", SongFormat::Ogg},
    {".opus", SongFormat::Opus},
    {".m4a", SongFormat::Mp4},
    {".wma", SongFormat::Asf},
    {".ape", SongFormat::Ape},
    {".wv", SongFormat::WavPack},
    {".mpc", SongFormat::Musepack},
    {".wav", SongFormat::Wav},
    {".aif", SongFormat::Aiff},
    {".aiff", SongFormat::Aiff},
}};

constexpr std::array<std::string_view, kFormats.size()> kExtensions = [] {
    std::array<std::string_view, kFormats.size()> out{};
    for (std::size_t i = 0; i < kFormats.size(); ++i)
        out[i] = kFormats[i].first;
    return out;
}();

} // namespace

// The span views static storage, so it stays valid after the call.
std::span<const std::string_view> songExtensions(SongFormats which) {
    return which == SongFormats::Mp3 ? std::span(kExtensions).first(1) : std::span(kExtensions);
}

std::optional<SongFormat> songFormatOf(std::string_view extension) {
    const auto it = std::find_if(kFormats.begin(), kFormats.end(), [extension](const auto& f) {
        // Sizes are compared first, so equal never reads past the shorter entry; ".aif" cannot
        // match ".aiff", and an empty extension matches nothing.
        return f.first.size() == extension.size() &&
               std::equal(extension.begin(), extension.end(), f.first.begin(),
                          [](char a, char b) { return lowerAsciiChar(a) == b; });
    });
    if (it == kFormats.end()) return std::nullopt;
    return it->second;
}

} // namespace melodex
