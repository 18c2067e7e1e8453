// The tag reader on arbitrary bytes, as the cataloguer reads a song: a
// TagLibReader opening a real file by its path (a memory file, seen through
// /proc/self/fd). Whatever the bytes, it returns; it finds what TagLib finds in
// the same bytes held in memory; and what it returns is text a tag file can
// hold. One input in 64 is also read at the end of a file that starts with
// 64 KiB of zeros, so that the reads past the reader's first block run too.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

// The tags read from the memory file holding zeros then bytes, checked
// against TagLib's reading of the same bytes from memory.
SongTags readBoth(TagReader& reader, const MemoryFile& file, long zeros, const std::uint8_t* data,
                  std::size_t size) {
    file.hold(zeros, data, size);
    SongTags tags = reader.read(file.path);
    const auto total = static_cast<std::int64_t>(zeros) + static_cast<std::int64_t>(size);
    FUZZ_CHECK(tags.size == total && tags.mtime > 0);
    TagLib::ByteVector bytes(static_cast<unsigned>(zeros), '\0');
    bytes.append(
        TagLib::ByteVector(reinterpret_cast<const char*>(data), static_cast<unsigned>(size)));
    TagLib::ByteVectorStream stream(bytes);
    SongTags inMemory = total > 0 ? readSongTags(stream) : SongTags{};
    inMemory.size = tags.size;
    inMemory.mtime = tags.mtime;
    FUZZ_CHECK(tags == inMemory);
    return tags;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const MemoryFile file;
    // A reader made as the cataloguer makes one for each of its threads.
    static const std::unique_ptr<TagReader> reader = TagLibReader().forAnotherThread();
    const SongTags tags = readBoth(*reader, file, 0, data, size);
    if (size % 64 == 0) readBoth(*reader, file, kZeros, data, size);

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
