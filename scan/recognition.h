#pragma once
// Which catalogue the disc in a drive is: the one whose entries are those that
// "Ajouter" would write for the MP3s on it.
#include <cstddef>
#include <string>
#include <vector>

#include "platform/progress.h"
#include "platform/songformats.h"

namespace melodex {

// How many of a disc's MP3s, the first the scan meets, stand for it: a CD is
// recognised after a few folders, not read whole.
inline constexpr std::size_t kRecognitionSample = 32;

struct Recognition {
    bool cancelled = false;         // progress asked to stop: nothing was decided
    std::vector<std::string> discs; // the catalogues recognised, as discs names them
};

// Every catalogue among discs (read from cheminBases) that the medium at root
// belongs to, in the order of discs: a disc catalogued twice (a copy of its
// catalogue kept under another name) is both. The medium is listed as
// "Ajouter" lists it, until kRecognitionSample MP3s are found; each found path
// makes the relative path of its entry. A medium listed whole (no more MP3s than the sample)
// belongs to a catalogue whose entries have exactly those relative paths; a larger one to a
// catalogue that holds every sampled path. The entries' disc names are not
// looked at, nor the medium's label. No MP3 found: none. The hard-disk
// catalogue is no disc and never matches. A catalogue that cannot be read is
// passed over; nothing is written and nothing throws. Each catalogue is read
// a line at a time, so a huge file on the shelf costs time, not memory.
// progress hears of the folders listed, as recognising. The songs sampled are
// those of formats, as "Ajouter" lists them.
Recognition recogniseDisc(const std::string& root, const std::string& cheminBases,
                          const std::vector<std::string>& discs, Progress& progress,
                          SongFormats formats = SongFormats::Mp3);

} // namespace melodex
