#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <new>
#include <regex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevectorstream.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "catalogue/catalogue.h"
#include "catalogue/tagfile.h"
#include "platform/progress.h"
#include "platform/taglibreader.h"
#include "scan/cataloguer.h"
#include "tests/mp3make.h"
#include "tests/songmake.h"
#include "tests/testutil.h"

using namespace melodex;
using namespace melodex::test;

namespace {

// "Mon cœur – été" in UTF-8, and as a Windows tool writes it.
const std::string kCoeurUtf8 = "Mon c\xC5\x93ur \xE2\x80\x93 \xC3\xA9t\xC3\xA9";
const std::string kCoeur1252 = "Mon c\x9Cur \x96 \xE9t\xE9";

void writeAt(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// The peak of this process's resident memory, in KiB.
long peakKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// The fields read from a song, not its file facts.
std::string song(const SongTags& t) {
    return t.artist + "|" + t.title + "|" + t.album + "|" + t.genre + "|" + std::to_string(t.year) +
           "|" + std::to_string(t.track) + "|" + std::to_string(t.seconds) + "s|" +
           std::to_string(t.bitrate) + "k";
}

// TagLib's ID3v2 tag leaks the little it made in its constructor when memory
// runs out there; only that is kept from the leak check.
#if defined(__SANITIZE_ADDRESS__)
using LeaksIgnored = __lsan::ScopedDisabler;
#else
struct LeaksIgnored {};
#endif

// Memory that runs out for any block of more than 1000 bytes, as it does for
// the tag of a song under a memory limit.
class OutOfMemoryStream final : public TagLib::ByteVectorStream {
  public:
    using TagLib::ByteVectorStream::ByteVectorStream;
    TagLib::ByteVector readBlock(unsigned long length) override {
        if (length > 1000) throw std::bad_alloc();
        return TagLib::ByteVectorStream::readBlock(length);
    }
};

// A stream that counts the bytes read from it.
class CountingStream final : public TagLib::ByteVectorStream {
  public:
    using TagLib::ByteVectorStream::ByteVectorStream;
    TagLib::ByteVector readBlock(unsigned long length) override {
        TagLib::ByteVector block = TagLib::ByteVectorStream::readBlock(length);
        read += block.size();
        return block;
    }
    std::size_t read = 0;
};

std::string describe(const SongTags& t) {
    return t.artist + "|" + t.title + "|" + t.album + "|" + t.genre + "|" + std::to_string(t.year) +
           "|" + std::to_string(t.track) + "|" + std::to_string(t.seconds) + "s|" +
           std::to_string(t.bitrate) + "k|" + std::to_string(t.size);
}

} // namespace

// Files made by a real encoder: its ID3v2 tag, and an ID3v1 tag whose text a
// Windows tool wrote in Windows-1252.
TEST(TagLibReader, ReadsWhatARealEncoderWrote) {
    TempDir dir;
    dir.write("tone.wav", waveFile());
    ASSERT_EQ(run({"lame", "--quiet", "-b", "128", "--add-id3v2", "--tt", "So What", "--ta",
                   "Miles Davis", "--tl", "Kind of Blue", "--ty", "1959", "--tn", "1", "--tg",
                   "Jazz", dir / "tone.wav", dir / "v2.mp3"}),
              0)
        << "lame is installed by scripts/deps.sh";
    // lame writes ID3v1 text in ASCII only: the title is then written over in
    // Windows-1252, in place, as a Windows tag editor does.
    ASSERT_EQ(run({"lame", "--quiet", "-b", "128", "--id3v1-only", "--tt", "Titre", "--ta", "Zaz",
                   dir / "tone.wav", dir / "v1.mp3"}),
              0);
    {
        std::string bytes = readFile(dir / "v1.mp3");
        ASSERT_EQ(bytes.substr(bytes.size() - 128, 8), "TAGTitre");
        std::string title = kCoeur1252;
        title.resize(30, '\0');
        bytes.replace(bytes.size() - 125, 30, title);
        writeAt(dir / "v1.mp3", bytes);
    }
    TagLibReader reader;
    const SongTags v2 = reader.read(dir / "v2.mp3");
    EXPECT_EQ(describe(v2), "Miles Davis|So What|Kind of Blue|Jazz|1959|1|2s|" +
                                std::to_string(v2.bitrate) + "k|" +
                                std::to_string(readFile(dir / "v2.mp3").size()));
    // From the encoder's own header: the stream's bytes over its length.
    EXPECT_NEAR(v2.bitrate, 128, 4);
    struct stat st;
    ASSERT_EQ(::stat((dir / "v2.mp3").c_str(), &st), 0);
    EXPECT_EQ(v2.mtime, std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec);

    const SongTags v1 = reader.read(dir / "v1.mp3");
    EXPECT_EQ(v1.title, kCoeurUtf8);
    EXPECT_EQ(v1.artist, "Zaz");
    EXPECT_EQ(v1.seconds, 2u);
}

// Songs as lame makes them, CBR, VBR and ABR, mono and stereo, at each
// sample rate. Where the encoder wrote a VBR header (Xing, or Info for CBR),
// the duration is the frames lame reports having written, and the bitrate
// the file's bytes over that duration; CBR without one, the audio's bytes
// over the nominal bitrate. VBR without one has only its first frame's
// bitrate to go by: the duration is a guess from it, pinned as read.
TEST(TagLibReader, DurationsOfEncodedSongs) {
    struct Case {
        const char* name;
        std::uint32_t rate;
        std::uint16_t channels;
        double duration;
        std::vector<std::string> options;
        bool vbrHeader;
        unsigned guessedSeconds = 0, guessedBitrate = 0; // VBR without its header
    };
    const std::vector<Case> cases = {
        {"CBR 128, stereo, 44.1 kHz", 44100, 2, 3.3, {"-b", "128"}, true},
        {"CBR 64, mono, 22.05 kHz, no Info header", 22050, 1, 5.6, {"-b", "64", "-t"}, false},
        {"CBR 160, stereo, 48 kHz, no Info header, ID3v2 and ID3v1 tags",
         48000,
         2,
         2.4,
         {"-b", "160", "-t", "--add-id3v2", "--tt", "Titre", "--ta", "Zaz"},
         false},
        {"VBR -V 2, stereo, 48 kHz", 48000, 2, 4.4, {"-V", "2"}, true},
        {"VBR -V 2, mono, 22.05 kHz", 22050, 1, 6.2, {"-V", "2"}, true},
        {"VBR -V 5, stereo, 44.1 kHz, ID3v2 tag",
         44100,
         2,
         1.7,
         {"-V", "5", "--id3v2-only", "--tt", "Titre"},
         true},
        {"VBR -V 2, stereo, 44.1 kHz, no Xing header",
         44100,
         2,
         3.7,
         {"-V", "2", "-t"},
         false,
         2,
         256},
        {"VBR -V 4, mono, 22.05 kHz, no Xing header",
         22050,
         1,
         3.7,
         {"-V", "4", "-t"},
         false,
         1,
         112},
        {"ABR 96, stereo, 22.05 kHz", 22050, 2, 2.5, {"--abr", "96"}, true},
        {"ABR 128, mono, 48 kHz", 48000, 1, 7.3, {"--abr", "128"}, true},
    };
    TempDir dir;
    TagLibReader reader;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("tone.wav", waveFile(c.rate, c.channels, c.duration, true));
        const std::string rate = std::to_string(c.rate / 1000.0);
        std::vector<std::string> argv = {"lame", "--nohist", "--resample", rate};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.insert(argv.end(), {dir / "tone.wav", dir / "song.mp3"});
        ASSERT_EQ(run(argv, dir / "lame.txt"), 0) << "lame is installed by scripts/deps.sh";
        // lame's last progress line: "   144/144   (100%)|...".
        const std::string report = readFile(dir / "lame.txt");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(report, m, std::regex(R"((\d+)/\1 +\(100%\))"))) << report;
        const long frames = std::stol(m[1]);
        const std::string bytes = readFile(dir / "song.mp3");
        // The audio's bytes: the file's, without its tags.
        long audio = long(bytes.size());
        if (bytes.compare(0, 3, "ID3") == 0)
            audio -= 10 + (long(bytes[6]) << 21 | long(bytes[7]) << 14 | long(bytes[8]) << 7 |
                           long(bytes[9]));
        if (bytes.size() >= 128 && bytes.compare(bytes.size() - 128, 3, "TAG") == 0) audio -= 128;
        // MPEG-1 frames hold 1152 samples, MPEG-2 (below 32 kHz) 576.
        const double ms = frames * (c.rate < 32000 ? 576 : 1152) * 1000.0 / c.rate;
        const SongTags t = reader.read(dir / "song.mp3");
        if (c.guessedSeconds) {
            EXPECT_EQ(t.seconds, c.guessedSeconds);
            EXPECT_EQ(t.bitrate, c.guessedBitrate);
        } else if (c.vbrHeader) {
            EXPECT_EQ(t.seconds, unsigned(std::lround(ms)) / 1000);
            EXPECT_EQ(t.bitrate, unsigned(std::lround(audio * 8.0 / ms)));
        } else {
            const unsigned nominal = unsigned(std::stoul(c.options[1]));
            EXPECT_EQ(t.seconds, unsigned(std::lround(audio * 8.0 / nominal)) / 1000);
            EXPECT_EQ(t.seconds, unsigned(std::lround(ms)) / 1000);
            EXPECT_EQ(t.bitrate, nominal);
        }
    }
}

