#pragma once
// A song's tags and the file facts read with them, and the reader that gets them
// from a file. The reader is an interface so that tests can give songs of their own.
#include <cstdint>
#include <memory>
#include <string>

namespace melodex {

struct SongTags {
    std::string artist; // UTF-8, like every text field here
    std::string title;
    std::string album;
    std::string genre;
    unsigned year = 0;      // 0: unknown
    unsigned track = 0;     // 0: unknown
    unsigned seconds = 0;   // duration; 0: unknown
    unsigned bitrate = 0;   // kbit/s; 0: unknown
    std::int64_t size = -1; // the file's size in bytes; -1: unknown
    std::int64_t mtime = 0; // the file's modification time, in nanoseconds since the epoch

    // Whether any tag was found (the file facts do not count).
    bool hasTags() const {
        return !artist.empty() || !title.empty() || !album.empty() || !genre.empty() || year ||
               track || seconds || bitrate;
    }
    bool operator==(const SongTags&) const = default;
};

class TagReader {
  public:
    virtual ~TagReader() = default;
    // The tags of the file at path (a real file-system path), opened read-only.
    // A file without readable tags gives empty tags with its size and time; a file
    // that cannot be read at all gives empty tags and size -1. Never throws for a
    // bad file; throws std::bad_alloc when memory runs out, since empty tags
    // would then pass for the file's own.
    virtual SongTags read(const std::string& path) = 0;
    // A reader of the same files for another thread, which may read while this
    // one does; none when this reader must be the only one.
    virtual std::unique_ptr<TagReader> forAnotherThread() { return nullptr; }
};

} // namespace melodex
