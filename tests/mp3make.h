#pragma once
// Small MP3 files for the tests and the benchmarks: MPEG-1 Layer III frames
// (silent, 128 kbit/s, 44.1 kHz) and ID3 tags built byte by byte, so that a
// test says exactly which bytes a tag holds.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace melodex::test {

// count frames of 417 bytes, each 26.12 ms of sound.
inline std::string mpegFrames(int count) {
    std::string frame(417, '\0');
    frame[0] = '\xFF';
    frame[1] = '\xFB'; // MPEG-1, Layer III, no CRC
    frame[2] = '\x90'; // 128 kbit/s, 44.1 kHz, no padding
    frame[3] = '\xC4'; // mono
    std::string out;
    out.reserve(frame.size() * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        out += frame;
    return out;
}

// An ID3v1.1 tag: fields as raw bytes (cut or NUL-padded to their width).
inline std::string id3v1Tag(std::string_view title, std::string_view artist, std::string_view album,
                            std::string_view year, unsigned char track, unsigned char genre) {
    std::string tag = "TAG";
    const auto field = [&tag](std::string_view s, std::size_t width) {
        std::string f(s.substr(0, width));
        f.resize(width, '\0');
        tag += f;
    };
    field(title, 30);
    field(artist, 30);
    field(album, 30);
    field(year, 4);
    field("", 28);
    tag.push_back('\0');
    tag.push_back(static_cast<char>(track));
    tag.push_back(static_cast<char>(genre));
    return tag;
}

inline std::string syncsafe(std::uint32_t n) {
    return {static_cast<char>((n >> 21) & 0x7F), static_cast<char>((n >> 14) & 0x7F),
            static_cast<char>((n >> 7) & 0x7F), static_cast<char>(n & 0x7F)};
}

// A text frame: id, encoding byte (0 Latin-1, 1 UTF-16 with BOM, 3 UTF-8),
// text bytes as given; version 3 or 4 decides how its size is written.
inline std::string id3v2Frame(int version, std::string_view id, char encoding,
                              std::string_view text) {
    const auto size = static_cast<std::uint32_t>(text.size() + 1);
    std::string f(id);
    if (version == 4)
        f += syncsafe(size);
    else
        f += std::string{static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                         static_cast<char>(size >> 8), static_cast<char>(size)};
    f += std::string("\0\0", 2);
    f.push_back(encoding);
    f += text;
    return f;
}

// An ID3v2.3 or v2.4 tag holding frames, with the size field given or, when
// declaredSize is 0, the true one.
inline std::string id3v2Tag(int version, const std::string& frames,
                            std::uint32_t declaredSize = 0) {
    std::string tag = "ID3";
    tag.push_back(static_cast<char>(version));
    tag += std::string("\0\0", 2);
    tag += syncsafe(declaredSize ? declaredSize : static_cast<std::uint32_t>(frames.size()));
    return tag + frames;
}

// "Caf\u00e9" as UTF-16 with a little-endian BOM, for encoding 1.
inline std::string utf16le(std::initializer_list<char16_t> text) {
    std::string out = "\xFF\xFE";
    for (const char16_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

} // namespace melodex::test