// Each tag version as the discs hold them, the text encodings of ID3v2, and
// a tag TagLib itself wrote.
TEST(TagLibReader, TagVersionsAndEncodings) {
    const std::string audio = mpegFrames(80); // 2.09 s
    struct Case {
        const char* name;
        std::string bytes;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"v2.3 Latin-1 frames hold Windows-1252",
         id3v2Tag(3, id3v2Frame(3, "TIT2", 0, kCoeur1252) + id3v2Frame(3, "TPE1", 0, "Zaz") +
                         id3v2Frame(3, "TYER", 0, "2010") + id3v2Frame(3, "TRCK", 0, "7/12") +
                         id3v2Frame(3, "TCON", 0, "(8)")) +
             audio,
         "Zaz|" + kCoeurUtf8 + "||Jazz|2010|7|2s|128k"},
        {"v2.4 UTF-8, UTF-16 and Latin-1 frames mixed",
         id3v2Tag(4, id3v2Frame(4, "TIT2", 1, utf16le({'C', 'a', 'f', u'\u00e9'})) +
                         id3v2Frame(4, "TPE1", 0,
                                    "M\xF6tley Cr\xFC"
                                    "e") +
                         id3v2Frame(4, "TALB", 3, "\xC3\x89t\xC3\xA9") +
                         id3v2Frame(4, "TDRC", 3, "1989-09-01")) +
             audio,
         "M\xC3\xB6tley Cr\xC3\xBC"
         "e|Caf\xC3\xA9|\xC3\x89t\xC3\xA9||1989|0|2s|128k"},
        {"v1.1 in Windows-1252",
         audio + id3v1Tag(kCoeur1252, "Zaz", "Recto \x96 verso", "2010", 3, 12),
         "Zaz|" + kCoeurUtf8 + "|Recto \xE2\x80\x93 verso|Other|2010|3|2s|128k"},
        {"no tag", audio, "||||0|0|2s|128k"},
        {"v2.3 and v1: each field from ID3v2, else from ID3v1",
         id3v2Tag(3, id3v2Frame(3, "TIT2", 0, "Titre") + id3v2Frame(3, "TCON", 0, "(17)")) + audio +
             id3v1Tag("Vieux", "Zaz", "Recto", "1999", 4, 8),
         "Zaz|Titre|Recto|Rock|1999|4|2s|128k"},
        {"v2.3 unsynchronised as a whole",
         [] {
             // TIT2 holds "A\xFF\xE0B": FF E0 is stored FF 00 E0.
             std::string tag = id3v2Tag(3, id3v2Frame(3, "TIT2", 0,
                                                      "A\xFF\xE0"
                                                      "B") +
                                               id3v2Frame(3, "TPE1", 0, "Zaz"));
             tag[5] = '\x80';
             tag.insert(tag.find("\xFF\xE0") + 1, 1, '\0');
             tag[9] = static_cast<char>(tag[9] + 1);
             return tag;
         }() +
             audio,
         "Zaz|A\xC3\xBF\xC3\xA0"
         "B|||0|0|2s|128k"},
        {"v2.4 with an extended header",
         [] {
             std::string tag = id3v2Tag(4, syncsafe(6) + std::string("\x01\0", 2) +
                                               id3v2Frame(4, "TIT2", 0, "Loin"));
             tag[5] = '\x40';
             return tag;
         }() +
             audio,
         "|Loin|||0|0|2s|128k"},
        {"bytes before the ID3v2 tag",
         std::string(100, 'x') + id3v2Tag(3, id3v2Frame(3, "TIT2", 0, "Loin")) + audio,
         "|Loin|||0|0|2s|128k"},
    };
    TempDir dir;
    TagLibReader reader;
    for (const Case& c : cases) {
        dir.write("song.mp3", c.bytes);
        EXPECT_EQ(describe(reader.read(dir / "song.mp3")),
                  c.expected + "|" + std::to_string(c.bytes.size()))
            << c.name;
    }

    // Written by TagLib: an ID3v2.4 tag in UTF-8 replacing a v1 tag.
    dir.write("song.mp3", audio + id3v1Tag("old", "old", "", "", 0, 255));
    {
        TagLib::MPEG::File file((dir / "song.mp3").c_str());
        file.ID3v2Tag(true)->setTitle(
            TagLib::String("Caf\xC3\xA9 \xE2\x80\x93 noir", TagLib::String::UTF8));
        file.ID3v2Tag(true)->setArtist("Nina");
        ASSERT_TRUE(
            file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4));
    }
    const SongTags written = reader.read(dir / "song.mp3");
    EXPECT_EQ(written.title, "Caf\xC3\xA9 \xE2\x80\x93 noir");
    EXPECT_EQ(written.artist, "Nina");
    EXPECT_EQ(written.seconds, 2u);

    // An APE tag, written by TagLib, before an ID3v1 tag: APE comes first.
    dir.write("song.mp3", audio);
    {
        TagLib::MPEG::File file((dir / "song.mp3").c_str());
        file.APETag(true)->setTitle("Ape");
        file.ID3v1Tag(true)->setTitle("Un");
        file.ID3v1Tag(true)->setArtist("Zaz");
        ASSERT_TRUE(file.save(TagLib::MPEG::File::APE | TagLib::MPEG::File::ID3v1));
    }
    const SongTags ape = reader.read(dir / "song.mp3");
    EXPECT_EQ(ape.title, "Ape");
    EXPECT_EQ(ape.artist, "Zaz");
    EXPECT_EQ(ape.seconds, 2u);
}

