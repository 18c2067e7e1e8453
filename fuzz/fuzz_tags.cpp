// The tag reader on arbitrary bytes, as the cataloguer reads a song: a
// TagLibReader opening a real file by its path (a memory file, seen through
// /proc/self/fd), in the format the bytes' start names (the one a file's
// extension would), MPEG for any other. Whatever the bytes, it returns; it finds what TagLib finds
// in the same bytes held in memory; and what it returns is text a tag file can hold. One input in
// 64 is also read at the end of a file that starts with 64 KiB of zeros, so that the reads past the
// reader's first block run too.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include <taglib/tbytevectorstream.h>

#include "catalogue/tagfile.h"
#include "fuzzutil.h"
#include "platform/taglibreader.h"
#include "tests/tagfiles.h"

using namespace melodex;
using melodex::test::readTagLines;
using melodex::test::tagFileOf;

// The reader's traces of its allocations run through TagLib, built without
// frame pointers: past its first frame the fast unwinder reads stack bytes as
// return addresses, so nearly every trace is new, and the sanitizer keeps
// each one for good (18 million traces, 1.6 GB, in ten minutes). The first
// two frames (the allocation and its caller) are real and bounded in number.
extern "C" const char* __asan_default_options() {
    return "malloc_context_size=2";
}

namespace {

constexpr long kZeros = 64 << 10; // the reader's first block

// The format whose mark the bytes start with, as a song of that format is
// named by its extension; MPEG for any other start, as a ".mp3" is read.
SongFormat formatOf(const std::uint8_t* data, std::size_t size) {
    const auto starts = [&](std::size_t at, const char* mark) {
        const std::size_t n = std::strlen(mark);
        return size >= at + n && std::memcmp(data + at, mark, n) == 0;
    };
    if (starts(0, "fLaC")) return SongFormat::Flac;
    if (starts(0, "OggS")) return SongFormat::Ogg;
    if (starts(4, "ftyp")) return SongFormat::Mp4;
    if (starts(0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11")) return SongFormat::Asf;
    if (starts(0, "MAC ")) return SongFormat::Ape;
    if (starts(0, "wvpk")) return SongFormat::WavPack;
    if (starts(0, "MPCK") || starts(0, "MP+")) return SongFormat::Musepack;
    if (starts(0, "RIFF")) return SongFormat::Wav;
    if (starts(0, "FORM")) return SongFormat::Aiff;
    return SongFormat::Mpeg;
}

// One memory file for the whole run, rewritten for each input.
struct MemoryFile {
    int fd = -1;
    std::string path;
    MemoryFile() {
        fd = ::memfd_create("fuzz_tags", MFD_CLOEXEC);
        if (fd < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    // The file holds `zeros` zero bytes, then bytes.
    void hold(long zeros, const std::uint8_t* bytes, std::size_t size) const {
        FUZZ_CHECK(::ftruncate(fd, 0) == 0 && ::ftruncate(fd, zeros) == 0);
        for (std::size_t done = 0; done < size;) {
            const ssize_t n =
                ::pwrite(fd, bytes + done, size - done, static_cast<off_t>(zeros + done));
            if (n < 0 && errno == EINTR) continue;
            FUZZ_CHECK(n > 0);
            done += static_cast<std::size_t>(n);
        }
    }
};

// Bytes in memory as a file holds them. TagLib's ByteVectorStream reads a
// position past 4 GiB as that position cut to 32 bits (its vector's index),
// so such a read gives bytes from the start; a file gives none there.
class MemoryStream final : public TagLib::ByteVectorStream {
  public:
    using TagLib::ByteVectorStream::ByteVectorStream;
    TagLib::ByteVector readBlock(unsigned long length) override {
        if (tell() < 0 || tell() >= this->length()) return {};
        return TagLib::ByteVectorStream::readBlock(length);
    }
};

// The tags read from the memory file holding zeros then bytes, checked
// against TagLib's reading of the same bytes from memory.
SongTags readBoth(TagLibReader& reader, const MemoryFile& file, long zeros,
                  const std::uint8_t* data, std::size_t size, SongFormat format) {
    file.hold(zeros, data, size);
    SongTags tags = reader.read(file.path, format);
    const auto total = static_cast<std::int64_t>(zeros) + static_cast<std::int64_t>(size);
    FUZZ_CHECK(tags.size == total && tags.mtime > 0);
    TagLib::ByteVector bytes(static_cast<unsigned>(zeros), '\0');
    bytes.append(
        TagLib::ByteVector(reinterpret_cast<const char*>(data), static_cast<unsigned>(size)));
    MemoryStream stream(bytes);
    SongTags inMemory = total > 0 ? readSongTags(stream, format) : SongTags{};
    inMemory.size = tags.size;
    inMemory.mtime = tags.mtime;
    FUZZ_CHECK(tags == inMemory);
    return tags;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const MemoryFile file;
    // A reader made as the cataloguer makes one for each of its threads.
    static TagLibReader& reader = []() -> TagLibReader& {
        static const std::unique_ptr<TagReader> made = TagLibReader().forAnotherThread();
        return dynamic_cast<TagLibReader&>(*made);
    }();
    const SongFormat format = formatOf(data, size);
    const SongTags tags = readBoth(reader, file, 0, data, size, format);
    if (size % 64 == 0) readBoth(reader, file, kZeros, data, size, format);

    // Whatever TagLib found makes a tag file line that reads back, with its
    // text only cleaned of what a line cannot hold.
    const DskStamp stamp = catalogueStamp("CD1:\\x.mp3\r\n");
    const std::string text = tagFileOf(stamp, {{"CD1:\\x.mp3", tags}});
    const auto back = readTagLines(text);
    FUZZ_CHECK(back && back->size() == 1);
    const SongTags& t = (*back)[0].tags;
    FUZZ_CHECK(t.year == tags.year && t.track == tags.track && t.seconds == tags.seconds &&
               t.bitrate == tags.bitrate && t.size == tags.size && t.mtime == tags.mtime);
    FUZZ_CHECK(tagFileOf(stamp, *back) == text);
    return 0;
}
