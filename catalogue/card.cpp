/*
 * Converts a disc card between its "key=value" text and a DiscCard, and makes lines of plain
 * wording from it. Lines with unknown keys are kept in others, so parseCard followed by cardText
 * does not lose them.
 */
#include "catalogue/card.h"

#include "platform/bytes.h"
#include "platform/lines.h"

namespace melodex {

namespace {
constexpr std::string_view kRangement = "Rangement=";
constexpr std::string_view kPretA = "Prêté à=";
constexpr std::string_view kNotes = "Notes=";

// Up to the first line break: a one-line field.
std::string_view firstLine(std::string_view s) {
    return s.substr(0, s.find_first_of("\r\n"));
}
} // namespace

bool parseCard(std::string_view text, DiscCard& card) {
    // Cleared before the checks, so a refused text leaves an empty card, not the previous one.
    card = DiscCard{};
    if (text.size() > kCardMostBytes || !isUtf8(text)) return false;
    std::vector<std::string_view> notes;
    forEachLine(text, [&](std::string_view line) {
        if (line.starts_with(kRangement))
            card.rangement.assign(line.substr(kRangement.size()));
        else if (line.starts_with(kPretA))
            card.pretA.assign(line.substr(kPretA.size()));
        else if (line.starts_with(kNotes))
            notes.push_back(line.substr(kNotes.size()));
        else if (!line.empty())
            card.others.emplace_back(line);
    });
    // Joined by index, so an empty first note keeps its line: "Notes=" then "Notes=b" gives "\nb".
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (i > 0) card.notes.push_back('\n');
        card.notes.append(notes[i]);
    }
    return true;
}

std::string cardText(const DiscCard& card) {
    std::string out;
    const auto line = [&out](std::string_view key, std::string_view value) {
        out.append(key).append(value).push_back('\n');
    };
    // Cut at the first break, or "Box 3\nNotes=x" would be read back as a place and a note.
    if (!card.rangement.empty()) line(kRangement, firstLine(card.rangement));
    if (!card.pretA.empty()) line(kPretA, firstLine(card.pretA));
    if (!card.notes.empty()) forEachLine(card.notes, [&](std::string_view l) { line(kNotes, l); });
    // Unknown lines go last, in their original order, wherever they stood before.
    for (const std::string& other : card.others)
        out.append(other).push_back('\n');
    return out;
}

// Leaves out card.others; parseCard cannot read this form back.
std::vector<std::string> cardLines(const DiscCard& card) {
    std::vector<std::string> out;
    if (!card.rangement.empty())
        out.push_back("Rangement : " + std::string(firstLine(card.rangement)));
    if (!card.pretA.empty()) out.push_back("Prêté à " + std::string(firstLine(card.pretA)));
    if (!card.notes.empty())
        forEachLine(card.notes, [&](std::string_view l) { out.emplace_back(l); });
    return out;
}

} // namespace melodex
