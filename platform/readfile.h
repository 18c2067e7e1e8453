#pragma once
// The whole-file read of a file-system path, below both the drive letters
// (which read the mount table and the settings with it) and the files of path
// text (which map the path first).
#include <string>

namespace melodex {

enum class ReadStatus { Ok, OpenFailed, ReadFailed };

// Reads the whole file at the file-system path into out, reusing out's
// storage: one read of its reported length and one that finds the end there,
// or, when the file holds more than it reports (the files of /proc and /sys
// report 0), reads on to its end. Only regular files are read: a folder, pipe
// or device gives OpenFailed without waiting. out is left as it was when the
// file cannot be opened, and emptied when a read fails.
ReadStatus readFileAt(const std::string& systemPath, std::string& out);

} // namespace melodex
