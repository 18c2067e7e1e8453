#include "app/settings.h"

#include "platform/profile.h"

namespace melodex {

std::string Settings::read(const std::string& section, const std::string& key,
                           const std::string& def) const {
    return readProfileString(path_, section, key, def);
}

void Settings::write(const std::string& section, const std::string& key,
                     const std::string& value) const {
    writeProfileString(path_, section, key, value);
}

} // namespace melodex
