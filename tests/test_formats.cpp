// Songs of every format the tag reader reads, as real encoders make them, and
// streams whose size claims are hostile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <taglib/tbytevectorstream.h>

#include "catalogue/catalogue.h"
#include "platform/pathtext.h"
#include "platform/progress.h"
#include "platform/songformats.h"
#include "platform/taglibreader.h"
#include "scan/cataloguer.h"
#include "scan/recognition.h"
#include "scan/scanner.h"
#include "tests/songmake.h"
#include "tests/tagfiles.h"
#include "tests/testutil.h"

using namespace melodex;
using namespace melodex::test;

namespace {

// "Mon cœur – été" in UTF-8.
const std::string kCoeur = "Mon c\xC5\x93ur \xE2\x80\x93 \xC3\xA9t\xC3\xA9";

const SongFields kFields{"Zaz", kCoeur, "Recto Verso", "Chanson", "2013", "7"};

std::string fields(const SongTags& t) {
    return t.artist + "|" + t.title + "|" + t.album + "|" + t.genre + "|" + std::to_string(t.year) +
           "|" + std::to_string(t.track);
}

// A file of `length` bytes as a TagLib stream, made of pieces of real bytes
// over a filler (zeros, or a pattern repeated from patternAt on) that is never
// held: a file of gigabytes whose claims TagLib is given. Counts the bytes it
// hands out and the reads asked for.
class SparseStream final : public TagLib::IOStream {
  public:
    explicit SparseStream(long length) : length_(length) {}
    void put(long at, std::string bytes) { pieces_[at] = std::move(bytes); }
    void repeat(long from, std::string pattern) {
        patternAt_ = from;
        pattern_ = std::move(pattern);
    }
    TagLib::FileName name() const override { return ""; }
    TagLib::ByteVector readBlock(unsigned long length) override {
        ++reads;
        const long n = std::max(0L, std::min(static_cast<long>(length), length_ - pos_));
        TagLib::ByteVector out(static_cast<unsigned>(n), '\0');
        for (long i = 0; i < n; ++i)
            out[static_cast<unsigned>(i)] = at(pos_ + i);
        pos_ += n;
        given += static_cast<std::size_t>(n);
        return out;
    }
    void writeBlock(const TagLib::ByteVector&) override {}
    void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
    void removeBlock(unsigned long, unsigned long) override {}
    bool readOnly() const override { return true; }
    bool isOpen() const override { return true; }
    void seek(long offset, Position p) override {
        pos_ = std::max(0L, (p == Beginning ? 0 : p == Current ? pos_ : length_) + offset);
    }
    void clear() override {}
    long tell() const override { return pos_; }
    long length() override { return length_; }
    void truncate(long) override {}

    std::size_t given = 0;
    std::size_t reads = 0;

  private:
    char at(long pos) const {
        auto it = pieces_.upper_bound(pos);
        if (it != pieces_.begin()) {
            --it;
            if (pos < it->first + static_cast<long>(it->second.size()))
                return it->second[static_cast<std::size_t>(pos - it->first)];
        }
        if (!pattern_.empty() && pos >= patternAt_)
            return pattern_[static_cast<std::size_t>(pos - patternAt_) % pattern_.size()];
        return '\0';
    }
    long length_;
    long pos_ = 0;
    std::map<long, std::string> pieces_;
    long patternAt_ = 0;
    std::string pattern_;
};

std::string be(std::uint64_t v, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<char>(v >> (8 * i)));
    return out;
}

// What the reader may hand TagLib of any file: its budget, the last 64 KiB,
// and the pieces it walks itself (a FLAC stream's block headers).
constexpr std::size_t kMostGiven = kFormatReadBudget + (64 << 10) + (64 << 10);

class EncodedSongs : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        dir_->write("tone.wav", waveFile(44100, 2, 3.0));
        for (const std::string& ext : encodedExtensions())
            ASSERT_EQ(encodeSong(*dir_ / "tone.wav", *dir_ / ("song" + ext), kFields), 0)
                << ext << ": the encoders are installed by scripts/deps.sh";
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string song(const std::string& ext) { return *dir_ / ("song" + ext); }
    static TempDir* dir_;
};
TempDir* EncodedSongs::dir_ = nullptr;

} // namespace