// Files that are not what their name says: each keeps empty tags (or what
// can be read), none throws, and none stalls the reader. The table runs in a
// child process that an alarm ends, so a hang fails the test.
TEST(TagLibReader, HostileFiles) {
    TempDir dir;
    const std::string audio = mpegFrames(40);
    const std::string tag =
        id3v2Tag(3, id3v2Frame(3, "TIT2", 0, "Titre") + id3v2Frame(3, "TPE1", 0, "Artiste"));
    std::string garbage(65536, '\0');
    std::uint32_t seed = 12345;
    for (char& c : garbage) {
        seed = seed * 1103515245 + 12345;
        c = static_cast<char>(seed >> 24);
    }
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // The tag ends where its frames do, and the audio after it is found.
        {"size field past the end",
         [&](const std::string& p) {
             dir.write(p.substr(dir.path().size()),
                       id3v2Tag(3, id3v2Frame(3, "TIT2", 0, "Titre"), 0x0FFFFFFF) + audio);
         },
         "|Titre|||0|0|1s|128k|16706"},
        {"unknown text encoding beside a good frame",
         [&](const std::string& p) {
             dir.write(p.substr(dir.path().size()),
                       id3v2Tag(4, id3v2Frame(4, "TIT2", 9, "\xFF\xFE?") +
                                       id3v2Frame(4, "TPE1", 0, "Artiste")) +
                           audio);
         },
         // TagLib takes an encoding it does not know for UTF-16.
         "Artiste|\xEF\xBF\xBE|||0|0|1s|128k|16722"},
        {"frame size past its tag",
         [&](const std::string& p) {
             std::string bad = tag;
             bad[17] = '\x7F'; // TIT2's size
             writeAt(p, bad + audio);
         },
         "||||0|0|1s|128k|16724"},
        // A rip padded with zeros: they are not sound.
        {"100 KB of zeros after the audio",
         [&](const std::string& p) { writeAt(p, tag + audio + std::string(100 << 10, '\0')); },
         "Artiste|Titre|||0|0|1s|128k|119124"},
        {"cut inside the tag", [&](const std::string& p) { writeAt(p, tag.substr(0, 20)); },
         "||||0|0|0s|0k|20"},
        {"0 bytes", [&](const std::string& p) { writeAt(p, ""); }, "||||0|0|0s|0k|0"},
        {"garbage", [&](const std::string& p) { writeAt(p, garbage); }, "||||0|0|0s|0k|65536"},
        {"2 GB sparse",
         [&](const std::string& p) {
             const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY, 0644);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::ftruncate(fd, std::int64_t(2) << 30), 0);
             ::close(fd);
         },
         "||||0|0|0s|0k|2147483648"},
        {"a pipe", [&](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
         "||||0|0|0s|0k|-1"},
        {"a folder", [&](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0755), 0); },
         "||||0|0|0s|0k|-1"},
        {"missing", [&](const std::string&) {}, "||||0|0|0s|0k|-1"},
    };
    std::vector<std::string> paths;
    std::string expected;
    for (const Case& c : cases) {
        paths.push_back(dir / (std::to_string(paths.size()) + ".mp3"));
        c.make(paths.back());
        expected += std::string(c.name) + ": " + c.expected + "\n";
    }
    const std::string got = inChild([&] {
        ::alarm(60);
        TagLibReader reader;
        std::string out;
        for (std::size_t i = 0; i < cases.size(); ++i)
            out += std::string(cases[i].name) + ": " + describe(reader.read(paths[i])) + "\n";
        return out;
    });
    EXPECT_EQ(got, expected);
}

