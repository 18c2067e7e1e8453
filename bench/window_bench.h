#pragma once
// The window with a million lines: start-up over a long notice, catalogue mode,
// searches as you type, scrolling and a click, timed with the window around them.
#include <string>

namespace melodex::bench {

// Needs a QApplication. shelf: the folder of the catalogues; data: where the
// program folder (links to them and a notice of all their lines) is made once.
void windowBench(const std::string& data, const std::string& shelf, int rounds);

} // namespace melodex::bench