TEST(SongFormats, ExtensionsAndTheirFormats) {
    ASSERT_EQ(songExtensions(SongFormats::Mp3).size(), 1u);
    EXPECT_EQ(songExtensions(SongFormats::Mp3)[0], ".mp3");
    const std::vector<std::string_view> all(songExtensions(SongFormats::All).begin(),
                                            songExtensions(SongFormats::All).end());
    EXPECT_EQ(all, (std::vector<std::string_view>{".mp3", ".flac", ".ogg", ".oga", ".opus", ".m4a",
                                                  ".wma", ".ape", ".wv", ".mpc", ".wav", ".aif",
                                                  ".aiff"}));
    EXPECT_EQ(songFormatOf(".FLAC"), SongFormat::Flac);
    EXPECT_EQ(songFormatOf(".Oga"), SongFormat::Ogg);
    EXPECT_EQ(songFormatOf(".aif"), SongFormat::Aiff);
    for (const char* other : {"", ".", ".mp4", ".fla", ".flac ", "flac", ".mp3x"})
        EXPECT_FALSE(songFormatOf(other)) << other;
}

// Each encoder's tags, in UTF-8, and the song's three seconds; the bitrate
// the stream's own (lossy at 128 kbit/s where asked, lossless well under
// the WAV's 1411).
TEST_F(EncodedSongs, TagsAndLengthsAsWritten) {
    TagLibReader reader;
    const std::map<std::string, std::pair<unsigned, unsigned>> bitrates = {
        {".flac", {50, 1411}}, {".oga", {50, 1411}}, {".wv", {50, 1411}}, {".ogg", {20, 200}},
        {".opus", {40, 200}},  {".m4a", {100, 160}}, {".wma", {100, 160}}};
    for (const std::string& ext : encodedExtensions()) {
        const SongTags t = reader.read(song(ext));
        EXPECT_EQ(fields(t), "Zaz|" + kCoeur + "|Recto Verso|Chanson|2013|7") << ext;
        EXPECT_EQ(t.seconds, 3u) << ext;
        const auto [low, high] = bitrates.at(ext);
        EXPECT_GE(t.bitrate, low) << ext;
        EXPECT_LE(t.bitrate, high) << ext;
        EXPECT_EQ(t.size, static_cast<std::int64_t>(readFile(song(ext)).size())) << ext;
        // What the fuzz target compares: the same bytes from memory.
        const std::string bytes = readFile(song(ext));
        TagLib::ByteVector data(bytes.data(), static_cast<unsigned>(bytes.size()));
        TagLib::ByteVectorStream memory(data);
        SongTags fromMemory = readSongTags(memory, *songFormatOf(ext));
        fromMemory.size = t.size;
        fromMemory.mtime = t.mtime;
        EXPECT_EQ(fromMemory, t) << ext;
    }
}

// Ogg's codec is read from the stream, whatever its extension; a song under
// another format's name is an entry without tags, as a broken MP3 is.
TEST_F(EncodedSongs, FormatByExtensionAndOggByContent) {
    TagLibReader reader;
    for (const auto& [from, as] : std::vector<std::pair<std::string, std::string>>{
             {".opus", ".ogg"}, {".oga", ".ogg"}, {".ogg", ".oga"}}) {
        dir_->write("as" + as, readFile(song(from)));
        EXPECT_EQ(fields(reader.read(*dir_ / ("as" + as))), fields(reader.read(song(from))))
            << from << " as " << as;
    }
    for (const auto& [from, as] : std::vector<std::pair<std::string, std::string>>{
             {".flac", ".m4a"}, {".m4a", ".wma"}, {".wma", ".flac"}, {".ogg", ".opus"}}) {
        dir_->write("wrong" + as, readFile(song(from)));
        const SongTags t = reader.read(*dir_ / ("wrong" + as));
        EXPECT_FALSE(t.hasTags()) << from << " as " << as;
        EXPECT_EQ(t.size, static_cast<std::int64_t>(readFile(song(from)).size()));
    }
    // A FLAC song named .mp3 is read as MPEG, as every .mp3 is.
    dir_->write("flac.mp3", readFile(song(".flac")));
    EXPECT_EQ(reader.read(*dir_ / "flac.mp3").artist, "");
}