// A file its owner alone may read. Tests run as root, who reads it anyway, so
// the unreadable case is read by a process that gave up root first.
TEST(TagLibReader, UnreadableFile) {
    TempDir dir;
    dir.write("locked.mp3", id3v2Tag(3, id3v2Frame(3, "TIT2", 0, "Titre")) + mpegFrames(40));
    ASSERT_EQ(::chmod((dir / "locked.mp3").c_str(), 0), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string asUser = inChild([&] {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            return std::string("cannot give up root");
        if (::access((dir / "locked.mp3").c_str(), R_OK) == 0) return std::string("readable");
        const SongTags t = TagLibReader().read(dir / "locked.mp3");
        return describe(t);
    });
    EXPECT_EQ(asUser, "||||0|0|0s|0k|-1");
    if (::geteuid() == 0) {
        EXPECT_EQ(TagLibReader().read(dir / "locked.mp3").title, "Titre");
    }
}

// Tags whose sizes are hostile, made from a real encoder's song: each
// reads as the song itself does, within the memory of an ordinary one. Each
// file is read in a child process that measures the peak of memory its read
// adds.
TEST(TagLibReader, HostileTagSizesCostLittle) {
    TempDir dir;
    dir.write("tone.wav", waveFile());
    ASSERT_EQ(run({"lame", "--quiet", "-b", "128", "--add-id3v2", "--tt", "Titre", "--ta",
                   "Artiste", "--tl", "Album", dir / "tone.wav", dir / "tagged.mp3"}),
              0)
        << "lame is installed by scripts/deps.sh";
    ASSERT_EQ(run({"lame", "--quiet", "-b", "128", dir / "tone.wav", dir / "bare.mp3"}), 0);
    const std::string tagged = readFile(dir / "tagged.mp3");
    ASSERT_EQ(tagged.substr(0, 4), "ID3\x03");
    const std::size_t tagEnd = 10 + (std::size_t(tagged[6]) << 21 | std::size_t(tagged[7]) << 14 |
                                     std::size_t(tagged[8]) << 7 | std::size_t(tagged[9]));
    // lame's frames (TSSE, TIT2, TPE1, TALB, TLEN), then its audio and ID3v1 tag.
    const std::string frames = tagged.substr(10, tagEnd - 10);
    const std::string rest = tagged.substr(tagEnd);
    TagLibReader reader;
    const std::string expected = song(reader.read(dir / "tagged.mp3"));
    ASSERT_EQ(expected.substr(0, 20), "Artiste|Titre|Album|");

    constexpr std::uint32_t k256MB = 0x0FFFFFFF; // the largest size a tag can claim
    // A tag that claims 256 MB and holds them: lame's frames, then a hole
    // (zeros as padding), then the audio, in a sparse file.
    const auto sparse = [&](const std::string& path, char flags) {
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        std::string head =
            "ID3\x03" + std::string(1, '\0') + std::string(1, flags) + syncsafe(k256MB) + frames;
        ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), ssize_t(head.size()));
        ASSERT_EQ(::pwrite(fd, rest.data(), rest.size(), 10 + off_t(k256MB)), ssize_t(rest.size()));
        ::close(fd);
    };
    // A frame of 64 MiB of zeros, compressed (gzip's deflate data, in zlib's
    // wrapping: its adler-32 for zeros is 1 and the count modulo 65521).
    const std::uint32_t inflated = 64 << 20;
    {
        const int fd = ::open((dir / "zeros").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, inflated), 0);
        ::close(fd);
    }
    ASSERT_EQ(run({"gzip", "-n", "-9", dir / "zeros"}), 0);
    const std::string gz = readFile(dir / "zeros.gz");
    const auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    const std::string zlib =
        "\x78\xDA" + gz.substr(10, gz.size() - 18) + be32((inflated % 65521) << 16 | 1);
    const std::string bomb = "TCOM" + be32(static_cast<std::uint32_t>(4 + zlib.size())) +
                             std::string("\0\x80", 2) + be32(inflated) + zlib;
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        long maxExtraKiB; // the peak of memory the read may add
    };
    const std::vector<Case> cases = {
        {"256 MB claimed, a file of 33 KB",
         [&](const std::string& p) { writeAt(p, id3v2Tag(3, frames, k256MB) + rest); }, 2048},
        {"256 MB claimed and held, sparse", [&](const std::string& p) { sparse(p, '\0'); },
         32 << 10},
        // Frames that cannot be walked: the first MiB of the tag is read.
        {"256 MB claimed and held, unsynchronised",
         [&](const std::string& p) { sparse(p, '\x80'); }, 32 << 10},
        {"a compressed frame of 64 MiB",
         [&](const std::string& p) { writeAt(p, id3v2Tag(3, frames + bomb) + rest); }, 32 << 10},
        {"a 3 MiB picture between the title and the artist",
         [&](const std::string& p) {
             ASSERT_EQ(::link((dir / "bare.mp3").c_str(), p.c_str()), 0);
             TagLib::MPEG::File file(p.c_str());
             TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
             tag->setTitle("Titre");
             auto* picture = new TagLib::ID3v2::AttachedPictureFrame;
             TagLib::ByteVector jpeg(3 << 20, '\0');
             std::uint32_t seed = 7;
             for (char& c : jpeg) {
                 seed = seed * 1103515245 + 12345;
                 c = static_cast<char>(seed >> 24);
             }
             picture->setMimeType("image/jpeg");
             picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
             picture->setPicture(jpeg);
             tag->addFrame(picture);
             tag->setArtist("Artiste");
             tag->setAlbum("Album");
             ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers,
                                   TagLib::ID3v2::v4));
         },
         2048},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string path = dir / ("hostile" + std::to_string(i) + ".mp3");
        cases[i].make(path);
        const std::string got = inChild([&] {
            ::alarm(60);
            // An ordinary song first, so that the code and the tables the
            // reader uses are in memory.
            TagLibReader fresh;
            (void)fresh.read(dir / "tagged.mp3");
            // The memory the parent freed given back, and the peak set to what
            // is in use now, so that only the read's own peak shows.
            ::malloc_trim(0);
            std::ofstream("/proc/self/clear_refs") << "5";
            const long before = peakKiB();
            const SongTags t = fresh.read(path);
            return song(t) + "\n" + std::to_string(peakKiB() - before);
        });
        const std::size_t nl = got.find('\n');
        ASSERT_NE(nl, std::string::npos) << cases[i].name << ": " << got;
        EXPECT_EQ(got.substr(0, nl), expected) << cases[i].name;
        const long extraKiB = std::stol(got.substr(nl + 1));
        EXPECT_LT(extraKiB, cases[i].maxExtraKiB) << cases[i].name;
    }
}

