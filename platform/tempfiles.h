#pragma once
// The temporary files of the replace-when-complete save: their names, and the
// clean-up of those left behind by a save that never finished.
#include <string>
#include <string_view>

#include <sys/types.h>

namespace melodex {

// The name of a save's temporary file beside the file called name:
// "." + the first 100 bytes of name + "." + pid + "-" + seed + "-" + counter + ".tmp".
// The cut keeps the name within the file system's limit.
std::string tempFileName(std::string_view name, pid_t pid, unsigned seed, unsigned counter);

// The process id written in entry when entry is the name of a temporary file
// of the file called name (as tempFileName makes it), else 0.
pid_t tempFileOwner(std::string_view entry, std::string_view name);

// Removes, in the folder open as dirFd, the temporary files of the file called
// name whose process has ended. The caller holds the folder's lock, so no save
// of this program is under way there; the files of a process still running,
// this one included, stay.
void removeStaleTempFiles(int dirFd, std::string_view name);

} // namespace melodex
