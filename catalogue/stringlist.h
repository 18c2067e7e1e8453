#pragma once
// The string list, and whatever receives the lines of a catalogue.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/songtags.h"

namespace melodex {

// Whatever receives the lines of a catalogue or text file, or those a search
// lists.
class LineSink {
  public:
    virtual ~LineSink() = default;
    virtual void clearLines() = 0;
    virtual void addLine(std::string_view line) = 0;
    // A catalogue line with its song's tags; a sink that does not keep tags
    // takes the line alone.
    virtual void addTaggedLine(std::string_view line, const SongTags& tags) {
        (void)tags;
        addLine(line);
    }
    // A catalogue line with its song's tags as its tag line holds them (see
    // appendTagFields in tagfile.h). A sink that keeps them as they stand
    // parses them only when it shows them; by default they are parsed here,
    // and malformed fields or fields without tags give the line alone.
    virtual void addLineWithTagFields(std::string_view line, std::string_view fields);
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
