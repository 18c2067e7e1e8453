#pragma once
// The tag reader on TagLib: MPEG files, their ID3v2, APE and ID3v1 tags and
// their audio properties, and the songs of every other format in SongFormat.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/songformats.h"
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
    // read-only; the size and time come from the open file. Throws
    // std::bad_alloc when memory runs out. The format is the one path's
    // extension names (songFormatOf), MPEG for any other.
    SongTags read(const std::string& path) override;
    // The same in the format given, whatever the path's name (the fuzz target
    // names its memory file by no extension).
    SongTags read(const std::string& path, SongFormat format);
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
// bitrate are TagLib's: from the first frame's VBR header, else from its
// bitrate over the frames up to the last. Of an ID3v2 tag at the stream's start only the text
// frames are read, kTagRegionLimit of them at most, and TagLib is given them
// alone: pictures and other frames are passed over, compressed ones too.
// Past that tag at most kTagScanBudget bytes are read, so a huge file
// without frames (a sparse file, garbage) or with a tag that claims gigabytes
// costs no more than a small one. Throws std::bad_alloc when memory runs out;
// any other failure gives what could be read, or nothing.
SongTags readSongTags(TagLib::IOStream& stream);
// The same for a song of any format: MPEG as above; the others through
// TagLib's reader of that format (Ogg's codec by its first packet), which is
// given no single read over kTagRegionLimit and kFormatReadBudget bytes at most
// in all, with the last 64 KiB of the stream apart (where an Ogg song's length
// is). Of a FLAC stream TagLib sees the STREAMINFO block and the first Vorbis
// comment alone: pictures and the other blocks are passed over by their sizes.
SongTags readSongTags(TagLib::IOStream& stream, SongFormat format);
inline constexpr std::int64_t kTagScanBudget = 128 << 10;
// 1 MiB: the text frames of any tag are a few kilobytes, an unsynchronised
// v2.3 tag is decoded up to it (ordinary ones fit, cover picture and all),
// and four readers at work hold a few MiB at most.
inline constexpr long kTagRegionLimit = 1 << 20;
// What any other format's tags and properties need, a tag region and a scan
// of the rest, as for MPEG.
inline constexpr std::int64_t kFormatReadBudget = kTagRegionLimit + kTagScanBudget;

} // namespace melodex
