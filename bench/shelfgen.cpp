/*
 * Generates repeatable catalogues and song trees on disk, with the random choices drawn from a
 * seeded Rng. makeCatalogue and makeShelf build a catalogue's text and its song tags together in
 * catalogueText, then hand both to writeCatalogue, which writes the pair of files and counts their
 * bytes. The three tree makers write real folders and files instead, and return a song count. The
 * order of draws is part of the output: adding, dropping or moving one changes everything drawn
 * after it from the same Rng.
 */
#include "bench/shelfgen.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "catalogue/tagfile.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "tests/mp3make.h"
#include "tests/songmake.h"

namespace melodex::bench {

namespace {

// splitmix64: the same numbers on every platform and library.
struct Rng {
    // The whole state is this one number, moved on by a fixed step per draw. A copy would replay
    // the same numbers, which is why the helpers take their Rng by reference.
    std::uint64_t s;
    std::uint64_t next() {
        std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1. n must be above zero, since it is the divisor; the remainder is taken on
    // unsigned values, so the result cannot be negative.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    // With perThousand 50, the draws 0 to 49 out of 0 to 999 give true, so 5 %. It uses up one
    // draw whatever the odds.
    bool chance(int perThousand) { return below(1000) < perThousand; }
    // Taking the array by reference lets the compiler supply its length N, so a list can grow
    // without a count to update. A new length or order still changes what a given seed produces.
    template <class T, std::size_t N> const char* pick(const T (&list)[N]) {
        return list[below(static_cast<int>(N))];
    }
};

// Used both for folder names and for the genre in the tags. The words in this list and the next
// two are plain ASCII, so their bytes are the same in a Windows-1252 and a UTF-8 catalogue.
constexpr const char* kGenres[] = {
    "Rock",    "Pop",    "Jazz",  "Blues",  "Classique", "Chanson",        "Electro",
    "Funk",    "Soul",   "Metal", "Reggae", "Hip-Hop",   "Folk",           "Country",
    "Variete", "Punk",   "Disco", "House",  "Techno",    "Ambient",        "World",
    "Latino",  "Gospel", "Swing", "Opera",  "Indie",     "Bande Originale"};

constexpr const char* kArtistWords[] = {
    "Black",   "White",  "Red",     "Blue",    "Golden",   "Silver",  "Midnight", "Electric",
    "Rolling", "Stone",  "Dream",   "Machine", "Brothers", "Sisters", "Band",     "Orchestra",
    "Johnny",  "Marie",  "Pierre",  "Jean",    "Michel",   "Anna",    "Paul",     "David",
    "Smith",   "Martin", "Bernard", "Dubois",  "Moreau",   "Laurent", "Simon",    "Michaud",
    "Fleur",   "Noir",   "Soleil",  "Lune",    "Etoile",   "Tiger",   "Eagle",    "Wolf",
    "Crystal", "Velvet", "Thunder", "Storm",   "River",    "Ocean",   "Desert",   "Mountain",
    "Night",   "Day",    "Morning", "Echo",    "Harmony",  "Rhythm",  "Groove",   "Funky",
    "Queen",   "King",   "Prince",  "Duke",    "Count",    "Lady",    "Captain",  "Doctor"};

// "Love" and "Zanzibar" are absent here and from the artist words: catalogueText plants them at
// set rates, and listing them would upset those rates.
constexpr const char* kWords[] = {
    "Time",  "World",   "Heart",  "Night",   "Day",     "Sun",   "Moon",      "Rain",
    "Fire",  "Water",   "Road",   "Home",    "Dance",   "Song",  "Blues",     "Dream",
    "Light", "Dark",    "Baby",   "Girl",    "Boy",     "Man",   "Woman",     "Life",
    "Death", "Summer",  "Winter", "Spring",  "Autumn",  "City",  "Street",    "Train",
    "Paris", "London",  "Berlin", "Rome",    "Memphis", "Texas", "Mexico",    "Brazil",
    "Amour", "Coeur",   "Nuit",   "Jour",    "Soleil",  "Pluie", "Route",     "Maison",
    "Danse", "Chanson", "Reve",   "Lumiere", "Temps",   "Monde", "Ville",     "Rue",
    "Again", "Forever", "Never",  "Always",  "Tonight", "Today", "Yesterday", "Tomorrow",
    "Run",   "Walk",    "Fly",    "Fall",    "Rise",    "Shine", "Burn",      "Break",
    "Free",  "Wild",    "Young",  "Old",     "New",     "Last",  "First",     "Lonely",
    "Happy", "Sad",     "Crazy",  "Sweet",   "Bitter",  "Cold",  "Hot",       "Slow",
    "Fast",  "High",    "Low",    "Deep",    "Gone",    "Lost",  "Found",     "Back",
    "Down",  "Up",      "Out",    "In",      "On",      "Over",  "Under",     "Away",
    "Remix", "Live",    "Edit",   "Version", "Part",    "Intro", "Outro",     "Theme",
    "Jump",  "Quiet",   "Joy",    "Kiss",    "Jazz",    "Box",   "Six",       "Sky"};

// Windows-1252 words: accented letters as single bytes above 127.
constexpr const char* kAccented[] = {"Caf\xE9",
                                     "\xC9t\xE9",
                                     "No\xEBl",
                                     "Gar\xE7on",
                                     "Ch\xE2teau",
                                     "F\xEAte",
                                     "R\xEAve",
                                     "Mis\xE8re",
                                     "\xC0 la plage",
                                     "Br\xFBl\xE9",
                                     "D\xE9j\xE0",
                                     "Fran\xE7oise",
                                     "H\xE9l\xE8ne",
                                     "Ren\xE9",
                                     "M\xE9lodie",
                                     "Ol\xE9",
                                     "Pi\xF1"
                                     "a",
                                     "Se\xF1or",
                                     "M\xFC"
                                     "nchen",
                                     "K\xF6ln",
                                     "\xC6on",
                                     "S\x9C"
                                     "ur",
                                     "Z\xFCrich",
                                     "Stra\xDF"
                                     "e"};

// The songs' tags use words of their own (UTF-8), so that a query can find a
// song by its tags alone, as on a disc of "Piste 07.mp3" files.
constexpr const char* kTagFirstNames[] = {
    "Nina",    "Ella",       "Django", "Édith",   "Françoise", "Serge",  "Léo",    "Barbara",
    "Zoé",     "Amélie",     "Björn",  "Agnès",   "Otis",      "Aretha", "Etta",   "Chet",
    "Dizzy",   "Thelonious", "Sonny",  "Ornette", "Gil",       "Herbie", "Wynton", "Cesaria",
    "Ibrahim", "Youssou",    "Astrud", "João",    "Mercedes",  "Violeta"};
constexpr const char* kTagLastNames[] = {
    "Ferrand",   "Okonkwo",   "Lindqvist",  "Marchetti", "Bécaud",    "Duval",
    "Kowalski",  "Nakamura",  "Østergaard", "Quintero",  "Vasquez",   "Whitfield",
    "Yamada",    "Brassens",  "Garnier",    "Lefèvre",   "Müller",    "Dvořák",
    "Sørensen",  "Castañeda", "Brennan",    "Holloway",  "Pemberton", "Ashcroft",
    "Delacroix", "Fontaine",  "Rousseau",   "Beaumont",  "Chevalier", "Moreno"};
constexpr const char* kTagWords[] = {
    "Crépuscule", "Aube",    "Orage",     "Brume",      "Marée",    "Horizon",   "Silence",
    "Voyage",     "Mirage",  "Écho",      "Rivière",    "Forêt",    "Printemps", "Automne",
    "Hiver",      "Lumière", "Ombre",     "Désir",      "Souvenir", "Nocturne",  "Sérénade",
    "Ballade",    "Valse",   "Tango",     "Rhapsodie",  "Prélude",  "Fugue",     "Caprice",
    "Romance",    "Élégie",  "Berceuse",  "Complainte", "Cantate",  "Sonate",    "Étude",
    "Impromptu",  "Rêverie", "Fantaisie", "Toccata",    "Harbor",   "Lantern",   "Meadow",
    "Compass",    "Ember",   "Willow",    "Glacier",    "Canyon",   "Velours",   "Saudade",
    "Bossa",      "Samba",   "Rumba",     "Mambo",      "Calypso",  "Habanera",  "Boléro",
    "Menuet"};
// Neither this word nor the next is in kTagWords, so how often they turn up is decided only in
// tagAlbum and tagSong.
constexpr const char* kRareTagWord = "Quasar";   // one tag line in 100,000
constexpr const char* kCommonTagWord = "Minuit"; // about 5 % of the tagged songs

// An accented word: as listed (Windows-1252, a catalogue made on Windows) or
// in UTF-8 (one made on Linux).
void appendAccented(std::string& out, Rng& r, bool utf8) {
    // The word is drawn before the encoding is looked at, so both encodings use one draw and get
    // the same word.
    const char* word = r.pick(kAccented);
    if (!utf8) {
        out += word;
        return;
    }
    // Each byte becomes a code point, then one to three UTF-8 bytes. For 0xE9, U+00E9: 0xC0 | 3
    // gives C3 and 0x80 | 0x29 gives A9. The cast to unsigned char matters because a plain char
    // may be signed, which would make bytes above 127 negative.
    for (const char* p = word; *p; ++p) {
        const char16_t c = cp1252ToUnicode(static_cast<unsigned char>(*p));
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Needed for Windows-1252 signs such as the euro, U+20AC, which becomes E2 82 AC. No
            // four-byte form is needed, as a char16_t ends at U+FFFF.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
}

void appendWords(std::string& out, Rng& r, int count) {
    for (int i = 0; i < count; ++i) {
        // The space goes only between words. Nothing separates the first word from text already in
        // out, so a caller adding to a non-empty string must put its own space first.
        if (i) out += ' ';
        out += r.pick(kWords);
    }
}

std::string name(Rng& r, int minWords, int maxWords, int accentPerThousand, bool utf8 = false) {
    std::string s;
    // Both bounds are included: for 1 and 4, below(4) gives 0 to 3, hence 1 to 4 words. The same
    // word may come up twice.
    appendWords(s, r, minWords + r.below(maxWords - minWords + 1));
    if (r.chance(accentPerThousand)) {
        s += ' ';
        appendAccented(s, r, utf8);
    }
    return s;
}

std::string artist(Rng& r, bool utf8) {
    std::string s;
    // 15 % of artists start with "The"; one to three words follow, and 5 % end with an accented
    // word.
    if (r.chance(150)) s = "The ";
    const int n = 1 + r.below(3);
    for (int i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += r.pick(kArtistWords);
    }
    if (r.chance(50)) {
        s += ' ';
        appendAccented(s, r, utf8);
    }
    return s;
}

void writeFile(const std::string& path, const std::string& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    // The result of fclose counts too: fwrite may only have filled the buffer, and a full disk can
    // then show up first when closing flushes it.
    if (!f || std::fwrite(data.data(), 1, data.size(), f) != data.size() || std::fclose(f) != 0)
        throw std::runtime_error("cannot write " + path);
}

void makeFolder(const std::string& path) {
    // A folder that is already there is accepted, so a run can be repeated over an old tree and
    // makeTaggedTree can ask for the same artist folder five times. mkdir makes one level only, so
    // the parent must exist.
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot create " + path);
}

std::string tagWords(Rng& t, int minWords, int maxWords) {
    std::string s;
    const int n = minWords + t.below(maxWords - minWords + 1);
    for (int i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += t.pick(kTagWords);
    }
    return s;
}

// The songs of one folder of tracks: its artist, album, genre and year, drawn
// from their own random numbers so that the catalogue's lines stay the same.
struct Album {
    // When false, tagSong leaves the text fields of the folder's songs empty, whatever the other
    // members hold.
    bool tagged;
    std::string artist, album, genre;
    unsigned year;
};

Album tagAlbum(Rng& t) {
    Album a;
    // The remaining fields are drawn even for an untagged folder, so this outcome does not shift
    // the later draws made here.
    a.tagged = !t.chance(120); // a folder ripped without tags
    a.artist = std::string(t.pick(kTagFirstNames)) + " " + t.pick(kTagLastNames);
    a.album = tagWords(t, 1, 3);
    if (t.chance(20)) a.album += " " + std::string(kCommonTagWord);
    a.genre = t.pick(kGenres);
    // Years run from 1955 to 2024.
    a.year = 1955 + static_cast<unsigned>(t.below(70));
    return a;
}

SongTags tagSong(Rng& t, const Album& a, int track, std::uint64_t line) {
    SongTags s;
    // A file time as the tag file holds it, in nanoseconds.
    const auto seconds = static_cast<std::int64_t>(1600000000 + t.below(100000000));
    // The second term fills the part below one second, so times are not whole seconds: 1600000000
    // gives 1600000000600000000. The largest value is about 1.7e18, well within 64 signed bits.
    s.mtime = seconds * 1000000000 + seconds % 1000000000;
    const unsigned bitrates[] = {128, 160, 192, 256, 320};
    s.bitrate = bitrates[t.below(5)];
    s.seconds = 90 + static_cast<unsigned>(t.below(420));
    // One kbit/s is 125 bytes a second, so 200 s at 128 kbit/s gives 3,200,000 bytes, plus 4096.
    // This must come before the untagged case below sets both factors to zero.
    s.size = static_cast<std::int64_t>(s.seconds) * s.bitrate * 125 + 4096;
    // Every song of an untagged folder ends here, and 4 % of the songs in the others. Size and
    // time stay filled in; the title is not drawn.
    if (!a.tagged || t.chance(40)) {
        s.bitrate = s.seconds = 0; // read from no tag: only the file's facts
        return s;
    }
    s.artist = a.artist;
    s.album = a.album;
    s.genre = a.genre;
    s.year = a.year;
    s.track = static_cast<unsigned>(track);
    s.title = tagWords(t, 1, 4);
    if (t.chance(40)) s.title = std::string(kCommonTagWord) + " " + s.title;
    if (line % 100000 == 25000) s.title += " " + std::string(kRareTagWord);
    return s;
}

// The entries of one catalogue, each followed by CR LF. `line` counts the
// lines already made on the whole shelf (for the rare word); utf8: accented
// letters in UTF-8 rather than Windows-1252 (the same random draws either way).
// With tags, each entry's song tags go there, drawn from t.
std::string catalogueText(const std::string& disc, int entries, Rng& r, std::uint64_t& line,
                          bool utf8, std::vector<TagLine>* tags = nullptr, Rng* t = nullptr) {
    // tags and t go together: when tags is given, t is dereferenced and must be given too. Without
    // them the text is still the same, because the tag draws never touch r.
    std::string out;
    // A guess at 72 bytes per entry, to avoid repeated copying as the text grows. Longer entries
    // still fit, since the string can grow past it.
    out.reserve(static_cast<std::size_t>(entries) * 72);
    int made = 0;
    while (made < entries) {
        // One folder of tracks: 1 to 4 folders deep.
        const int depth = 1 + r.below(4);
        std::string folder = disc + ":\\";
        // Depth 1 is artist only, 2 adds the album, 3 puts a genre in front, and 4 adds a last
        // folder, CD1 to CD3.
        if (depth >= 3) folder.append(r.pick(kGenres)).append("\\");
        folder.append(artist(r, utf8)).append("\\");
        // Drawn even at depth 1, where there is no album folder to carry the word.
        const bool loveAlbum = r.chance(8);
        if (depth >= 2) {
            std::string album = name(r, 1, 4, 50, utf8);
            if (loveAlbum) album += " Love";
            folder.append(album).append("\\");
        }
        if (depth == 4) folder.append("CD").append(std::to_string(1 + r.below(3))).append("\\");
        const char* ext = r.chance(100) ? ".MP3" : ".mp3";
        const int tracks = 6 + r.below(14);
        const Album album = tags ? tagAlbum(*t) : Album{};
        // A folder has 6 to 19 tracks but is cut short once the catalogue has its entries, so the
        // total is exact. line moves on with each entry and is the caller's variable, so it
        // carries over to the next catalogue.
        for (int track = 1; track <= tracks && made < entries; ++track, ++made, ++line) {
            // Marks where this entry begins, so that its full path can be copied out for the tag
            // line before CR LF is added.
            const std::size_t start = out.size();
            out += folder;
            char number[16];
            std::snprintf(number, sizeof number, "%02d - ", track);
            out += number;
            std::string title = name(r, 1, 5, 50, utf8);
            if (r.chance(45)) title.insert(0, "Love ");
            if (line % 100000 == 50000) title += " Zanzibar";
            out += title;
            out += ext;
            if (tags) tags->push_back({out.substr(start), tagSong(*t, album, track, line)});
            out += "\r\n";
        }
    }
    return out;
}

} // namespace

// Writes folder/disc.dsk and, after it, its tag file made for it as written.
std::uint64_t writeCatalogue(const std::string& folder, const std::string& disc,
                             const std::string& text, const std::vector<TagLine>& tags) {
    const std::string dsk = folder + "/" + disc + ".dsk";
    writeFile(dsk, text);
    DskStamp stamp = catalogueStamp(text);
    // The count comes from the tags, not from the text, so tags must hold exactly one item per
    // catalogue line, as catalogueText makes them.
    stamp.entries = tags.size();
    std::string tagText = tagFileHeader(stamp);
    for (const TagLine& l : tags)
        appendTagLine(tagText, l);
    writeFile(tagFilePath(folder + "/", disc), tagText);
    // Counts the bytes of both files; makeShelf adds these up over its discs.
    return text.size() + tagText.size();
}

std::uint64_t makeCatalogue(const std::string& folder, const std::string& name, int entries,
                            std::uint64_t seed) {
    makeFolder(folder);
    // The xor with a non-zero constant starts t from a different state than r, whatever the seed.
    Rng r{seed}, t{seed ^ 0x7A6Full};
    std::uint64_t line = 1; // no rare word here
    std::vector<TagLine> tags;
    const std::string text = catalogueText(name, entries, r, line, false, &tags, &t);
    return writeCatalogue(folder, name, text, tags);
}

std::uint64_t makeShelf(const std::string& folder, int discs, int perDisc, std::uint64_t seed) {
    makeFolder(folder);
    // Both streams and the line counter run on through all discs, so a disc depends on those
    // before it. A larger shelf with the same seed and perDisc repeats the same draws for its
    // first discs.
    Rng r{seed}, t{seed ^ 0x7A6Full};
    std::uint64_t line = 0;
    std::uint64_t bytes = 0;
    std::vector<TagLine> tags;
    // The quarter is rounded down: of 10 discs, 10 / 4 = 2, so discs 9 and 10 are in UTF-8. With
    // fewer than four discs, none is.
    for (int d = 1; d <= discs; ++d) {
        char disc[24];
        std::snprintf(disc, sizeof disc, "CDMP3_%04d", d);
        // The last quarter of the shelf was catalogued on Linux.
        const bool utf8 = d > discs - discs / 4;
        // writeCatalogue writes and counts all that is in tags, so the previous disc's lines must
        // go first.
        tags.clear();
        const std::string text = catalogueText(disc, perDisc, r, line, utf8, &tags, &t);
        bytes += writeCatalogue(folder, disc, text, tags);
    }
    return bytes;
}

int makeTree(const std::string& folder, int files, std::uint64_t seed) {
    // Returns how many files end in .mp3 or .MP3, do not start with "._" and have no dot folder
    // made here above them.
    Rng r{seed};
    struct Dir {
        std::string path;
        int depth;
        bool hidden; // it or a folder above it starts with "."
    };
    std::vector<Dir> dirs{{folder, 0, false}};
    makeFolder(folder);
    // About one folder per 20 files, the root included: the loop starts at 1, so fewer than 40
    // files all go in the root.
    const int folders = files / 20;
    for (int i = 1; i < folders; ++i) {
        // Draws again until the parent is less than five deep, so no folder is deeper than 5. This
        // ends because the root, at depth 0, is always in the list.
        const Dir* parent = &dirs[static_cast<std::size_t>(r.below(static_cast<int>(dirs.size())))];
        while (parent->depth >= 5)
            parent = &dirs[static_cast<std::size_t>(r.below(static_cast<int>(dirs.size())))];
        const bool dot = r.chance(10);
        // The number at the end keeps names apart when the words repeat. name is left at its
        // default encoding, so accented folder and file names hold raw Windows-1252 bytes, not
        // valid UTF-8.
        std::string leaf = (dot ? "." : "") + name(r, 1, 3, 50) + " " + std::to_string(i);
        Dir d{parent->path + "/" + leaf, parent->depth + 1, parent->hidden || dot};
        makeFolder(d.path);
        // push_back may move the whole vector and leave parent dangling, so everything needed from
        // parent has been read into d by now.
        dirs.push_back(std::move(d));
    }
    constexpr const char* kOther[] = {".jpg", ".txt", ".m3u", ".nfo", ".flac",
                                      ".wav", ".ogg", ".cue", ".png", ".ini"};
    int found = 0;
    for (int i = 0; i < files; ++i) {
        // A reference is enough here because dirs no longer grows.
        const Dir& d = dirs[static_cast<std::size_t>(r.below(static_cast<int>(dirs.size())))];
        const bool mp3 = r.chance(200);
        const bool dot = r.chance(20);
        std::string leaf = dot ? "._" : "";
        char number[16];
        std::snprintf(number, sizeof number, "%02d - ", i % 100);
        leaf += number;
        leaf += name(r, 1, 4, 50);
        // i makes each path unique. Two equal names would open the same file and make the returned
        // count too high.
        leaf += " " + std::to_string(i);
        leaf += mp3 ? (r.chance(150) ? ".MP3" : ".mp3") : r.pick(kOther);
        // The files are left empty: only their names and places matter to this tree.
        const int fd = ::open((d.path + "/" + leaf).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) throw std::runtime_error("cannot create a file in " + d.path);
        ::close(fd);
        if (mp3 && !dot && !d.hidden) ++found;
    }
    return found;
}

int makeTaggedTree(const std::string& folder, int files, std::uint64_t seed) {
    using namespace melodex::test;
    Rng r{seed};
    makeFolder(folder);
    const std::string audio = mpegFrames(8);
    // 100 artists with 5 albums each. As 500 is a multiple of 4, i % 4 is the same for all songs
    // of one album folder, so each folder holds a single kind of tagging.
    constexpr int kFolders = 500;
    for (int i = 0; i < kFolders; ++i) {
        makeFolder(folder + "/Artist " + std::to_string(i / 5));
        makeFolder(folder + "/Artist " + std::to_string(i / 5) + "/Album " + std::to_string(i % 5));
    }
    for (int i = 0; i < files; ++i) {
        // Song 1207 goes to folder 207, which is Artist 41, Album 2, as track 3; 1207 % 4 = 3
        // makes it one without tags.
        const int f = i % kFolders;
        // Must match case 1 of the switch, the ID3v2.4 files whose frames are marked 3, that
        // version's number for UTF-8. The other kinds get Windows-1252 bytes.
        const bool utf8 = i % 4 == 1;
        const std::string artist = name(r, 1, 3, 50, utf8);
        const std::string title = name(r, 1, 4, 50, utf8);
        const std::string album = "Album " + std::to_string(f % 5);
        const std::string year = std::to_string(1960 + r.below(60));
        const std::string track = std::to_string(i / kFolders + 1);
        std::string bytes;
        switch (i % 4) {
        case 0:
            bytes = id3v2Tag(
                        3, id3v2Frame(3, "TPE1", 0, artist) + id3v2Frame(3, "TIT2", 0, title) +
                               id3v2Frame(3, "TALB", 0, album) + id3v2Frame(3, "TYER", 0, year) +
                               id3v2Frame(3, "TRCK", 0, track) + id3v2Frame(3, "TCON", 0, "(17)")) +
                    audio;
            break;
        case 1:
            bytes =
                id3v2Tag(4, id3v2Frame(4, "TPE1", 3, artist) + id3v2Frame(4, "TIT2", 3, title) +
                                id3v2Frame(4, "TALB", 3, album) + id3v2Frame(4, "TDRC", 3, year) +
                                id3v2Frame(4, "TRCK", 3, track)) +
                audio;
            break;
        case 2:
            // ID3v1 sits at the end of a file, so here the tag follows the audio, where the ID3v2
            // cases put it in front. Its track number is a single byte, enough for 255 songs in a
            // folder.
            bytes = audio + id3v1Tag(title, artist, album, year,
                                     static_cast<unsigned char>(i / kFolders + 1), 8);
            break;
        default:
            // No tag at all: artist, album and title can be learnt only from the path.
            bytes = audio;
            break;
        }
        char number[16];
        std::snprintf(number, sizeof number, "%02d ", i / kFolders + 1);
        const std::string path = folder + "/Artist " + std::to_string(f / 5) + "/Album " +
                                 std::to_string(f % 5) + "/" + number + title + ".mp3";
        // O_TRUNC matters when a run is repeated: the tail of a longer old file would otherwise
        // stay behind the new bytes, just where an ID3v1 tag is looked for.
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) throw std::runtime_error("cannot create " + path);
        // A short write counts as a failure. The descriptor is closed before the result is tested,
        // so the throw does not leak it.
        const bool ok =
            ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        ::close(fd);
        if (!ok) throw std::runtime_error("cannot write " + path);
    }
    return files;
}

int makeMixedTree(const std::string& folder, int files) {
    using namespace melodex::test;
    makeFolder(folder);
    // Stays in the tree beside the artist folders. Its files are not in the returned count, and
    // its leading dot makes it the kind of folder makeTree counts as hidden.
    const std::string source = folder + "/.songs";
    makeFolder(source);
    {
        const std::string wave = waveFile(44100, 2, 1.0);
        // The stream is a temporary, closed at the end of this statement, so the whole file is
        // written out before encodeSong reads it.
        std::ofstream(source + "/tone.wav", std::ios::binary)
            .write(wave.data(), static_cast<std::streamsize>(wave.size()));
    }
    std::vector<std::string> extensions = {".mp3"};
    for (const std::string& ext : encodedExtensions())
        if (ext != ".oga") extensions.push_back(ext);
    std::vector<std::string> made;
    for (const std::string& ext : extensions) {
        const std::string out = source + "/song" + ext;
        // If one format cannot be encoded, the function gives up with 0 before any artist folder
        // is made; the source folder stays.
        if (encodeSong(source + "/tone.wav", out,
                       {"Artist", "Title", "Album", "Genre", "2000", "1"}) != 0)
            return 0;
        std::ifstream in(out, std::ios::binary);
        // Each format is encoded once and kept in memory. made and extensions share their order,
        // so one index gives both the bytes and the ending.
        made.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    constexpr int kFolders = 100;
    for (int i = 0; i < kFolders; ++i)
        makeFolder(folder + "/Artist " + std::to_string(i));
    for (int i = 0; i < files; ++i) {
        // Takes the formats in turn, so their numbers differ by at most one. Files of one format
        // are byte for byte the same; only the path, with i in it, tells them apart.
        const std::size_t kind = static_cast<std::size_t>(i) % extensions.size();
        const std::string path = folder + "/Artist " + std::to_string(i % kFolders) + "/" +
                                 std::to_string(i) + " Title" + extensions[kind];
        std::ofstream(path, std::ios::binary)
            .write(made[kind].data(), static_cast<std::streamsize>(made[kind].size()));
    }
    return files;
}

} // namespace melodex::bench
