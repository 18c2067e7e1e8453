// The settings file's profile strings: any file gives values or defaults, and
// writing a key keeps every other line and every other value.
//
// Input: a byte choosing the section, one choosing the key, one giving the
// value's length (in steps of 17 bytes, so values pass the 2047-byte limit),
// the value, and the rest as the file as it stood before.
#include <algorithm>
#include <string>
#include <vector>

#include "catalogue/stringlist.h"
#include "fuzzutil.h"
#include "platform/bytes.h"
#include "platform/profile.h"

using namespace melodex;

namespace {

const char* const kSections[] = {"MP3", "mp3", "Autre"};
const char* const kKeys[] = {"DSK", "CD", "DD", "dsk"};
const std::string kDefault = "\x01(default)";

std::vector<std::string> linesOf(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t p = 0;
    while (p < text.size()) {
        std::size_t q = text.find_first_of("\r\n", p);
        if (q == std::string_view::npos) q = text.size();
        lines.emplace_back(text.substr(p, q - p));
        if (q < text.size() && text[q] == '\r' && q + 1 < text.size() && text[q + 1] == '\n') ++q;
        p = q + 1;
    }
    return lines;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Whether `a` appears in `b` in order, line by line, with lines between.
bool inOrder(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::size_t j = 0;
    for (const std::string& line : a) {
        while (j < b.size() && b[j] != line)
            ++j;
        if (j == b.size()) return false;
        ++j;
    }
    return true;
}

// The values of every section and key tried, in that order.
std::vector<std::string> readAll(const std::string& file) {
    std::vector<std::string> all;
    for (const char* s : kSections)
        for (const char* k : kKeys)
            all.push_back(readProfileString(file, s, k, kDefault));
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::size_t si = in.byte() % std::size(kSections);
    const std::size_t ki = in.byte() % std::size(kKeys);
    const std::string value(in.take(std::size_t(in.byte()) * 17));
    const std::string before(in.rest());

    const std::string file = fuzz::scratchFolder() + "Melodex.ini";
    fuzz::writeBytes(file, before);

    // Reading: the default, or a value of the file on one line, at most 2047 bytes.
    const std::vector<std::string> old = readAll(file);
    for (const std::string& v : old) {
        if (v == kDefault) continue;
        FUZZ_CHECK(v.size() <= 2047);
        FUZZ_CHECK(v.find_first_of("\r\n") == std::string::npos);
        FUZZ_CHECK(before.find(v) != std::string::npos);
    }

    writeProfileString(file, kSections[si], kKeys[ki], value);
    const std::string after = fuzz::readBytes(file);
    FUZZ_CHECK(fuzz::folderNames(fuzz::scratchFolder()) == "Melodex.ini");

    // The key reads back as written: its first line, without surrounding blanks,
    // cut at 2047 bytes or, in UTF-8, at the start of the character split there.
    const std::string_view written =
        trimmed(std::string_view(value).substr(0, value.find_first_of("\r\n")));
    const std::string expected(written.substr(0, cutLength(written, 2047)));
    FUZZ_CHECK(expected.size() == std::min<std::size_t>(written.size(), 2047) ||
               (isUtf8(written) && isUtf8(expected) && expected.size() + 3 >= 2047));
    FUZZ_CHECK(readProfileString(file, kSections[si], kKeys[ki], kDefault) == expected);

    // Every other value is unchanged: keys are named without regard to case.
    const std::vector<std::string> now = readAll(file);
    std::size_t i = 0;
    for (const char* s : kSections)
        for (const char* k : kKeys) {
            const bool same = lowerAscii(s) == lowerAscii(kSections[si]) &&
                              lowerAscii(k) == lowerAscii(kKeys[ki]);
            if (!same) FUZZ_CHECK(now[i] == old[i]);
            ++i;
        }

    // Every line of the old file is still there, in order: either all of them
    // with at most a blank line, a section header and the key line added, or all
    // but the key's own line, replaced in its place.
    const std::vector<std::string> oldLines = linesOf(before);
    const std::vector<std::string> newLines = linesOf(after);
    if (newLines.size() == oldLines.size()) {
        std::size_t changed = 0;
        for (std::size_t j = 0; j < oldLines.size(); ++j)
            changed += oldLines[j] != newLines[j];
        FUZZ_CHECK(changed <= 1);
    } else {
        FUZZ_CHECK(newLines.size() > oldLines.size() && newLines.size() <= oldLines.size() + 3);
        FUZZ_CHECK(inOrder(oldLines, newLines));
    }
    return 0;
}