// A FLAC stream whose pictures claim 16 MB each before its Vorbis comment,
// over 1.6 GB: the comment is still found, the pictures never read.
TEST_F(EncodedSongs, FlacBlocksClaimingGigabytes) {
    const std::string real = readFile(song(".flac"));
    // fLaC, STREAMINFO (4 + 34), then the blocks flac wrote.
    ASSERT_EQ(real.substr(0, 4), "fLaC");
    const std::string info = real.substr(4, 38);
    std::string picture = "\x06" + be(0xFFFFFF, 3);
    const long pictures = 100;
    const long rest = 4 + 38 + pictures * (4 + 0xFFFFFF);
    SparseStream stream(rest + static_cast<long>(real.size()) - 42);
    stream.put(0, "fLaC" + std::string(1, static_cast<char>(info[0] & 0x7f)) + info.substr(1));
    for (long i = 0; i < pictures; ++i)
        stream.put(42 + i * (4 + 0xFFFFFF), picture);
    stream.put(rest, real.substr(42));
    const SongTags t = readSongTags(stream, SongFormat::Flac);
    EXPECT_EQ(fields(t), "Zaz|" + kCoeur + "|Recto Verso|Chanson|2013|7");
    EXPECT_EQ(t.seconds, 3u);
    EXPECT_LE(stream.given, kMostGiven);
    EXPECT_LE(stream.reads, 5000u);

    // STREAMINFO again and again, each claiming 16 MB: passed over unread.
    SparseStream infos(rest + static_cast<long>(real.size()) - 42);
    infos.put(0, "fLaC" + std::string(1, static_cast<char>(info[0] & 0x7f)) + info.substr(1));
    for (long i = 0; i < pictures; ++i)
        infos.put(42 + i * (4 + 0xFFFFFF), std::string(1, '\0') + be(0xFFFFFF, 3));
    infos.put(rest, real.substr(42));
    EXPECT_EQ(fields(readSongTags(infos, SongFormat::Flac)),
              "Zaz|" + kCoeur + "|Recto Verso|Chanson|2013|7");
    EXPECT_LE(infos.given, kMostGiven);

    // A Vorbis comment that claims 16 MB in a file of 2 GB of zeros: no
    // comment read, and little else.
    SparseStream broken(2L << 30);
    broken.put(0, "fLaC" + info + "\x84" + be(0xFFFFFF, 3));
    const SongTags none = readSongTags(broken, SongFormat::Flac);
    EXPECT_EQ(none.artist, "");
    EXPECT_LE(broken.given, kMostGiven);
    EXPECT_LE(broken.reads, 20000u);
}

// An Ogg stream whose comment packet goes on over pages without end, for
// 2 GB; and a real song followed by 2 GB of zeros, whose last page TagLib
// looks for from the end.
TEST_F(EncodedSongs, OggPacketsAndPagesWithoutEnd) {
    const std::string real = readFile(song(".ogg"));
    // The first page: its header (27 bytes and the lacing), the identification packet.
    const std::size_t first =
        27 + static_cast<unsigned char>(real[26]) +
        static_cast<std::size_t>(static_cast<unsigned char>(real[27])); // one segment
    // A page continuing a packet, 255 segments of 255 bytes: the packet never ends.
    std::string page = "OggS";
    page += std::string("\0\x01", 2) + std::string(8, '\0') + real.substr(14, 4) +
            std::string(4, '\0') + std::string(4, '\0') + "\xFF" + std::string(255, '\xFF');
    page.resize(page.size() + 255 * 255, 'x');
    SparseStream endless(2L << 30);
    endless.put(0, real.substr(0, first));
    endless.repeat(static_cast<long>(first), page);
    const SongTags t = readSongTags(endless, SongFormat::Ogg);
    EXPECT_EQ(t.artist, "");
    EXPECT_LE(endless.given, kMostGiven);
    EXPECT_LE(endless.reads, 20000u);

    SparseStream padded((2L << 30) + static_cast<long>(real.size()));
    padded.put(0, real);
    const SongTags tagged = readSongTags(padded, SongFormat::Ogg);
    EXPECT_EQ(tagged.artist, "Zaz");
    EXPECT_LE(padded.given, kMostGiven);
    EXPECT_LE(padded.reads, 20000u);
}

