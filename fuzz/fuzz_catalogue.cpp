// The catalogue reader and the save: any bytes read by the reading rules, never
// a crash; entries saved and read back come back the same.
//
// Input: byte 0 gives the length of a search query taken from the bytes after
// it; the whole input is also the catalogue text.
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/stringlist.h"
#include "catalogue/textrules.h"
#include "fuzzutil.h"
#include "platform/bytes.h"
#include "platform/errors.h"

using namespace melodex;
using Lines = std::vector<std::string>;

namespace {

// The reading rules, one byte at a time.
Lines referenceLines(std::string_view data) {
    Lines lines;
    std::string line;
    bool open = false; // bytes since the last break make a line
    for (std::size_t i = 0; i < data.size(); ++i) {
        const char c = data[i];
        if (c == '\0') break;
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            open = false;
            if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ++i;
        } else {
            line += c;
            open = true;
        }
    }
    if (open) lines.push_back(line);
    return lines;
}

StringList listOf(const Lines& lines) {
    StringList l;
    for (const std::string& s : lines)
        l.add(s);
    return l;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const Lines expected = referenceLines(input);
    const std::string_view text = cutAtNul(input);

    Lines got;
    forEachLine(text, [&got](std::string_view l) { got.emplace_back(l); });
    FUZZ_CHECK(got == expected);
    FUZZ_CHECK(countLines(text) == expected.size());

    // Search: the lines holding the lowered query, in file order.
    fuzz::Input in(data, size);
    const std::string needle = lowerAscii(in.take(in.byte() % 8));
    Lines found, wanted;
    forEachMatchingLine(text, needle, [&found](std::string_view l) { found.emplace_back(l); });
    for (const std::string& l : expected)
        if (substringPos(lowerAscii(l), needle) > 0) wanted.push_back(l);
    FUZZ_CHECK(found == wanted);
    // With a second form of the query: the lines holding either, each once.
    const std::string other = lowerAscii(in.take(in.byte() % 8));
    found.clear();
    wanted.clear();
    forEachMatchingLine(text, needle, other,
                        [&found](std::string_view l) { found.emplace_back(l); });
    for (const std::string& l : expected)
        if (substringPos(lowerAscii(l), needle) > 0 || substringPos(lowerAscii(l), other) > 0)
            wanted.push_back(l);
    FUZZ_CHECK(found == wanted);

    // The same bytes as a catalogue file.
    const std::string& folder = fuzz::scratchFolder();
    fuzz::writeBytes(folder + "read.dsk", input);
    FUZZ_CHECK(readCatalogueText(folder, "read") == text);
    StringList target;
    target.add("kept");
    ChargeBase(target, folder, "read");
    FUZZ_CHECK(target.items() == expected);

    // Round trip: lines hold no CR, LF or NUL, so they save and read back as they are.
    std::string saved;
    for (const std::string& l : expected)
        saved.append(l).append("\r\n");
    SauveBase(listOf(expected), folder, "trip");
    FUZZ_CHECK(fuzz::readBytes(folder + "trip.dsk") == saved);
    ChargeBase(target, folder, "trip");
    FUZZ_CHECK(target.items() == expected);
    FUZZ_CHECK(fuzz::folderNames(folder) == "read.dsk,trip.dsk");
    return 0;
}
