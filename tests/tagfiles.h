#pragma once
// Tag files as the program writes and reads them, for the tests and the fuzz
// targets: written as the cataloguer writes one, read back line by line as
// the cataloguer takes a line again and a list shows its tags.
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue/stringlist.h"
#include "catalogue/tagfile.h"

namespace melodex::test {

// The header (lines.size() as its count) and each line.
inline std::string tagFileOf(DskStamp stamp, const std::vector<TagLine>& lines) {
    stamp.entries = lines.size();
    std::string text = tagFileHeader(stamp);
    for (const TagLine& l : lines)
        appendTagLine(text, l);
    return text;
}

// The lines after the header alone.
inline std::string tagLinesText(const std::vector<TagLine>& lines) {
    std::string text;
    for (const TagLine& l : lines)
        appendTagLine(text, l);
    return text;
}

// Every line of a whole tag file (tagFileBody), in order; none when the file
// is not whole or any line is malformed.
inline std::optional<std::vector<TagLine>> readTagLines(std::string_view text) {
    const std::optional<std::string_view> body = tagFileBody(text);
    if (!body) return std::nullopt;
    std::vector<TagLine> lines;
    for (std::string_view rest = *body; !rest.empty();) {
        const std::size_t end = rest.find('\n');
        const std::optional<TagLineView> v = viewTagLine(rest.substr(0, end));
        rest.remove_prefix(end + 1);
        if (!v || !tagLineWellFormed(*v)) return std::nullopt;
        TagLine line;
        const std::string_view fields(
            v->artist.data(),
            static_cast<std::size_t>(v->size.data() + v->size.size() - v->artist.data()));
        std::optional<std::string> entry = unescapeEntry(v->entry);
        if (!parseTagFields(fields, line.tags) || !entry) return std::nullopt;
        // Well formed: a decimal number.
        std::from_chars(v->mtime.data(), v->mtime.data() + v->mtime.size(), line.tags.mtime);
        line.entry = std::move(*entry);
        lines.push_back(std::move(line));
    }
    return lines;
}

// What a sink receives: each line with the artist of its tags ("-" for none).
struct Listed : LineSink {
    std::vector<std::pair<std::string, std::string>> lines;
    void clearLines() override { lines.clear(); }
    void addLine(std::string_view line) override { lines.emplace_back(line, "-"); }
    void addTaggedLine(std::string_view line, const SongTags& tags) override {
        lines.emplace_back(line, tags.artist);
    }
};
using Lines = std::vector<std::pair<std::string, std::string>>;

} // namespace melodex::test
