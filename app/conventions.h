#pragma once
// Small window-level rules that need no window: the application title, the
// error box's full stop, the counter text, the texts of a song's tags.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/songtags.h"

namespace melodex {

// The executable's file name without its folder, cut at its first ".", with
// every letter after the first lowered: ".../MELODEX.V2.EXE" gives "Melodex".
std::string applicationTitle(const std::string& exePath);

// The error box's text: a full stop is added when the message is not empty and
// its last byte comes after "." in byte order.
std::string errorBoxText(const std::string& message);

// Names in double quotes, as a sentence lists them: ", " between them and
// lastJoin (" et ", " ou ") before the last: "a", "b" et "c".
std::string quotedNames(const std::vector<std::string>& names, std::string_view lastJoin);

// "%d sur %d mp3 au total."
std::string counterText(std::int32_t listed, std::int32_t total);

// The line a plain search that found nothing shows when the broad rule finds
// `found` lines: "Aucune ligne. La recherche large en trouve %d : ...".
std::string broadHintText(std::size_t found);

// What follows a listed entry when its song has tags: "artist – title (m:ss)",
// with the parts it lacks left out ("title (m:ss)", "artist – title", ...).
// Empty when it has none of the three. UTF-8.
std::string tagRunText(const SongTags& tags);

// Every known tag of the song, one "Label : value" per field in the order
// Artiste, Titre, Album, Année, Piste, Genre, Durée, Débit, Taille, joined by
// separator; an unknown field (empty text, 0, or a size of -1) is left out.
// Empty when the song has no tags. UTF-8.
std::string tagSheetText(const SongTags& tags, std::string_view separator);

// A duration as "m:ss" (minutes may go past 59), a size in French units
// ("512 octets", "8,6 Mo").
std::string durationText(unsigned seconds);
std::string sizeText(std::int64_t bytes);

} // namespace melodex
