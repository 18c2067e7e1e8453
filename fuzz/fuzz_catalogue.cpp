// The catalogue reader, as the window reads a catalogue, and the save: any
// bytes read by the reading rules, never a crash; entries saved and read back
// come back the same.
//
// Input: the low three bits of byte 0 give the length of a search query taken
// from the bytes after it, and its next two bits a fault for a save (none, a
// folder in the catalogue file's place, a file-size limit below the text's
// size); the query's bytes are also tried as a disc name, the next two bytes
// give the bounds of a read a piece at a time, and the whole input is the
// catalogue text.
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "catalogue/catalogue.h"
#include "catalogue/search.h"
#include "catalogue/stringlist.h"
#include "catalogue/textrules.h"
#include "fuzzutil.h"
#include "platform/bytes.h"
#include "platform/errors.h"
#include "platform/readfile.h"

using namespace melodex;
using Lines = std::vector<std::string>;

namespace {

enum class Fault { None, FolderInPlace, SizeLimit, Count };

// Whether f throws the program's Error.
template <typename F> bool throwsError(F f) {
    try {
        f();
    } catch (const Error&) {
        return true;
    }
    return false;
}

// Lowers the file-size limit for the life of the object.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        FUZZ_CHECK(::getrlimit(RLIMIT_FSIZE, &old_) == 0);
        rlimit lower = old_;
        lower.rlim_cur = bytes;
        FUZZ_CHECK(::setrlimit(RLIMIT_FSIZE, &lower) == 0);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &old_); }

  private:
    rlimit old_{};
};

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
    const std::uint8_t first = in.byte();
    const std::string query(in.take(first % 8));
    const auto fault = static_cast<Fault>((first >> 3) % static_cast<int>(Fault::Count));
    const std::string needle = lowerAscii(query);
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
    // Read a piece at a time, as recognition reads it: the same lines, one
    // longer than the bound cut to it; the query found as in the whole text.
    const std::size_t longest = 1 + in.byte() % 64, piece = 1 + in.byte() % 16;
    FileSource source;
    openCatalogue(folder, "read", source);
    std::vector<std::pair<std::string, bool>> pieces, whole;
    TextLines reader(source, longest, piece);
    std::string_view line;
    bool cut = false;
    while (reader.next(line, cut))
        pieces.emplace_back(line, cut);
    FUZZ_CHECK(!reader.failed());
    for (const std::string& l : expected)
        whole.emplace_back(l.substr(0, longest), l.size() > longest);
    FUZZ_CHECK(pieces == whole);
    openCatalogue(folder, "read", source);
    FUZZ_CHECK(textHolds(source, query, piece) == (text.find(query) != std::string_view::npos));

    // Round trip: lines hold no CR, LF or NUL, so they save and read back as they are.
    std::string saved;
    for (const std::string& l : expected)
        saved.append(l).append("\r\n");
    SauveBase(catalogueText(listOf(expected)), folder, "trip");
    FUZZ_CHECK(fuzz::readBytes(folder + "trip.dsk") == saved);
    ChargeBase(target, folder, "trip");
    FUZZ_CHECK(target.items() == expected);
    FUZZ_CHECK(fuzz::folderNames(folder) == "read.dsk,trip.dsk");

    // A save that fails leaves the catalogue as it was, and no file beside it.
    if (fault != Fault::None && !expected.empty()) {
        const std::string path = FichierBase(folder, "trip");
        if (fault == Fault::FolderInPlace) {
            FUZZ_CHECK(::unlink(path.c_str()) == 0 && ::mkdir(path.c_str(), 0755) == 0);
            FUZZ_CHECK(
                throwsError([&] { SauveBase(catalogueText(listOf(expected)), folder, "trip"); }));
            struct stat st;
            FUZZ_CHECK(::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
            FUZZ_CHECK(::rmdir(path.c_str()) == 0);
            fuzz::writeBytes(path, saved);
        } else {
            Lines more = expected;
            more.push_back("more");
            const FileSizeLimit limit(saved.size());
            FUZZ_CHECK(
                throwsError([&] { SauveBase(catalogueText(listOf(more)), folder, "trip"); }));
        }
        FUZZ_CHECK(fuzz::readBytes(path) == saved);
        FUZZ_CHECK(fuzz::folderNames(folder) == "read.dsk,trip.dsk");
    }

    // The query as a disc name, in a folder of its own: saved exactly when the
    // program accepts the name, then read back by it and named back by its file;
    // a name that may not be read, or a catalogue not there, is an error.
    const std::string names = folder + "names/";
    FUZZ_CHECK(::mkdir(names.c_str(), 0755) == 0);
    const bool savable = discNameSavable(query);
    if (discNameReadable(query)) FUZZ_CHECK(throwsError([&] { ChargeBase(target, names, query); }));
    FUZZ_CHECK(throwsError([&] { SauveBase(catalogueText(listOf(expected)), names, query); }) ==
               !savable);
    if (savable) {
        ChargeBase(target, names, query);
        FUZZ_CHECK(target.items() == expected);
        FUZZ_CHECK(NomBase(FichierBase(names, query)) == query);
        FUZZ_CHECK(::unlink(FichierBase(names, query).c_str()) == 0);
    } else if (!discNameReadable(query)) {
        FUZZ_CHECK(throwsError([&] { ChargeBase(target, names, query); }));
    }
    FUZZ_CHECK(fuzz::folderNames(names).empty() && ::rmdir(names.c_str()) == 0);
    return 0;
}
