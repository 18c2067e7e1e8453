#pragma once
// A disc's card: where the disc is kept, who has it, and a note. The file
// "<disc name>.fiche" beside its catalogue: UTF-8 text, one "key=value" per
// line ("Rangement=", "Prêté à=", and one "Notes=" per line of the note), LF
// or CR LF read, LF written. Lines of other keys are kept as they stand when
// the card is written again; an empty card is no file.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace melodex {

// A card larger than this is no card: shown empty, and read no further.
inline constexpr std::size_t kCardMostBytes = 64 * 1024;

struct DiscCard {
    std::string rangement;           // where it is kept; one line
    std::string pretA;               // who has it; one line
    std::string notes;               // lines joined by LF
    std::vector<std::string> others; // lines of other keys, as they stood

    // Nothing to keep: no field and no other line.
    bool empty() const {
        return rangement.empty() && pretA.empty() && notes.empty() && others.empty();
    }
    bool operator==(const DiscCard&) const = default;
};

// The card a text holds; false when the text cannot be one (not UTF-8, larger
// than kCardMostBytes): card is then left empty.
bool parseCard(std::string_view text, DiscCard& card);
// The text of a card, as it is written: its three keys first, then the other
// lines. A field's line breaks cannot stand in one line: Rangement and Prêté à
// keep their first line, and the note takes one "Notes=" line per line.
std::string cardText(const DiscCard& card);
// The card's lines, as the selector's tooltip and the insert-disc warning show
// them: "Rangement : …", "Prêté à …", then the note; empty fields left out.
std::vector<std::string> cardLines(const DiscCard& card);

} // namespace melodex
