/*
 * Runs the program's terminal commands. runCommandLine reads the arguments and either answers by
 * itself, hands a query to searchFromTerminal, or returns nothing so that the window starts. A
 * search collects its lines in FoundLines, which is first the sink that searchCatalogues fills and
 * then the source that orderLines sorts by number. The text is then written in that order, and the
 * outcome becomes the exit code.
 */
#include "app/commandline.h"

#include <cstdint>
#include <new>
#include <string_view>
#include <vector>

#include "app/conventions.h"
#include "catalogue/catalogue.h"
#include "catalogue/linesort.h"
#include "catalogue/search.h"
#include "catalogue/stringlist.h"
#include "catalogue/tagfile.h"
#include "platform/bytes.h"
#include "platform/cp1252.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "scan/scanner.h"

namespace melodex {

namespace {

const char* const kUsage =
    "Utilisation : melodex [--cherche REQUÊTE | --aide]\n"
    "\n"
    "Sans option, ouvre la fenêtre.\n"
    "  --cherche REQUÊTE  cherche REQUÊTE dans tous les catalogues, comme la fenêtre\n"
    "                     (la recherche large et ses filtres quand [Recherche] Large=1),\n"
    "                     et écrit chaque ligne trouvée, en UTF-8, ses tags après une\n"
    "                     tabulation ; rien n'est écrit sur le disque.\n"
    "  --aide             affiche cette aide.\n"
    "\n"
    "Code de sortie : 0 des lignes trouvées, 1 aucune, 2 une erreur.\n";

// The lines found, kept as the list keeps them: cut to its longest line, the
// tags only when the song has any.
class FoundLines final : public LineSink, public LineSource {
  public:
    void clearLines() override {
        bytes_.clear();
        lines_.clear();
    }
    void addLine(std::string_view line) override { keep(line, {}); }
    // Fields that plainly hold nothing are dropped here, so that fieldsAt gives an empty view and
    // no tags are parsed for the line.
    void addLineWithTagFields(std::string_view line, std::string_view fields) override {
        keep(line, tagFieldsPlainlyEmpty(fields) ? std::string_view() : fields);
    }
    std::uint32_t lineCount() const override { return static_cast<std::uint32_t>(lines_.size()); }
    // The view points into bytes_: adding or clearing lines may invalidate it, so read only once
    // the search is over.
    std::string_view lineAt(std::uint32_t i) const override {
        const Line& l = lines_[i];
        return std::string_view(bytes_).substr(l.at, l.size);
    }
    bool lineIsAscii(std::uint32_t i) const override { return isAscii(lineAt(i)); }
    std::string_view fieldsAt(std::uint32_t i) const {
        const Line& l = lines_[i];
        return std::string_view(bytes_).substr(l.at + l.size, l.fields);
    }

  private:
    // Where a line starts in bytes_ and the lengths of its text and of its tag fields, which
    // follow it with no separator. Offsets stay right when bytes_ grows and moves, where views
    // would not.
    struct Line {
        std::size_t at;
        std::uint32_t size, fields;
    };
    // The start is taken from bytes_.size() before anything is appended, so the record must be
    // pushed first. After a first line of 20 bytes with 5 bytes of fields, the second starts at
    // 25. Only the line is cut to kMaxSortLine; the fields are kept whole.
    void keep(std::string_view line, std::string_view fields) {
        if (line.size() > kMaxSortLine) line = line.substr(0, cutLength(line, kMaxSortLine));
        lines_.push_back({bytes_.size(), static_cast<std::uint32_t>(line.size()),
                          static_cast<std::uint32_t>(fields.size())});
        bytes_.append(line);
        bytes_.append(fields);
    }
    std::string bytes_;
    std::vector<Line> lines_;
};

// The longest tag text the list shows.
constexpr std::size_t kMostTagText = 1024;

// Empty when the fields are missing, cannot be parsed or hold no tags; the caller then writes no
// TAB either.
std::string tagRunOf(std::string_view fields) {
    SongTags t;
    if (fields.empty() || !parseTagFields(fields, t) || !t.hasTags()) return {};
    for (std::string* s : {&t.artist, &t.title, &t.album, &t.genre})
        if (s->size() > kMostTagText) s->resize(cutLength(*s, kMostTagText));
    return tagRunText(t);
}

} // namespace

// An Error or a lack of memory ends as a message on err and kCommandFailed; other exceptions pass
// through to the caller. Lines already written to out are not taken back.
int searchFromTerminal(const DataPlaces& data, const std::string& query, std::ostream& out,
                       std::ostream& err) {
    try {
        // The selector's discs: the folder's catalogues, in its order.
        const std::vector<std::string> discs = catalogueNames(data.folder);
        // Without a settings file, or with any value other than "1", the plain rule applies.
        const bool broad = fileExists(data.settingsFile) &&
                           Settings(data.settingsFile).read(kSearchSection, kBroadKey, "0") == "1";
        FoundLines found;
        searchCatalogues(
            found, data.folder, discs, query, [] {}, broad ? SearchRule::Broad : SearchRule::Plain);
        // Holds line numbers, not lines: found itself stays as filled, and both the text and the
        // tags are looked up by the same number.
        std::vector<std::uint32_t> order;
        orderLines(found, order);
        std::string text;
        for (const std::uint32_t i : order) {
            text += shownUtf8(found.lineAt(i));
            const std::string run = tagRunOf(found.fieldsAt(i));
            if (!run.empty()) {
                text += '\t';
                text += run;
            }
            text += '\n';
            // Written out in blocks of at least 65536 bytes, so a long result is not built whole
            // in memory a second time.
            if (text.size() >= (1u << 16)) {
                out.write(text.data(), static_cast<std::streamsize>(text.size()));
                text.clear();
            }
        }
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        // A failed write leaves the stream in its failed state, so one check covers every block.
        // It must follow the flush, since buffered text may fail only there, as on a full disk.
        if (!out) throw writeError();
        return order.empty() ? kFoundNone : kFoundSome;
    } catch (const Error& e) {
        err << e.what() << '\n';
    } catch (const std::bad_alloc&) {
        err << "Mémoire insuffisante pour cette recherche.\n";
    }
    return kCommandFailed;
}

// Unknown options give nullopt rather than an error, which leaves Qt's own, such as "-platform",
// to the window's start.
std::optional<int> runCommandLine(int argc, const char* const* argv, const std::string& exePath,
                                  const UserPlaces& places, std::ostream& out, std::ostream& err) {
    if (argc < 2) return std::nullopt;
    const std::string_view option = argv[1];
    if (option == "--aide") {
        (argc == 2 ? out : err) << kUsage;
        // Help that was asked for properly goes to out with code 0; with extra arguments the same
        // text goes to err with code 2.
        return argc == 2 ? kFoundSome : kCommandFailed;
    }
    if (option != "--cherche") return std::nullopt;
    // An unquoted query of two words arrives as two arguments, making argc 4, and is refused
    // rather than searched by its first word.
    if (argc != 3) {
        err << (argc < 3 ? "L'option --cherche attend une requête."
                         : "L'option --cherche attend une seule requête (entre guillemets si "
                           "elle a des blancs).")
            << "\n\n"
            << kUsage;
        return kCommandFailed;
    }
    return searchFromTerminal(dataPlaces(exePath, places), argv[2], out, err);
}

} // namespace melodex
