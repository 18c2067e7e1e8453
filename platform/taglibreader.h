#pragma once
// The tag reader on TagLib: MPEG files, their ID3v2, APE and ID3v1 tags and
// their audio properties.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/songtags.h"

namespace TagLib {
class ByteVector;
class IOStream;
} // namespace TagLib

namespace melodex {

class TagLibReader final : public TagReader {
  public:
    TagLibReader();
    ~TagLibReader() override;
    // Only regular files are read (a pipe or device is never waited for), opened
    // read-only; the size and time come from the open file.
    SongTags read(const std::string& path) override;
    // TagLib's shared state is only read once set up, and each reader has
    // its own buffer.
    std::unique_ptr<TagReader> forAnotherThread() override;

  private:
    // The first bytes of the file being read, in a buffer kept from file to file.
    std::unique_ptr<TagLib::ByteVector> head_;
};

// The tags, duration and bitrate of the MPEG file that stream holds (size
// and mtime left as they are): what TagLibReader reads once the file is open, and
// what the fuzz target gives arbitrary bytes. Text that ID3v1 holds, and
// ID3v2 frames declared Latin-1, are read as Windows-1252. Duration and
// bitrate come from the first frame (its VBR header, else its bitrate over
// the audio's length). Past the ID3v2 tag
// at the stream's start (whatever size it claims), at most kTagScanBudget
// bytes are read, so a huge file without frames (a sparse file, garbage)
// costs no more than a small one.
SongTags readSongTags(TagLib::IOStream& stream);
inline constexpr std::int64_t kTagScanBudget = 128 << 10;

} // namespace melodex
