#pragma once
// Deterministic test data for the benchmarks: a shelf of catalogues and a disc
// tree. The same seed always gives the same bytes.
#include <cstdint>
#include <string>

namespace melodex::bench {

// Writes `discs` catalogues of `perDisc` entries each into folder (created),
// named CDMP3_0001.dsk and on. Entries look like
// "CDMP3_0001:\Genre\Artist\Album\07 - Some Title.mp3" with 1 to 4 folders,
// about 5 % of names holding accented letters (in Windows-1252, or in UTF-8 in
// the last quarter of the catalogues), some ".MP3", the
// word "love" in about 5 % of lines and "Zanzibar" in one line out of 100,000.
// Returns the bytes written.
std::uint64_t makeShelf(const std::string& folder, int discs, int perDisc, std::uint64_t seed);

// Writes one catalogue of `entries` entries as folder/name.dsk, with its tag file.
std::uint64_t makeCatalogue(const std::string& folder, const std::string& name, int entries,
                            std::uint64_t seed);

// Makes a tree of `files` empty files under folder: about 20 % MP3 files
// (".mp3" and ".MP3"), the rest pictures, playlists and notes, up to 5 folders
// deep, with some names and folders starting with ".". Returns the number of
// MP3 files the scanner should find (dot-names excluded).
int makeTree(const std::string& folder, int files, std::uint64_t seed);

// Makes a disc tree of `files` small tagged MP3 files under folder: 500
// folders "Artist NNN/Album N", each file 8 MPEG frames (3.3 KB) with, in
// turn, an ID3v2.3 tag (Latin-1 text, some of it Windows-1252), an ID3v2.4 tag
// (UTF-8), an ID3v1 tag, or none. Returns the number of files made.
int makeTaggedTree(const std::string& folder, int files, std::uint64_t seed);

// Makes a disc tree of `files` tagged songs under folder, in 100 folders, in
// turn MP3, FLAC, Ogg Vorbis, Opus, M4A, WMA and WavPack: copies of one
// second of sound made by each format's real encoder, with the same tags.
// Returns the number of files made, 0 when an encoder failed.
int makeMixedTree(const std::string& folder, int files);

} // namespace melodex::bench
