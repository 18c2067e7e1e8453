#include "scan/recognition.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/disc.h"
#include "catalogue/entry.h"
#include "catalogue/stringlist.h"
#include "catalogue/textrules.h"
#include "platform/errors.h"
#include "platform/readfile.h"
#include "scan/scanner.h"

namespace melodex {

namespace {

// The user's progress, and a stop once the sample is full.
class SampleProgress final : public Progress {
  public:
    SampleProgress(Progress& shown, const StringList& list) : shown_(shown), list_(list) {}
    // The folders read are shown, but are none of the work's steps.
    void listing(const std::string& folder, std::size_t found) override {
        shown_.recognising(folder, found);
    }
    void reading(std::size_t, std::size_t) override {}
    bool cancelled() override {
        if (shown_.cancelled()) {
            asked_ = true;
            return true;
        }
        if (static_cast<std::size_t>(list_.count()) >= kRecognitionSample) {
            full_ = true;
            return true;
        }
        return false;
    }
    bool asked() const { return asked_; }
    bool full() const { return full_; }

  private:
    Progress& shown_;
    const StringList& list_;
    bool asked_ = false, full_ = false;
};

} // namespace

namespace {

// Whether the catalogue of disc is the medium whose sample is given: every
// sampled path, and when the medium was listed whole nothing else. Read a
// piece at a time, in memory that does not grow with the file; a
// catalogue that cannot hold the first sampled path is passed over without
// splitting its lines: most of a shelf is, at the speed of a find. False for
// a catalogue that cannot be read.
bool catalogueIs(const std::string& cheminBases, const std::string& disc,
                 const std::unordered_map<std::string_view, std::size_t>& sample,
                 std::string_view first, std::size_t longest, bool whole) {
    FileSource source;
    try {
        openDiscText(cheminBases, disc, source);
        if (textHolds(source, first) != true) return false; // not there, or unreadable
        openDiscText(cheminBases, disc, source);            // again, from its start
    } catch (const Error&) {
        return false; // gone or unreadable: no disc's record
    }
    TextLines lines(source, longest);
    std::vector<char> seen(sample.size(), 0);
    std::size_t found = 0;
    std::string_view line;
    bool cut = false;
    while (lines.next(line, cut)) {
        const std::optional<std::string_view> rel = cut ? std::nullopt : entryRelative(line);
        const auto it = rel ? sample.find(*rel) : sample.end();
        if (it == sample.end()) {
            if (whole) return false; // a line that no sampled path makes
            continue;
        }
        if (!seen[it->second]) {
            seen[it->second] = 1;
            ++found;
            // A larger medium needs no more than its sample.
            if (!whole && found == sample.size()) return true;
        }
    }
    return !lines.failed() && found == sample.size();
}

} // namespace

Recognition recogniseDisc(const std::string& root, const std::string& cheminBases,
                          const std::vector<std::string>& discs, Progress& progress,
                          SongFormats formats) {
    Recognition out;
    const auto isDisc = [](const std::string& disc) { return disc != kHardDiskName; };
    if (std::none_of(discs.begin(), discs.end(), isDisc)) return out;
    StringList list;
    SampleProgress sampling(progress, list);
    const bool whole = ListeFichiers(list, root, songExtensions(formats), true, sampling);
    if (sampling.asked()) {
        out.cancelled = true;
        return out;
    }
    if (!whole && !sampling.full()) return out;
    // Each found path by its entry's relative path, as "Ajouter" makes it.
    std::unordered_map<std::string_view, std::size_t> sample;
    std::size_t longest = 0;
    for (const std::string& listed : list.items()) {
        const std::string_view rel = listedRelative(listed, root);
        sample.emplace(rel, sample.size());
        longest = std::max(longest, rel.size());
    }
    if (sample.empty()) return out;
    const std::string first = entryPrefix("") + std::string(listedRelative(list.get(0), root));
    // A line is kept whole up to a disc name of 64 KiB before its path: a
    // longer one is no entry "Ajouter" writes, and matches no sampled path.
    longest += 64 * 1024;
    for (const std::string& disc : discs) {
        if (!isDisc(disc)) continue;
        if (progress.cancelled()) {
            out.cancelled = true;
            out.discs.clear();
            return out;
        }
        if (catalogueIs(cheminBases, disc, sample, first, longest, whole))
            out.discs.push_back(disc);
    }
    return out;
}

} // namespace melodex
