#include "platform/readfile.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fd.h"

namespace melodex {

ReadStatus readFileAt(const std::string& systemPath, std::string& out) {
    // Non-blocking, so that a pipe in the file's place cannot stall the open.
    Fd fd(::open(systemPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return ReadStatus::OpenFailed;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return ReadStatus::ReadFailed;
    if (!S_ISREG(st.st_mode)) return ReadStatus::OpenFailed; // folders, pipes, devices
    // Into out's own storage: a caller reading file after file into the same
    // string reuses one buffer, warm in the cache, and only the bytes past its
    // previous size are cleared first.
    const auto size = static_cast<std::size_t>(st.st_size);
    out.resize(size);
    std::size_t got = 0;
    const auto readInto = [&fd](char* at, std::size_t room) {
        ssize_t n;
        do {
            n = ::read(fd.get(), at, room);
        } while (n < 0 && errno == EINTR);
        return n;
    };
    // One read of the whole length; the loop only matters for reads the kernel
    // caps (beyond 2 GB) or a file that shrinks meanwhile.
    while (got < size) {
        const ssize_t n = readInto(out.data() + got, size - got);
        if (n < 0) {
            out.clear();
            return ReadStatus::ReadFailed;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got == size) {
        // The reported size is not always all there is: files of /proc and /sys
        // report 0, and a network or FUSE folder may report a size late. One
        // more read confirms the end; past it, the buffer grows until it comes.
        char probe[512];
        const ssize_t n = readInto(probe, sizeof probe);
        if (n < 0) {
            out.clear();
            return ReadStatus::ReadFailed;
        }
        if (n > 0) {
            out.resize(got);
            out.append(probe, static_cast<std::size_t>(n));
            got = out.size();
            for (;;) {
                if (got == out.size()) out.resize(got + std::max<std::size_t>(got, 4096));
                const ssize_t more = readInto(out.data() + got, out.size() - got);
                if (more < 0) {
                    out.clear();
                    return ReadStatus::ReadFailed;
                }
                if (more == 0) break;
                got += static_cast<std::size_t>(more);
            }
        }
    }
    out.resize(got);
    return ReadStatus::Ok;
}

FileSource::~FileSource() {
    if (fd_ >= 0) ::close(fd_);
}

ReadStatus FileSource::open(const std::string& systemPath) {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    Fd fd(::open(systemPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return ReadStatus::OpenFailed;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return ReadStatus::ReadFailed;
    if (!S_ISREG(st.st_mode)) return ReadStatus::OpenFailed;
    fd_ = fd.release();
    return ReadStatus::Ok;
}

std::ptrdiff_t FileSource::read(char* to, std::size_t most) {
    if (fd_ < 0) return -1;
    ssize_t n;
    do {
        n = ::read(fd_, to, most);
    } while (n < 0 && errno == EINTR);
    return n;
}

} // namespace melodex
