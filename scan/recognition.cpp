#include "scan/recognition.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "catalogue/catalogue.h"
#include "catalogue/entry.h"
#include "catalogue/stringlist.h"
#include "catalogue/textrules.h"
#include "platform/errors.h"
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

Recognition recogniseDisc(const std::string& root, const std::string& cheminBases,
                          const std::vector<std::string>& discs, Progress& progress) {
    Recognition out;
    const auto isDisc = [](const std::string& disc) { return disc != kHardDiskName; };
    if (std::none_of(discs.begin(), discs.end(), isDisc)) return out;
    StringList list;
    SampleProgress sampling(progress, list);
    const bool whole = ListeFichiers(list, root, ".mp3", true, sampling);
    if (sampling.asked()) {
        out.cancelled = true;
        return out;
    }
    if (!whole && !sampling.full()) return out;
    // Each found path by its entry's relative path, as "Ajouter" makes it.
    std::unordered_map<std::string_view, std::size_t> sample;
    for (const std::string& listed : list.items())
        sample.emplace(listedRelative(listed, root), sample.size());
    if (sample.empty()) return out;

    // A catalogue that cannot hold the first sampled path is passed over
    // without splitting its lines: most of a shelf is, at the speed of a find.
    const std::string first = entryPrefix("") + std::string(listedRelative(list.get(0), root));
    std::string text;
    std::vector<char> seen;
    for (const std::string& disc : discs) {
        if (!isDisc(disc)) continue;
        if (progress.cancelled()) {
            out.cancelled = true;
            out.disc.reset();
            return out;
        }
        try {
            readCatalogueText(cheminBases, disc, text);
        } catch (const Error&) {
            continue; // gone or unreadable: no disc's record
        }
        if (text.find(first) == std::string::npos) continue;
        seen.assign(sample.size(), 0);
        std::size_t found = 0;
        bool other = false; // a line that no sampled path makes
        forEachLine(text, [&](std::string_view line) {
            const std::optional<std::string_view> rel = entryRelative(line);
            const auto it = rel ? sample.find(*rel) : sample.end();
            if (it == sample.end()) {
                other = true;
                return;
            }
            if (!seen[it->second]) {
                seen[it->second] = 1;
                ++found;
            }
        });
        if (found != sample.size() || (whole && other)) continue;
        if (out.disc) {
            out.disc.reset(); // two catalogues of this content: neither is sure
            return out;
        }
        out.disc = disc;
    }
    return out;
}

} // namespace melodex
