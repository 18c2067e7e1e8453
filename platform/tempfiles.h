#pragma once
// The temporary files of the replace-when-complete save: their names, and the
// clean-up of those left behind by a save that never finished.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace melodex {

// The tag of a computer's name in the names of its temporary files (FNV-1a,
// 32 bits): files of another computer sharing the folder are told apart.
std::uint32_t hostTag(std::string_view host);

// The name of a save's temporary file beside the file called name:
// "." + the first 100 bytes of name + "." + pid + "-" + seed + "-" + counter +
// "-" + the host's tag in 8 lower-case hex digits + ".tmp". The cut keeps the
// name within the file system's limit.
std::string tempFileName(std::string_view name, pid_t pid, unsigned seed, unsigned counter,
                         std::uint32_t host);

// Who made a temporary file: its process id, and the tag of its computer
// (none in the names of earlier versions, which named none: taken for this
// computer's).
struct TempFileOwner {
    pid_t pid = 0; // 0: not a temporary file of that file
    std::optional<std::uint32_t> host;
};
// The owner written in entry when entry is the name of a temporary file of
// the file called name (as tempFileName makes it, or without the host).
TempFileOwner tempFileOwner(std::string_view entry, std::string_view name);

// Older than any save could be: another computer's temporary file that old
// is left by a save that will never end.
inline constexpr std::chrono::hours kForeignTempStaleAfter{24};

// Removes, in the folder open as dirFd, the temporary files of the file called
// name that no save will finish: this computer's (host) whose process has
// ended, and another's older than kForeignTempStaleAfter by nowNs, the time
// by the clock that stamps the folder's files. The files of a process still
// running on this computer, this one included, stay, whoever else saves there.
void removeStaleTempFiles(int dirFd, std::string_view name, std::uint32_t host, std::int64_t nowNs);

} // namespace melodex
