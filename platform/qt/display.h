#pragma once
// Text decoding for Qt. Bytes on screen: lines and names are bytes. A text that is valid UTF-8
// shows as UTF-8; any other (a catalogue written on Windows) as Windows-1252, so its accents read
// right. Typed text becomes bytes as UTF-8.
#include <QString>
#include <string>
#include <string_view>

namespace melodex {

QString fromBytes(std::string_view bytes);
std::string toBytes(const QString& text);
// A path for Qt's file classes: the bytes as the local 8-bit file name.
QString fromBytesPath(const std::string& path);

} // namespace melodex
