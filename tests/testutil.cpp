/*
 * Gives tests scratch folders, process isolation and plain file access. A TempDir owns one unique
 * folder from construction to destruction, and the catalogue writer puts its files there through
 * TempDir::write. Failures to create, open or fork throw std::runtime_error, while the destructor
 * uses error codes so that cleanup doesn't throw. Child processes hand their result back as a
 * string over a pipe.
 */
#include "tests/testutil.h"

#include "tests/tagfiles.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <dirent.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace melodex::test {

TempDir::TempDir(const std::string& base) {
    std::string tmpl =
        ((base.empty() ? fs::temp_directory_path() : fs::path(base)) / "melodex-test-XXXXXX")
            .string();
    // mkdtemp replaces the X's inside tmpl itself, so tmpl names the real folder only after this
    // call. It creates just the last path component, so base must already exist.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl + "/";
}

TempDir::~TempDir() {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(
             path_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Permissions are added before the iterator advances, because advancing is what opens this
        // folder. Symlinks are left out since fs::permissions follows them and would change a
        // target outside the tree.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

void TempDir::write(std::string_view rel, std::string_view bytes) const {
    fs::path p = fs::path(path_) / std::string(rel);
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

void TempDir::mkdir(std::string_view rel) const {
    fs::create_directories(fs::path(path_) / std::string(rel));
}

int waitUpTo(pid_t pid, int ms) {
    // Polls every 5 ms, counting sleeps rather than reading a clock: ms = 12 checks at 0, 5, 10
    // and 15, then gives up; ms = 0 checks once. A returned status means the child is reaped, so
    // its pid must not be waited for again.
    for (int waited = 0;; waited += 5) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        if (waited >= ms) return -1;
        usleep(5000);
    }
}

std::string inChild(const std::function<std::string()>& f) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        close(fds[0]);
        const std::string out = f();
        (void)!write(fds[1], out.data(), out.size());
        // _exit skips atexit handlers and stdio flushing, which would otherwise repeat the
        // parent's buffered output.
        _exit(0);
    }
    // While the parent holds a write end, read never reports end of file and the loop below would
    // hang.
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    // Drains the pipe before waitpid: a child with more output than the pipe holds blocks in write
    // until someone reads.
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) return "child killed by signal " + std::to_string(WTERMSIG(status));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child exited " + std::to_string(WEXITSTATUS(status));
    return out;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool pathExists(const std::string& path) {
    std::error_code ec;
    // symlink_status doesn't follow links, so a dangling symlink counts as existing.
    return fs::exists(fs::symlink_status(path, ec));
}

std::string listFolder(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string out;
    // Files "b" and "a" give "a,b"; an empty folder gives "".
    for (const auto& n : names)
        out += (out.empty() ? "" : ",") + n;
    return out;
}

std::vector<std::string> listingOrder(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    if (!dir) throw std::runtime_error("cannot list " + path);
    while (const dirent* e = readdir(dir)) {
        // Copied at once, as the next readdir may overwrite the entry.
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    return names;
}

void writeTaggedCatalogue(const TempDir& dir, const std::string& disc,
                          const std::vector<TagLine>& lines) {
    std::string dsk;
    for (const TagLine& l : lines)
        dsk += l.entry + "\r\n";
    dir.write(disc + ".dsk", dsk);
    // The stamp comes from the same bytes just written, which is what ties the tag file to this
    // catalogue.
    dir.write(disc + ".tags", tagFileOf(catalogueStamp(dsk), lines));
}

} // namespace melodex::test
