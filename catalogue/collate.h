#pragma once
// Alphabetical order of the sorted lists (selector, result list in catalogue
// mode): accented Latin letters filed with their base letter (É with E), as a
// French reader expects; lines equal but for accents and case stand together,
// the accents deciding first (the fewer, the sooner), then the raw bytes, so
// that lines equal but for case come side by side and the order is total and
// stable. Lines are bytes: a line that is valid UTF-8 is read as UTF-8, any
// other as Windows-1252. The folding here is the one every comparison of
// names builds on ("Doublons" folds further, never otherwise).
#include <cstddef>
#include <string>
#include <string_view>

namespace melodex {

// The lower case of one character: "A".."Z", the letters of the Latin blocks
// (U+00C0..U+024F, U+1E00..U+1EFF) by Unicode's simple case mapping, and the
// basic Greek and Cyrillic capitals; any other character is its own.
char32_t lowerCase(char32_t c);

// The fold of one character, in UTF-8, written to `to` (at most four bytes);
// returns how many: its lower case, the Latin letters of U+00C0..U+017F as
// their base letters (é as "e", Æ as "ae", ß as "ss"), and nothing for a
// combining accent. Never longer than the character's own UTF-8 by more than
// half.
std::size_t foldChar(char32_t c, char* to);
void appendFolded(std::string& out, char32_t c);

// The fold the broad search compares words with: foldChar, and besides it
// the typographic apostrophes as "'", the dashes as "-" and the no-break
// spaces as a space, so that a name typed on a plain keyboard finds one
// written with a word processor. The order of lists does not use it.
std::size_t searchFoldChar(char32_t c, char* to);
// text with every character folded so, read as a line is (UTF-8 when it is
// valid UTF-8, else Windows-1252), appended to out.
void appendSearchFold(std::string& out, std::string_view text);

// The sort key of a line: every character folded; compare keys with plain
// byte comparison.
std::string collationKey(std::string_view line);
// Appends the sort key of line to key (no allocation while key has room).
void appendCollationKey(std::string& key, std::string_view line);
// The order of two lines of equal keys (<0, 0, >0): by their accents, then by
// their raw bytes. Asks for no memory.
int collateTie(std::string_view a, std::string_view b);
// <0, 0, >0 like strcmp: by collationKey, then as collateTie.
int collateCompare(std::string_view a, std::string_view b);

} // namespace melodex
