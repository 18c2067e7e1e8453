#pragma once
// The whole-file read of a file-system path, below both the drive letters
// (which read the mount table and the settings with it) and the files of path
// text (which map the path first).
#include <cstddef>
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

// Bytes read a piece at a time, so that a reader's memory does not grow with
// the file: a file, or a test's stand-in.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Up to `most` bytes into `to`: how many were read, 0 at the end, -1 when
    // the read failed.
    virtual std::ptrdiff_t read(char* to, std::size_t most) = 0;
};

// A regular file at a file-system path, opened as readFileAt opens it.
class FileSource final : public ByteSource {
  public:
    FileSource() = default;
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    // Closes what was open first. OpenFailed as readFileAt gives it,
    // ReadFailed when the opened file cannot be looked at.
    ReadStatus open(const std::string& systemPath);
    std::ptrdiff_t read(char* to, std::size_t most) override;
    // The open file's descriptor, -1 when none is.
    int descriptor() const { return fd_; }

  private:
    int fd_ = -1;
};

} // namespace melodex
