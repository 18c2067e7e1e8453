#pragma once
// Ways for a test to run out of room: a real small file system, or flushes
// refused as a file system that reserves its blocks late refuses them. Each
// changes the calling process for the rest of its life: call them in a child
// (inChild).
#include <cstddef>
#include <string>

namespace melodex::test {

// Mounts a tmpfs of `bytes` bytes holding at most `files` files and folders
// over folder, in a mount namespace of the process's own (inside a user
// namespace of its own when it is not root), so the mount goes with the
// process. Empty when done, else what stood in the way.
std::string mountSmallFileSystem(const std::string& folder, std::size_t bytes, std::size_t files);
// Writes the file "filler" in folder until its file system has no byte left.
void fillUp(const std::string& folder);
// Creates empty files "file0", "file1", … in folder until its file system can
// hold no more.
void useUpFiles(const std::string& folder);
// From now on fsync and fdatasync fail with error (a seccomp filter); false
// when the machine cannot do it.
bool refuseFlushes(int error);

} // namespace melodex::test
