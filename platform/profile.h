#pragma once
// INI profile strings: a value under a section and a key of a text file.
#include <string>

namespace melodex {

// The key's value, or def when the file, the section or the key is missing.
// Section and key names compare without regard to ASCII case; blanks around
// keys and values are ignored; an empty value stays empty; at most 2047 bytes
// (fewer when the cut would split a character of a UTF-8 value).
std::string readProfileString(const std::string& file, const std::string& section,
                              const std::string& key, const std::string& def);

// True when the file holds the key in the section (whatever its value).
bool profileHasKey(const std::string& file, const std::string& section, const std::string& key);

// Stores value: creates the file and the section when missing, replaces the key
// or adds it, and keeps every other line as it was. The file is replaced only
// once the new text is complete. Throws profileWriteError(file) on failure,
// diskFullError(file) when the file system has no room left for it.
void writeProfileString(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& value);

} // namespace melodex
