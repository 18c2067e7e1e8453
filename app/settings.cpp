/*
 * Works out the places of the program's data from the executable's path, and passes reads and
 * writes of settings to the profile functions. dataPlaces only chooses names and creates no
 * folder; Settings works on whatever path it was built with.
 */
#include "app/settings.h"

#include "platform/files.h"
#include "platform/pathtext.h"
#include "platform/profile.h"

namespace melodex {

DataPlaces dataPlaces(const std::string& exePath, const UserPlaces& user) {
    const std::string settingsName(fileNamePart(replaceExtension(exePath, ".ini")));
    const std::string noticeName(fileNamePart(replaceExtension(exePath, ".txt")));
    DataPlaces p;
    p.folder = folderPart(exePath);
    // A settings file beside the executable settles the choice, before the user's folders are
    // looked at.
    p.portable = pathExists(p.folder + settingsName);
    if (!p.portable) {
        // A base may come with or without its final slash: /home/u and /home/u/ give the same
        // folder. back() needs a non-empty base, hence the tests before both calls.
        const auto below = [](const std::string& base, const char* rest) {
            return base.back() == '/' ? base + rest : base + "/" + rest;
        };
        if (!user.dataHome.empty())
            p.folder = below(user.dataHome, "Melodex/");
        else if (!user.home.empty())
            p.folder = below(user.home, ".local/share/Melodex/");
        else
            p.portable = true; // nowhere else to go
    }
    p.settingsFile = p.folder + settingsName;
    p.noticeFile = p.folder + noticeName;
    return p;
}

std::string Settings::read(const std::string& section, const std::string& key,
                           const std::string& def) const {
    return readProfileString(path_, section, key, def);
}

bool Settings::holds(const std::string& section, const std::string& key) const {
    return profileHasKey(path_, section, key);
}

void Settings::write(const std::string& section, const std::string& key,
                     const std::string& value) const {
    writeProfileString(path_, section, key, value);
}

} // namespace melodex