// MP4 atoms: one that claims an exabyte, an item that claims 1 GB in the
// song's own tag, and 2 GB of the smallest atoms.
TEST_F(EncodedSongs, Mp4AtomsClaimingTooMuch) {
    const std::string real = readFile(song(".m4a"));
    {
        // A 64-bit "free" atom of 2^60 bytes after the song.
        SparseStream s(static_cast<long>(real.size()) + (1L << 31));
        s.put(0, real);
        s.put(static_cast<long>(real.size()), be(1, 4) + "free" + be(1ULL << 60, 8));
        const SongTags t = readSongTags(s, SongFormat::Mp4);
        EXPECT_EQ(t.artist, "Zaz");
        EXPECT_LE(s.given, kMostGiven);
    }
    {
        // The title item claims 1 GB, in a file that has it (zeros after the song).
        std::string bytes = real;
        const std::size_t nam = bytes.find("\xA9nam");
        ASSERT_NE(nam, std::string::npos);
        bytes.replace(nam - 4, 4, be(1U << 30, 4));
        SparseStream s(static_cast<long>(bytes.size()) + (1L << 30));
        s.put(0, bytes);
        readSongTags(s, SongFormat::Mp4);
        EXPECT_LE(s.given, kMostGiven);
        EXPECT_LE(s.reads, 20000u);
    }
    {
        SparseStream tiny(2L << 30);
        tiny.put(0, real.substr(0, real.find("moov") - 4)); // ftyp and what precedes moov
        tiny.repeat(static_cast<long>(real.find("moov") - 4), be(8, 4) + "free");
        const SongTags t = readSongTags(tiny, SongFormat::Mp4);
        EXPECT_FALSE(t.hasTags());
        EXPECT_LE(tiny.given, kMostGiven);
        EXPECT_LE(tiny.reads, 20000u);
    }
}