// However big a tag, the reader reads a bounded part of it: the text frames
// around a picture, and no more than kTagRegionLimit of frames however many.
TEST(TagLibReader, ReadsABoundedPartOfBigTags) {
    const std::string picture = "\0image/jpeg\0\x03\0" + std::string(8 << 20, '\x55');
    std::string tiny;
    for (int i = 0; i < 200000; ++i)
        tiny += id3v2Frame(4, "TXXX", 0, "");
    const std::string audio = mpegFrames(80);
    struct Case {
        const char* name;
        std::string tag;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"text frames around an 8 MiB picture",
         id3v2Tag(4, id3v2Frame(4, "TIT2", 0, "Titre") +
                         id3v2Frame(4, "APIC", 0, picture.substr(1)) +
                         id3v2Frame(4, "TPE1", 0, "Artiste")),
         "Artiste|Titre|||0|0|2s|128k"},
        {"2 MiB of tiny frames after the title",
         id3v2Tag(4, id3v2Frame(4, "TIT2", 0, "Titre") + tiny), "|Titre|||0|0|2s|128k"},
    };
    for (const Case& c : cases) {
        const std::string bytes = c.tag + audio;
        CountingStream stream(TagLib::ByteVector(bytes.data(), unsigned(bytes.size())));
        EXPECT_EQ(song(readSongTags(stream)), c.expected) << c.name;
        EXPECT_LT(stream.read, std::size_t(kTagRegionLimit + kTagScanBudget) + audio.size())
            << c.name;
    }
}

