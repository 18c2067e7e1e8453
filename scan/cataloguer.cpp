#include "scan/cataloguer.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "catalogue/catalogue.h"
#include "catalogue/stringlist.h"
#include "catalogue/tagfile.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/pathtext.h"
#include "scan/scanner.h"

namespace melodex {

namespace {

// The file-system folder that the listing of root reads, as Listing::start
// finds it (the first root of a drive that holds the folder), so that each
// file is reached without looking the drive up again.
std::string mappedRoot(const std::string& root) {
    const std::vector<std::string> paths = systemPaths(root + "*.*");
    for (const std::string& p : paths) {
        const std::string folder = splitMapped(p).folder;
        struct stat st;
        if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return p.substr(0, p.size() - 3);
    }
    return paths.empty() ? std::string() : paths.front().substr(0, paths.front().size() - 3);
}

// The tags a tag file holds, by entry. Any whole tag file will do, even one
// whose stamp no longer matches the catalogue (a save cut short, a catalogue
// replaced): each line names its file's size and time, and the tags are only
// taken again for a file that still has both.
std::unordered_map<std::string, SongTags> tagsByEntry(std::string_view text) {
    std::unordered_map<std::string, SongTags> tags;
    if (std::optional<std::vector<TagLine>> lines = parseTagFile(text, std::nullopt)) {
        tags.reserve(lines->size());
        for (TagLine& l : *lines)
            tags.emplace(std::move(l.entry), std::move(l.tags));
    }
    return tags;
}

} // namespace

CatalogueOutcome catalogueDisc(const std::string& root, const std::string& disc,
                               const std::string& cheminBases, TagReader& reader,
                               Progress& progress) {
    StringList list;
    ListeFichiers(list, root, ".mp3", true);
    if (progress.cancelled()) return CatalogueOutcome::Cancelled;

    const std::string prefix = disc + ":\\";
    const std::string real = mappedRoot(root);
    const std::string tagPath = tagFilePath(cheminBases, disc);
    std::string oldTags;
    const bool hadTags = discNameSavable(disc) && readWholeFile(tagPath, oldTags) == ReadStatus::Ok;
    const std::unordered_map<std::string, SongTags> before =
        hadTags ? tagsByEntry(oldTags) : std::unordered_map<std::string, SongTags>();
    const std::size_t total = static_cast<std::size_t>(list.count());
    std::vector<TagLine> lines(total);
    std::string path;
    for (std::size_t i = 0; i < total; ++i) {
        if (progress.cancelled()) return CatalogueOutcome::Cancelled;
        const std::string& listed = list.get(static_cast<int>(i));
        const std::string_view rel =
            std::string_view(listed).substr(std::min(root.size(), listed.size()));
        TagLine& line = lines[i];
        line.entry = prefix;
        line.entry.append(rel);
        path = real;
        path.append(mapPath(rel));
        const auto known = before.find(line.entry);
        struct stat st;
        if (known != before.end() && known->second.size >= 0 && ::stat(path.c_str(), &st) == 0 &&
            S_ISREG(st.st_mode) && known->second.size == st.st_size &&
            known->second.mtime == st.st_mtim.tv_sec)
            line.tags = known->second;
        else
            line.tags = reader.read(path);
        progress.reading(i + 1, total);
    }
    if (progress.cancelled()) return CatalogueOutcome::Cancelled;
    for (std::size_t i = 0; i < total; ++i)
        list.put(static_cast<int>(i), lines[i].entry);

    // The order of the saves keeps the tag file from ever lying about the
    // catalogue, whenever the program is killed:
    //  1. the tag file, with a pending stamp (size -1) that matches no
    //     catalogue: from here on the old catalogue has no tags shown, never
    //     the new disc's;
    //  2. the catalogue: its stamp is taken from the file written;
    //  3. the tag file again, with that stamp: the tags show from here on.
    // Killed before 1: the old pair. Between 1 and 3: a catalogue (old or
    // new) whose tag file is ignored; the next cataloguing still reuses its
    // lines, which each name their file's size and time. When the catalogue
    // cannot be saved, the old tag file is put back (or the new one removed),
    // so a failed save changes nothing. Each save replaces
    // its file only once complete, so a kill in a save leaves the file before
    // it. A catalogue rewritten later by anyone else no longer has the
    // stamp, and its tag file is ignored too.
    const std::string body = tagFileBodyText(lines);
    const bool tagsWritten =
        discNameSavable(disc) &&
        replaceFileContents(tagPath, tagFileHeader(kPendingStamp, total) + body) == WriteStatus::Ok;
    FileStamp saved;
    try {
        SauveBase(list, cheminBases, disc, &saved);
    } catch (...) {
        // The catalogue is as it was: so is its tag file, when it can be.
        if (tagsWritten) {
            if (hadTags)
                (void)replaceFileContents(tagPath, oldTags);
            else
                (void)::unlink(mapPath(tagPath).c_str());
        }
        throw;
    }
    // A failed tag file is no reason to refuse the catalogue the user asked
    // for: without its stamp, any tag file left there stays ignored.
    if (tagsWritten && saved.size >= 0)
        (void)replaceFileContents(tagPath, tagFileHeader(saved, total) + body);
    return CatalogueOutcome::Saved;
}

} // namespace melodex
