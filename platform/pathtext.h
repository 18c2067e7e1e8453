#pragma once
// The rules of path text. Folder texts, entries and settings keep the Windows
// form ("D:\Rock\song.mp3"); "\", "/" and ":" all end a name, and the file
// system is only given the Linux form ("/" between names), at the moment a file
// is touched (mapPath).
#include <cstddef>
#include <string>
#include <string_view>

namespace melodex {

// The characters that end a name in path text.
inline constexpr std::string_view kPathSeparators = "\\/:";

// The text as the file system takes it: every "\" becomes "/".
std::string mapPath(std::string_view text);

// Up to and including the last separator; empty when there is none.
std::string folderPart(std::string_view path);
// What follows the last separator (the whole text when there is none).
std::string_view fileNamePart(std::string_view path);

// The extension of the last name: from its last "." on, or empty when it has none.
std::string_view extensionOf(std::string_view path);
// The last name without its extension.
std::string_view stemOf(std::string_view path);
// path with the extension of its last name replaced by ext, or ext appended
// when it has none.
std::string replaceExtension(std::string_view path, std::string_view ext);

// A mapped path cut at its last "/": the folder to open ("." when there is no
// "/", the folder with its final "/" otherwise) and the name after it.
struct FolderAndName {
    std::string folder;
    std::string name;
};
FolderAndName splitMapped(std::string_view mapped);

// A path made of a root as typed and names joined with "\" (as the scanner
// makes them), written for a message in the root's one form: with "/" between
// its names when the root is written so ("/media/cd/Rock/Live"), else as it is
// ("D:\Rock\Live").
std::string inRootsForm(std::string_view root, std::string_view path);

} // namespace melodex
