#pragma once
// The lock beside a file for the time of its save, which two computers
// sharing a folder both see (a file server keeps no advisory lock of one
// computer's for another's): a file created exclusively, naming the computer
// and the process that holds it. A lock whose holder ended is taken over: on
// this computer, when its process is gone; made on another, once it is older
// than kLockStaleAfter (told by the server's own clock, which stamps the files).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace melodex {

// This computer's name, as the system gives it ("?" when it gives none).
std::string hostName();

// Longer than any save of one disc's files could take over a share.
inline constexpr std::chrono::minutes kLockStaleAfter{10};

// Who holds a lock: its first line, "melodex-verrou TAB host TAB pid TAB
// start TAB token" (start: the process's start time in clock ticks since the
// system's, so a process id used again is no holder; token: one lock from
// another of the same holder).
struct LockHolder {
    std::string host;
    pid_t pid = 0;
    std::uint64_t start = 0;
    std::uint64_t token = 0;
    bool operator==(const LockHolder&) const = default;
};
std::string lockText(const LockHolder& holder);
std::optional<LockHolder> parseLockText(std::string_view text);

// Whether a lock of holder's, whose file is ageNs old by the server's clock,
// may still be held: on this computer (host), while its process runs; on
// another, while younger than kLockStaleAfter. A file whose text names no
// holder (a process killed between its creation and its writing) counts as
// another computer's.
bool lockMayBeHeld(const std::optional<LockHolder>& holder, const std::string& host,
                   std::int64_t ageNs);

// The lock at path (path text, mapped as files.h maps it), held while this
// lives; its file is
// removed when it ends.
class SaveLock {
  public:
    // Takes the lock, or gives none with the computer that holds it in
    // heldOn; nullopt with heldOn empty when the file cannot be created
    // (a folder that cannot be written: the save says so itself).
    static std::optional<SaveLock> take(const std::string& path, std::string& heldOn);
    SaveLock(SaveLock&& other) noexcept;
    SaveLock& operator=(SaveLock&&) = delete;
    SaveLock(const SaveLock&) = delete;
    ~SaveLock();

  private:
    SaveLock(std::string path, std::string text);
    std::string path_;
    std::string text_; // what this lock wrote: removed only while it still says so
};

} // namespace melodex