// A song whose tags cannot be read for want of memory says so: the reader
// throws, and the cataloguing stops there, the catalogue and its tags as they
// were, rather than keep the song without tags for good.
TEST(TagLibReader, OutOfMemoryIsReported) {
    TempDir dir;
    const std::string bytes =
        id3v2Tag(3, id3v2Frame(3, "TIT2", 0, std::string(2000, 'T'))) + mpegFrames(40);
    {
        OutOfMemoryStream stream(TagLib::ByteVector(bytes.data(), unsigned(bytes.size())));
        [[maybe_unused]] const LeaksIgnored ignored;
        EXPECT_THROW(readSongTags(stream), std::bad_alloc);
    }
    // The same song read from a disc, memory running out for it alone.
    class Reader final : public TagReader {
      public:
        SongTags read(const std::string& path) override {
            if (path.find("long") == std::string::npos) return real.read(path);
            const std::string bytes = readFile(path);
            OutOfMemoryStream stream(TagLib::ByteVector(bytes.data(), unsigned(bytes.size())));
            [[maybe_unused]] const LeaksIgnored ignored;
            return readSongTags(stream);
        }
        TagLibReader real;
    };
    TempDir disc, data;
    disc.write("court.mp3", id3v2Tag(3, id3v2Frame(3, "TIT2", 0, "Court")) + mpegFrames(40));
    disc.write("long.mp3", id3v2Tag(3, id3v2Frame(3, "TIT2", 0, "Avant")) + mpegFrames(40));
    NoProgress progress;
    {
        TagLibReader first;
        ASSERT_EQ(catalogueDisc(disc.path(), "CD1", data.path(), first, progress),
                  CatalogueOutcome::Saved);
    }
    const std::string dsk = readFile(catalogueFile(data.path(), "CD1"));
    const std::string tags = readFile(tagFilePath(data.path(), "CD1"));
    ASSERT_NE(tags.find("Avant"), std::string::npos);
    disc.write("long.mp3", bytes);
    Reader reader;
    EXPECT_THROW(catalogueDisc(disc.path(), "CD1", data.path(), reader, progress), std::bad_alloc);
    EXPECT_EQ(readFile(catalogueFile(data.path(), "CD1")), dsk);
    EXPECT_EQ(readFile(tagFilePath(data.path(), "CD1")), tags);
}
