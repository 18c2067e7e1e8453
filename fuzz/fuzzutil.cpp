/*
 * Gives the fuzz targets a scratch folder, whole-file reads and writes, a folder listing as one
 * string, and a failure report that aborts. The folder is made at the first request, its path is
 * shared by later ones, and a normal exit removes it. A failed write ends the run through fail,
 * while a failed read or listing gives an empty string.
 */
#include "fuzzutil.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <dirent.h>
#include <unistd.h>

namespace melodex::fuzz {

namespace {
std::string makeScratch() {
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : nullptr;
    std::string tmpl = std::string(base ? base : std::filesystem::temp_directory_path().c_str()) +
                       "/melodex-fuzz-XXXXXX";
    // mkdtemp writes the name it chose over the six X's, so tmpl is the real path from here on.
    if (!::mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    return tmpl + "/";
}

// Never deleted, so the string still exists when the exit handler reads it.
std::string* scratch = nullptr;

void removeScratch() {
    // With an error code remove_all reports failures there instead of throwing out of an exit
    // handler.
    std::error_code ec;
    if (scratch) std::filesystem::remove_all(*scratch, ec);
}
} // namespace

const std::string& scratchFolder() {
    if (!scratch) {
        scratch = new std::string(makeScratch());
        std::atexit(removeScratch);
    }
    return *scratch;
}

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) fail(("cannot write " + path).c_str(), __FILE__, __LINE__);
}

std::string folderNames(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(path.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        ::closedir(d);
    }
    // readdir promises no order; sorting makes two listings comparable as strings.
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& n : names)
        out += (out.empty() ? "" : ",") + n;
    return out;
}

void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    std::abort();
}

} // namespace melodex::fuzz
