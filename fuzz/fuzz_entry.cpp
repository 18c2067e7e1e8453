// Entries and names: splitting a listed line, the real path of an opened line,
// the extension test and the disc name of a path. Whatever the bytes, the parts
// put back together give the line, and a disc name the program accepts names a
// file directly inside the catalogue folder.
#include <cstring>
#include <optional>
#include <string>

#include "catalogue/catalogue.h"
#include "catalogue/entry.h"
#include "fuzzutil.h"
#include "platform/files.h"
#include "platform/pathtext.h"
#include "scan/scanner.h"

using namespace melodex;

namespace {

const std::string kDrive = "/media/cdrom/";
const std::string kHardDisk = "/home/moi/mp3/";
const std::string kFolder = "/opt/melodex/";

bool hasAny(std::string_view s, const char* set) {
    return s.find_first_of(set) != std::string_view::npos;
}

void checkEntry(std::string_view line) {
    const EntryParts e = splitEntry(line);
    FUZZ_CHECK(entryDisc(line) == e.disc);
    const std::size_t sep = line.find(":\\");
    // The relative path alone, as a disc is recognised by, is splitEntry's.
    const std::optional<std::string_view> relative = entryRelative(line);
    FUZZ_CHECK(relative.has_value() == (sep != std::string_view::npos));
    if (relative) FUZZ_CHECK(*relative == e.relative);
    // A path listed under a root gives what follows the root.
    const std::string_view root = line.substr(0, line.size() / 3);
    FUZZ_CHECK(listedRelative(line, root) == line.substr(root.size()));
    if (sep != std::string_view::npos) {
        FUZZ_CHECK(e.disc + ":\\" + e.relative == line);
        FUZZ_CHECK(entryPrefix(e.disc) + e.relative == line);
        FUZZ_CHECK(e.disc.find(":\\") == std::string::npos);
    } else {
        FUZZ_CHECK(e.disc.empty());
        FUZZ_CHECK(e.relative == line.substr(line.empty() ? 0 : 1));
    }
    FUZZ_CHECK(e.hardDisk ==
               (line.size() >= 10 && std::memcmp(line.data(), "Disque Dur", 10) == 0));

    const std::string real = entryRealPath(e, kDrive, kHardDisk);
    FUZZ_CHECK(real == (e.hardDisk ? kHardDisk : kDrive) + e.relative);
    const std::string mapped = mapPath(real);
    FUZZ_CHECK(mapped.size() == real.size());
    for (std::size_t i = 0; i < real.size(); ++i)
        FUZZ_CHECK(mapped[i] == (real[i] == '\\' ? '/' : real[i]));
}

void checkNames(std::string_view path) {
    // Extension: a suffix that is empty or a dot followed by no dot, "\", "/" or ":";
    // empty only when no dot follows the last "\", "/" or ":".
    const std::string_view ext = extensionOf(path);
    FUZZ_CHECK(path.substr(path.size() - ext.size()) == ext);
    const std::size_t lastSep = path.find_last_of("\\/:");
    const std::string_view last =
        lastSep == std::string_view::npos ? path : path.substr(lastSep + 1);
    if (ext.empty()) {
        FUZZ_CHECK(last.find('.') == std::string_view::npos);
    } else {
        FUZZ_CHECK(ext[0] == '.' && !hasAny(ext.substr(1), ".\\/:"));
    }

    // Disc name: the last name (after "\", "/" or ":") up to its last dot.
    const std::string name = NomBase(std::string(path));
    FUZZ_CHECK(!hasAny(name, "\\/:"));
    const std::size_t nameSep = path.find_last_of("\\/:");
    const std::string_view base =
        nameSep == std::string_view::npos ? path : path.substr(nameSep + 1);
    FUZZ_CHECK(base.substr(0, name.size()) == name);
    const std::string_view dropped = base.substr(name.size());
    FUZZ_CHECK(dropped.empty()
                   ? base.find('.') == std::string_view::npos
                   : dropped[0] == '.' && dropped.find('.', 1) == std::string_view::npos);

    // A catalogue's file name gives its disc name back.
    if (!hasAny(path, "\\/:")) FUZZ_CHECK(NomBase(FichierBase(kFolder, std::string(path))) == path);
}

void checkDiscName(std::string_view disc) {
    // What may be saved may be read; what may be read stays in the folder.
    if (discNameSavable(disc)) FUZZ_CHECK(discNameReadable(disc));
    if (!discNameReadable(disc)) return;
    const std::string mapped = mapPath(FichierBase(kFolder, std::string(disc)));
    FUZZ_CHECK(mapped.compare(0, kFolder.size(), kFolder) == 0);
    const std::string file = mapped.substr(kFolder.size());
    FUZZ_CHECK(file.find('/') == std::string::npos && file.find('\0') == std::string::npos);
    FUZZ_CHECK(file != "." && file != "..");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    checkEntry(input);
    checkNames(input);
    checkDiscName(input);
    return 0;
}
