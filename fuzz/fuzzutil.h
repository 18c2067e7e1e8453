#pragma once
// Shared helpers of the fuzz targets.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace melodex::fuzz {

// A folder of this process's own, ending with "/", removed when the process
// ends. On a memory file system when there is one, so that the saves' flushes
// cost nothing.
const std::string& scratchFolder();

// The whole file's bytes ("" when it cannot be read), and writing a file whole.
std::string readBytes(const std::string& path);
void writeBytes(const std::string& path, std::string_view bytes);

// Names in a folder, without "." and "..", sorted and joined with ",".
std::string folderNames(const std::string& path);

// Takes the input apart from the front: a byte, then a piece of a given length.
class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size)
        : rest_(reinterpret_cast<const char*>(data), size) {}
    std::uint8_t byte() {
        if (rest_.empty()) return 0;
        const auto b = static_cast<std::uint8_t>(rest_.front());
        rest_.remove_prefix(1);
        return b;
    }
    std::string_view take(std::size_t n) {
        const std::string_view piece = rest_.substr(0, n);
        rest_.remove_prefix(piece.size());
        return piece;
    }
    std::string_view rest() const { return rest_; }

  private:
    std::string_view rest_;
};

[[noreturn]] void fail(const char* what, const char* file, int line);

} // namespace melodex::fuzz

// Stops the run with the failed condition, whatever the build type.
#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond)) ::melodex::fuzz::fail(#cond, __FILE__, __LINE__);                             \
    } while (0)
