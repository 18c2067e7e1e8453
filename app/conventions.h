#pragma once
// Small window-level rules that need no window: the application title, the
// error box's full stop, the counter text.
#include <cstdint>
#include <string>

#include "platform/songtags.h"

namespace melodex {

// The executable's file name without its folder, cut at its first ".", with
// every letter after the first lowered: ".../MELODEX.V2.EXE" gives "Melodex".
std::string applicationTitle(const std::string& exePath);

// The error box's text: a full stop is added when the message is not empty and
// its last byte comes after "." in byte order.
std::string errorBoxText(const std::string& message);

// "%d sur %d mp3 au total."
std::string counterText(std::int32_t listed, std::int32_t total);

// A song's duration and bitrate, to choose between copies: "3:07, 192 kbit/s",
// either alone when the other is unknown, empty when both are.
std::string songFactsText(const SongTags& tags);

} // namespace melodex
