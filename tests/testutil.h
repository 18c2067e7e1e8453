#pragma once
// Temporary folders and raw file helpers for the tests.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "catalogue/tagfile.h"

namespace melodex::test {

// A fresh folder under the system's temporary folder (or under base), removed
// with its contents when the object goes (permissions are restored first so
// removal works).
class TempDir {
  public:
    explicit TempDir(const std::string& base = {});
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder's path, ending with "/".
    const std::string& path() const { return path_; }
    // path() + rel
    std::string operator/(std::string_view rel) const { return path_ + std::string(rel); }

    // Creates the file (and its parent folders) holding exactly bytes.
    void write(std::string_view rel, std::string_view bytes) const;
    void mkdir(std::string_view rel) const;

  private:
    std::string path_;
};

// Runs f in a child process and returns what f returned, through a pipe; when
// the child does not end normally, "child killed by signal N" or "child exited N".
std::string inChild(const std::function<std::string()>& f);
// Waits up to ms for a child to end: its wait status, or -1 while it still runs.
int waitUpTo(pid_t pid, int ms);

// Writes disc.dsk (the entries, CR LF after each) in dir and a tag file made for
// it as written.
void writeTaggedCatalogue(const TempDir& dir, const std::string& disc,
                          const std::vector<TagLine>& lines);

// The whole file's bytes; throws std::runtime_error when it cannot be read.
std::string readFile(const std::string& path);
bool pathExists(const std::string& path);
// Names in a folder (no "." or ".."), sorted.
std::string listFolder(const std::string& path);
// Names in a folder (no "." or ".."), in the order the file system lists them.
std::vector<std::string> listingOrder(const std::string& path);

} // namespace melodex::test
