#pragma once
// Shared byte-string helpers and the string list.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace melodex {

// "A".."Z" become "a".."z"; every other byte, accented letters included, stays.
std::string lowerAscii(std::string_view s);
inline char lowerAsciiChar(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Position (from 1) of the first occurrence of needle in text, byte for byte;
// 0 when absent and 0 whenever needle is empty.
std::size_t substringPos(std::string_view text, std::string_view needle);

// Whatever receives the lines of a catalogue or text file.
class LineSink {
public:
    virtual ~LineSink() = default;
    virtual void clearLines() = 0;
    virtual void addLine(std::string_view line) = 0;
};

// Ordered list of byte strings. In sorted mode each added string is filed in
// its place without regard to letter case (see collate.h for the order).
class StringList : public LineSink {
public:
    int count() const { return static_cast<int>(items_.size()); }
    const std::string& get(int i) const { return items_.at(static_cast<std::size_t>(i)); }
    void put(int i, std::string s) { items_.at(static_cast<std::size_t>(i)) = std::move(s); }
    void add(std::string s);
    void clear() { items_.clear(); }
    bool sorted() const { return sorted_; }
    void setSorted(bool on);
    const std::vector<std::string>& items() const { return items_; }

    void clearLines() override { clear(); }
    void addLine(std::string_view line) override { add(std::string(line)); }

private:
    std::vector<std::string> items_;
    bool sorted_ = false;
};

} // namespace melodex
