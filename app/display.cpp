/*
 * Converts between the program's byte strings and Qt's text. Bytes may be UTF-8 or Windows-1252
 * with nothing to say which, so fromBytes tries them in that order. toBytes always gives UTF-8, so
 * a Windows-1252 name does not come back as the same bytes.
 */
#include "app/display.h"

#include <QFile>
#include <QStringDecoder>

namespace melodex {

namespace {
// Windows-1252 bytes 0x80..0x9F; the rest of the upper half is Latin-1.
const char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool isAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}
} // namespace

QString fromBytes(std::string_view bytes) {
    const auto size = static_cast<qsizetype>(bytes.size());
    if (isAscii(bytes)) return QString::fromLatin1(bytes.data(), size);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes.data(), size));
    if (!utf8.hasError()) return text;
    // One invalid sequence makes the whole string be read again as Windows-1252. Each byte gives
    // one QChar, so size is exact: the bytes E9 74 E9 give "été".
    text.resize(size);
    QChar* out = text.data();
    for (unsigned char c : bytes)
        *out++ = QChar(c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : char16_t(c));
    return text;
}

std::string toBytes(const QString& text) {
    return text.toUtf8().toStdString();
}

QString fromBytesPath(const std::string& path) {
    return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

} // namespace melodex
