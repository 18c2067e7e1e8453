#pragma once
// The settings object: records the settings file's path and nothing else; every
// call reads or changes the file itself.
#include <string>

#include "platform/drives.h"

namespace melodex {

// Where the program keeps its catalogues, its settings file and its notice.
struct DataPlaces {
    std::string folder;       // the catalogue folder, ending with its separator
    std::string settingsFile; // folder + the executable's name with ".ini"
    std::string noticeFile;   // folder + the executable's name with ".txt"
    bool portable = false;    // the executable's own folder
};

// Portable use, when the executable's folder holds its settings file (as on
// Windows): that folder. Otherwise the user's data folder, "Melodex/" under
// $XDG_DATA_HOME or under ~/.local/share/; it may not exist yet.
DataPlaces dataPlaces(const std::string& exePath, const UserPlaces& user);

// The program's own settings, apart from the three fields' section:
// [Recherche] Large=1 searches by the broad rule.
inline constexpr char kSearchSection[] = "Recherche";
inline constexpr char kBroadKey[] = "Large";

class Settings {
  public:
    explicit Settings(std::string path) : path_(std::move(path)) {}
    std::string read(const std::string& section, const std::string& key,
                     const std::string& def) const;
    bool holds(const std::string& section, const std::string& key) const;
    void write(const std::string& section, const std::string& key, const std::string& value) const;

  private:
    std::string path_;
};

} // namespace melodex