// A shelf of every format, catalogued with the MP3s alone (the catalogue the
// MP3 rule makes, byte for byte, and nothing read but them) and with every
// format: each song in listing order, with its tags; the dot rule, the last
// extension and a folder named as a song as for MP3s.
TEST_F(EncodedSongs, AShelfCataloguedWithEveryFormatOrTheMp3sAlone) {
    TempDir disc;
    dir_->write("mp3/a.mp3", "");
    ASSERT_EQ(encodeSong(*dir_ / "tone.wav", *dir_ / "mp3/a.mp3", kFields), 0);
    disc.write("Rock/a.mp3", readFile(*dir_ / "mp3/a.mp3"));
    disc.write("Rock/a.FLAC", readFile(song(".flac")));
    disc.write("Rock/b.Ogg", readFile(song(".ogg")));
    disc.write("Rock/notes.txt", "no song");
    disc.write("Rock/c.flac.bak", readFile(song(".flac")));
    disc.write("Rock/.d.flac", readFile(song(".flac")));
    disc.write("Jazz/e.opus", readFile(song(".opus")));
    disc.write("Jazz/f.m4a", readFile(song(".m4a")));
    disc.write("Jazz/g.wma", readFile(song(".wma")));
    disc.write("Jazz/h.wv", readFile(song(".wv")));
    disc.write("Jazz/i.oga", readFile(song(".oga")));
    disc.write("Jazz/j.aiff", "not really a song");
    disc.write("Jazz/k.Wav", readFile(*dir_ / "tone.wav"));
    disc.write("Best.flac/l.mp3", readFile(*dir_ / "mp3/a.mp3"));
    for (const char* other : {"m.ape", "n.mpc", "o.aif", "p.mp4", "q.aac", "r.flacx", "s."})
        disc.write(std::string("Other/") + other, "x");
    const auto catalogued = [&](SongFormats formats) {
        TempDir data;
        TagLibReader reader;
        NoProgress progress;
        CatalogueOptions options;
        options.formats = formats;
        EXPECT_EQ(catalogueDisc(disc.path(), "CD1", data.path(), reader, progress, options),
                  CatalogueOutcome::Saved);
        std::string lines;
        for (const TagLine& l :
             readTagLines(readFile(data / "CD1.tags")).value_or(std::vector<TagLine>{}))
            lines += l.entry + "=" + l.tags.artist + "/" + std::to_string(l.tags.seconds) + "\n";
        return std::pair{readFile(data / "CD1.dsk"), lines};
    };
    // The MP3 rule's catalogue, made here from the scanner's one-extension list.
    StringList mp3s;
    ListeFichiers(mp3s, disc.path(), ".mp3", true);
    ASSERT_EQ(mp3s.count(), 2);
    for (int i = 0; i < mp3s.count(); ++i)
        mp3s.put(i, "CD1:\\" + mp3s.get(i).substr(disc.path().size()));
    const auto [off, offTags] = catalogued(SongFormats::Mp3);
    EXPECT_EQ(off, catalogueText(mp3s));
    EXPECT_EQ(offTags.find("a.FLAC"), std::string::npos);

    const auto [on, onTags] = catalogued(SongFormats::All);
    StringList all;
    const std::string_view extensions[] = {".mp3", ".flac", ".ogg", ".oga", ".opus", ".m4a", ".wma",
                                           ".ape", ".wv",   ".mpc", ".wav", ".aif",  ".aiff"};
    NoProgress none;
    ListeFichiers(all, disc.path(), extensions, true, none);
    std::vector<std::string> names;
    for (const std::string& p : all.items())
        names.push_back(p.substr(disc.path().size()));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Best.flac", "Best.flac\\l.mp3", "Jazz\\e.opus",
                                               "Jazz\\f.m4a", "Jazz\\g.wma", "Jazz\\h.wv",
                                               "Jazz\\i.oga", "Jazz\\j.aiff", "Jazz\\k.Wav",
                                               "Other\\m.ape", "Other\\n.mpc", "Other\\o.aif",
                                               "Rock\\a.FLAC", "Rock\\a.mp3", "Rock\\b.Ogg"}));
    for (int i = 0; i < all.count(); ++i)
        all.put(i, "CD1:\\" + all.get(i).substr(disc.path().size()));
    EXPECT_EQ(on, catalogueText(all));
    for (const char* song : {"Rock\\a.mp3", "Rock\\a.FLAC", "Rock\\b.Ogg", "Jazz\\e.opus",
                             "Jazz\\f.m4a", "Jazz\\g.wma", "Jazz\\h.wv", "Jazz\\i.oga"})
        EXPECT_NE(onTags.find("CD1:\\" + std::string(song) + "=Zaz/3\n"), std::string::npos)
            << song << " in\n"
            << onTags;
    // The broken AIFF and the untagged WAV: entries without tags, or a length alone.
    EXPECT_NE(onTags.find("CD1:\\Jazz\\k.Wav=/3\n"), std::string::npos) << onTags;
    EXPECT_EQ(onTags.find("j.aiff=Zaz"), std::string::npos);

    // Recognition samples the same songs: the disc is known by either catalogue.
    TempDir shelf;
    SauveBase(catalogueText(all), shelf.path(), "TOUS");
    SauveBase(catalogueText(mp3s), shelf.path(), "MP3");
    EXPECT_EQ(recogniseDisc(disc.path(), shelf.path(), {"MP3", "TOUS"}, none).discs,
              std::vector<std::string>{"MP3"});
    EXPECT_EQ(
        recogniseDisc(disc.path(), shelf.path(), {"MP3", "TOUS"}, none, SongFormats::All).discs,
        std::vector<std::string>{"TOUS"});
}
