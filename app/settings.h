#pragma once
// The settings object: records the settings file's path and nothing else; every
// call reads or changes the file itself.
#include <string>

namespace melodex {

class Settings {
  public:
    explicit Settings(std::string path) : path_(std::move(path)) {}
    std::string read(const std::string& section, const std::string& key,
                     const std::string& def) const;
    void write(const std::string& section, const std::string& key, const std::string& value) const;

  private:
    std::string path_;
};

} // namespace melodex
