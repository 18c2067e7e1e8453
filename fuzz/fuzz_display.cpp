// Showing a line: valid UTF-8 shows as UTF-8, anything else byte for byte as
// Windows-1252; the result list keeps each line cut at 4095 bytes. A path
// handed to Qt's file classes names the same bytes when it is UTF-8.
#include <QFile>
#include <QModelIndex>
#include <QString>
#include <algorithm>
#include <string>
#include <vector>

#include "app/resultmodel.h"
#include "catalogue/textrules.h"
#include "fuzzutil.h"
#include "platform/bytes.h"
#include "platform/qt/display.h"

using namespace melodex;

namespace {

// UTF-8 as the standard has it: shortest forms only, no surrogates, at most U+10FFFF.
bool validUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n;
        char32_t cp, min;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3, cp = c & 0x07, min = 0x10000;
        } else {
            return false;
        }
        for (std::size_t k = 1; k <= n; ++k) {
            if (i + k >= s.size()) return false;
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

void checkShown(std::string_view bytes) {
    const QString shown = fromBytes(bytes);
    if (validUtf8(bytes)) {
        FUZZ_CHECK(toBytes(shown) == bytes);
        return;
    }
    FUZZ_CHECK(shown.size() == static_cast<qsizetype>(bytes.size()));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        const char16_t u = shown[static_cast<qsizetype>(i)].unicode();
        if (b < 0x80 || b >= 0xA0)
            FUZZ_CHECK(u == b);
        else
            FUZZ_CHECK(u >= 0x80);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    checkShown(input);
    if (validUtf8(input) && input.find('\0') == std::string_view::npos) {
        const QByteArray back = QFile::encodeName(fromBytesPath(std::string(input)));
        FUZZ_CHECK(std::string_view(back.constData(), static_cast<std::size_t>(back.size())) ==
                   input);
    }

    // The lines of the input, as a notice file or a catalogue fills the list.
    std::vector<std::string_view> lines;
    forEachLine(cutAtNul(input), [&lines](std::string_view l) { lines.push_back(l); });
    ResultModel model;
    {
        ResultModel::Batch batch(model);
        for (std::string_view l : lines)
            model.add(l);
        batch.end();
    }
    FUZZ_CHECK(model.count() == static_cast<int>(lines.size()));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Cut at 4095 bytes, or in UTF-8 at the start of the character split there.
        const std::string_view cut = lines[i].substr(0, cutLength(lines[i], ResultModel::kMaxLine));
        FUZZ_CHECK(cut.size() == std::min(lines[i].size(), ResultModel::kMaxLine) ||
                   (isUtf8(lines[i]) && isUtf8(cut) && cut.size() + 3 >= ResultModel::kMaxLine));
        const int row = static_cast<int>(i);
        FUZZ_CHECK(model.line(row) == cut);
        checkShown(cut);
        FUZZ_CHECK(model.data(model.index(row), Qt::DisplayRole).toString() == fromBytes(cut));
    }
    return 0;
}
