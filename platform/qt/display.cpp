#include "platform/qt/display.h"

#include <QStringDecoder>

#include "platform/bytes.h"
#include "platform/cp1252.h"

namespace melodex {

QString fromBytes(std::string_view bytes) {
    const auto size = static_cast<qsizetype>(bytes.size());
    if (isAscii(bytes)) return QString::fromLatin1(bytes.data(), size);
    // A leading byte-order mark is part of the line: kept, so that the text gives
    // its bytes back.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(QByteArrayView(bytes.data(), size));
    if (!utf8.hasError()) return text;
    text.resize(size);
    QChar* out = text.data();
    for (unsigned char c : bytes)
        *out++ = QChar(cp1252ToUnicode(c));
    return text;
}

std::string toBytes(const QString& text) {
    return text.toUtf8().toStdString();
}

QString fromBytesPath(const std::string& path) {
    // As QFile::decodeName, but a leading byte-order mark stays part of the name.
    QStringDecoder local(QStringDecoder::System,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return local.decode(QByteArrayView(path.data(), static_cast<qsizetype>(path.size())));
}

} // namespace melodex
