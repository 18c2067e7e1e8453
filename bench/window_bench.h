#pragma once
// The window with a million lines: start-up over a long notice, catalogue mode,
// searches as you type, scrolling and a click, timed with the window around them.
#include <functional>
#include <string>

namespace melodex::bench {

// Medians in milliseconds: the key that searches every line, to its first
// screen painted, and the other tool's run of the same search, timed in turn.
struct EveryLineKey {
    double ours, theirs;
};

// Needs a QApplication. shelf: the folder of the catalogues; data: where the
// program folder (links to them and a notice of all their lines) is made once,
// named "window" and the shelf's name.
// theirs runs the other tool's search of "mp3" once and returns its milliseconds;
// each round runs it right after the window's key.
EveryLineKey windowBench(const std::string& data, const std::string& shelf, int rounds,
                         const std::function<double()>& theirs);

} // namespace melodex::bench
