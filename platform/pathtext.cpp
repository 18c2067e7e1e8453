/*
 * Cuts path text into folder, name, stem and extension and turns it into file-system form. The
 * folder and name cuts share one search for the last separator, and the extension, stem and
 * replacement build on the name cut, so a dot in a folder's name is not taken for an extension.
 * The views returned point into the caller's text, which must outlive them.
 */
#include "platform/pathtext.h"

#include <algorithm>

namespace melodex {

namespace {
// Where the last name starts.
std::size_t lastNameStart(std::string_view path) {
    // A plain loop: find_last_of would call memchr once per byte of the path.
    static_assert(kPathSeparators == "\\/:");
    // i stays one past the character looked at, so the unsigned count can stop at 0 and is already
    // the name's start: "D:\a.mp3" gives 3.
    for (std::size_t i = path.size(); i > 0; --i) {
        const char c = path[i - 1];
        if (c == '\\' || c == '/' || c == ':') return i;
    }
    return 0;
}
} // namespace

std::string mapPath(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::string folderPart(std::string_view path) {
    return std::string(path.substr(0, lastNameStart(path)));
}

std::string_view fileNamePart(std::string_view path) {
    return path.substr(lastNameStart(path));
}

std::string_view extensionOf(std::string_view path) {
    const std::string_view name = fileNamePart(path);
    const std::size_t dot = name.rfind('.');
    // The dot belongs to the extension: "a.b.mp3" gives ".mp3", and ".mp3" alone leaves an empty
    // stem.
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

std::string_view stemOf(std::string_view path) {
    const std::string_view name = fileNamePart(path);
    return name.substr(0, name.size() - extensionOf(name).size());
}

std::string replaceExtension(std::string_view path, std::string_view ext) {
    std::string out(path.substr(0, path.size() - extensionOf(path).size()));
    out.append(ext);
    return out;
}

FolderAndName splitMapped(std::string_view mapped) {
    const std::size_t slash = mapped.rfind('/');
    // "song" gives "." and "song"; "/song" gives "/" and "song".
    if (slash == std::string_view::npos) return {".", std::string(mapped)};
    return {std::string(mapped.substr(0, slash + 1)), std::string(mapped.substr(slash + 1))};
}

std::string inRootsForm(std::string_view root, std::string_view path) {
    std::string out(path);
    if (root.find('/') == std::string_view::npos || root.find('\\') != std::string_view::npos ||
        !path.starts_with(root))
        return out;
    std::replace(out.begin() + static_cast<std::ptrdiff_t>(root.size()), out.end(), '\\', '/');
    return out;
}

} // namespace melodex
