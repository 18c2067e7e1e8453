// The tag reader on arbitrary bytes: TagLib on a memory stream, through the
// same code as the reader of real files. Whatever the bytes, it returns, and
// what it returns is text a tag file can hold.
#include <string>

#include <taglib/tbytevectorstream.h>

#include "catalogue/tagfile.h"
#include "fuzzutil.h"
#include "platform/taglibreader.h"
#include "tests/tagfiles.h"

using namespace melodex;
using melodex::test::readTagLines;
using melodex::test::tagFileOf;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TagLib::ByteVector bytes(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
    TagLib::ByteVectorStream stream(bytes);
    SongTags tags = readSongTags(stream);
    FUZZ_CHECK(tags.size == -1 && tags.mtime == 0); // the file facts are the caller's
    // Whatever TagLib found makes a tag file line that reads back, with its
    // text only cleaned of what a line cannot hold.
    tags.size = static_cast<std::int64_t>(size);
    const DskStamp stamp = catalogueStamp("CD1:\\x.mp3\r\n");
    const std::string text = tagFileOf(stamp, {{"CD1:\\x.mp3", tags}});
    const auto back = readTagLines(text);
    FUZZ_CHECK(back && back->size() == 1);
    const SongTags& t = (*back)[0].tags;
    FUZZ_CHECK(t.year == tags.year && t.track == tags.track && t.seconds == tags.seconds &&
               t.bitrate == tags.bitrate && t.size == tags.size);
    FUZZ_CHECK(tagFileOf(stamp, *back) == text);
    return 0;
}
