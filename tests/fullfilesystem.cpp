/*
 * Makes storage run out for the calling process, through Linux namespaces, a tmpfs mount or a
 * seccomp filter. mountSmallFileSystem sets up a bounded file system, which fillUp can then
 * exhaust in bytes and useUpFiles in inodes. refuseFlushes stands apart: it needs no mount and has
 * the kernel answer flush calls with an error.
 */
#include "tests/fullfilesystem.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace melodex::test {

namespace {

bool writeText(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && ok;
}

// Reads errno, so it must be called before anything else can change it.
std::string failed(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Root in a user namespace of its own, mapped to the caller's ids, as a user
// who is not root may be.
std::string enterUserNamespace() {
    // Read before unshare, because in the new namespace the ids are unmapped until the maps are
    // written.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER) != 0) return failed("unshare(CLONE_NEWUSER)");
    // The order matters: the kernel lets an unprivileged process write gid_map only once setgroups
    // is denied. For uid 1000 the map is "0 1000 1": root inside is 1000 outside, for one id.
    if (!writeText("/proc/self/setgroups", "deny") ||
        !writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return failed("the user namespace's id maps");
    return {};
}

} // namespace

std::string mountSmallFileSystem(const std::string& folder, std::size_t bytes, std::size_t files) {
    if (::geteuid() != 0) {
        if (std::string why = enterUserNamespace(); !why.empty()) return why;
    }
    if (::unshare(CLONE_NEWNS) != 0) return failed("unshare(CLONE_NEWNS)");
    // Nothing mounted here reaches the system's own namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return failed("making / private");
    const std::string options =
        "size=" + std::to_string(bytes) + ",nr_inodes=" + std::to_string(files) + ",mode=0700";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
        return failed("mount -t tmpfs");
    return {};
}

void fillUp(const std::string& folder) {
    const int fd = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string block(4096, 'f');
    // Halving the block from 4096 down to 1 uses up a remainder too small for a larger write.
    for (std::size_t size = block.size(); size > 0; size /= 2)
        while (::write(fd, block.data(), size) > 0) {
        }
    ::close(fd);
}

void useUpFiles(const std::string& folder) {
    for (int i = 0;; ++i) {
        const std::string path = folder + "/file" + std::to_string(i);
        // O_EXCL makes each success a new inode; a name already there ends the loop too.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return;
        ::close(fd);
    }
}

bool refuseFlushes(int error) {
#if defined(__x86_64__)
    constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
    (void)error;
    return false;
#endif
#if defined(__x86_64__) || defined(__aarch64__)
    const auto stmt = [](unsigned short code, unsigned k) { return sock_filter{code, 0, 0, k}; };
    const auto jump = [](unsigned short code, unsigned k, unsigned char yes, unsigned char no) {
        return sock_filter{code, yes, no, k};
    };
    const unsigned refuse = SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA);
    // Jump offsets count the instructions skipped. A call from another architecture is allowed,
    // since its numbers mean other calls. fsync skips one instruction to reach the refusal,
    // fdatasync falls into it, and other numbers skip it to the final allow.
    sock_filter code[] = {
        stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        jump(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        stmt(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        jump(BPF_JMP | BPF_JEQ | BPF_K, __NR_fsync, 1, 0),
        jump(BPF_JMP | BPF_JEQ | BPF_K, __NR_fdatasync, 0, 1),
        stmt(BPF_RET | BPF_K, refuse),
        stmt(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    // An unprivileged process may install a filter only after no_new_privs is set.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#endif
}

} // namespace melodex::test
