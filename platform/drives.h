#pragma once
// Drive letters on Linux. A path text that starts with a letter and ":" ("D:\",
// "c:/mp3/", "D:") names a drive, never a folder under the current one. Which
// folder a letter stands for is looked up each time a file is touched, so a
// disc inserted meanwhile is found:
//   - the settings file's section [Lecteurs] ("D=/media/cdrom") always wins;
//   - otherwise C: is the user's home folder;
//   - otherwise any other letter is the mounted removable medium, the latest
//     mount first: the discs in an optical drive (a /dev/sr* device), then the
//     disc images (iso9660, udf) mounted anywhere and what is mounted under
//     /media/USER/ or /run/media/USER/, all together.
// A letter that stands for nothing gives no path at all.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace melodex {

// The drive letter of a path text, in upper case, or 0 when it names no drive.
char driveLetterOf(std::string_view text);

struct MountEntry {
    std::string root;   // the mount point, ending with "/"
    std::string fsType; // "iso9660", "ext4", ...
    std::string source; // "/dev/sr0", ...
};
// The entries of a mountinfo text (the format of /proc/self/mountinfo), octal
// escapes such as "\040" decoded. Malformed lines are passed over.
std::vector<MountEntry> parseMountInfo(std::string_view text);
// The removable media of a mount table, each once, in the order they are tried:
// the discs in an optical drive first, then the disc images mounted anywhere
// and the media mounted under /media/USER/ or /run/media/USER/ (below those
// folders, not the folders themselves); within each, the table's later lines
// (the later mounts) first.
std::vector<std::string> removableRoots(const std::vector<MountEntry>& mounts,
                                        std::string_view user);

class DriveResolver {
  public:
    virtual ~DriveResolver() = default;
    // The folders (each ending with "/") that the letter (upper case) stands for,
    // in the order they are tried; none when it stands for nothing.
    virtual std::vector<std::string> roots(char letter) const = 0;
};

// Where the user's things are on this system.
struct UserPlaces {
    std::string home;       // $HOME, or the password database's home folder
    std::string dataHome;   // $XDG_DATA_HOME when it is absolute, else empty
    std::string user;       // the login name, for /media/USER/
    std::string mountTable; // /proc/self/mountinfo
    static UserPlaces fromSystem();
};

// The system's drives: the [Lecteurs] section of settingsFile (none when it is
// empty), the home folder for C:, and the media of the mount table, which is
// read again at each lookup.
class SystemDrives final : public DriveResolver {
  public:
    SystemDrives(std::string settingsFile, UserPlaces places)
        : settingsFile_(std::move(settingsFile)), places_(std::move(places)) {}
    std::vector<std::string> roots(char letter) const override;

  private:
    std::string settingsFile_;
    UserPlaces places_;
};

// The resolver that the file operations use; the system's, without a settings
// file, until one is set. Null puts that one back.
void setDriveResolver(std::shared_ptr<const DriveResolver> resolver);

// The file-system paths a path text may name, in the order they are tried: the
// mapped text alone when it names no drive, else the rest of the text (mapped)
// below each root of its drive, and none when the drive stands for nothing.
std::vector<std::string> systemPaths(std::string_view text);
// The first of systemPaths that exists (of any kind), else the first of them,
// else an empty path (which names nothing).
std::string systemPath(std::string_view text);

} // namespace melodex
