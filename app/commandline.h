#pragma once
// The program run from a terminal: "--cherche QUERY" searches the shelf the
// window would search and prints what it finds; "--aide" prints the usage.
// No display, no window, nothing written.
#include <optional>
#include <ostream>
#include <string>

#include "app/settings.h"

namespace melodex {

// Exit codes of a search from the terminal.
inline constexpr int kFoundSome = 0, kFoundNone = 1, kCommandFailed = 2;

// Searches every catalogue of data's folder (those the selector would hold,
// in its order) for query by the rule its settings file names ([Recherche]
// Large=1: the broad rule and its filters), and writes each line found to
// out as the list shows it, in its order: UTF-8, and after a TAB its song's
// tags as the list shows them after it, when it has any. Returns kFoundSome,
// kFoundNone, or kCommandFailed with the error's message (in French) on err.
int searchFromTerminal(const DataPlaces& data, const std::string& query, std::ostream& out,
                       std::ostream& err);

// The exit code of the command that argv names ("--cherche QUERY", "--aide",
// or one of them misused), run with the data places of the executable at
// exePath; none when argv names none and the window is to start.
std::optional<int> runCommandLine(int argc, const char* const* argv, const std::string& exePath,
                                  const UserPlaces& places, std::ostream& out, std::ostream& err);

} // namespace melodex
