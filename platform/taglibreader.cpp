#include "platform/taglibreader.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/asffile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2synchdata.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/mpegproperties.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/tag.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tiostream.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>

#include "platform/bytes.h"
#include "platform/cp1252.h"
#include "platform/fd.h"
#include "platform/pathtext.h"

namespace melodex {

namespace {

// Bytes up to the first NUL, as Windows-1252.
TagLib::String fromCp1252(const TagLib::ByteVector& data) {
    std::string utf8;
    utf8.reserve(data.size());
    for (const char b : data) {
        if (b == '\0') break;
        appendUtf8(utf8, cp1252ToUnicode(static_cast<unsigned char>(b)));
    }
    return TagLib::String(utf8, TagLib::String::UTF8);
}

class Id3v1Cp1252 final : public TagLib::ID3v1::StringHandler {
  public:
    TagLib::String parse(const TagLib::ByteVector& data) const override {
        return fromCp1252(data).stripWhiteSpace();
    }
};

class Id3v2Cp1252 final : public TagLib::ID3v2::Latin1StringHandler {
  public:
    TagLib::String parse(const TagLib::ByteVector& data) const override { return fromCp1252(data); }
};

// TagLib's messages about broken files would only clutter the program's output.
class Quiet final : public TagLib::DebugListener {
  public:
    void printMessage(const TagLib::String&) override {}
};

// TagLib takes its string handlers process-wide; they are set once, for good.
void installHandlers() {
    static const bool done = [] {
        static Id3v1Cp1252 v1;
        static Id3v2Cp1252 v2;
        static Quiet quiet;
        TagLib::ID3v1::Tag::setStringHandler(&v1);
        TagLib::ID3v2::Tag::setLatin1StringHandler(&v2);
        TagLib::setDebugListener(&quiet);
        return true;
    }();
    (void)done;
}

// The streams TagLib is given read only: it never writes through them.
class ReadOnlyStream : public TagLib::IOStream {
  public:
    void writeBlock(const TagLib::ByteVector&) final {}
    void insert(const TagLib::ByteVector&, unsigned long, unsigned long) final {}
    void removeBlock(unsigned long, unsigned long) final {}
    bool readOnly() const final { return true; }
    void truncate(long) final {}
};

// The stream as TagLib sees it, read-only, and empty once the ID3v2 tag at
// its start and kTagScanBudget more bytes have been read: TagLib looks for
// MPEG frames a byte at a time up to the end of the file (a few MB a
// second), which for 2 GB of zeros or garbage takes minutes.
class BudgetStream final : public ReadOnlyStream {
  public:
    explicit BudgetStream(TagLib::IOStream& in) : in_(in) {
        in_.seek(0);
        const TagLib::ByteVector h = in_.readBlock(10);
        left_ = kTagScanBudget;
        if (h.size() == 10 && h.startsWith("ID3") && !((h[6] | h[7] | h[8] | h[9]) & 0x80)) {
            const auto b = [&h](int i) { return static_cast<std::int64_t>(h[i]); };
            left_ += 20 + (b(6) << 21 | b(7) << 14 | b(8) << 7 | b(9));
        }
        in_.seek(0);
    }
    TagLib::FileName name() const override { return in_.name(); }
    TagLib::ByteVector readBlock(unsigned long length) override {
        if (left_ <= 0) return {};
        length = static_cast<unsigned long>(
            std::min<std::int64_t>(static_cast<std::int64_t>(length), left_));
        TagLib::ByteVector block = in_.readBlock(length);
        left_ -= block.size();
        return block;
    }
    bool isOpen() const override { return in_.isOpen(); }
    // Spent, the stream no longer moves either: TagLib's backward search for
    // the last frame seeks block by block down to the start even when it
    // reads nothing, two million seeks for 2 GB.
    void seek(long offset, Position p) override {
        if (left_ > 0) in_.seek(offset, p);
    }
    void clear() override { in_.clear(); }
    long tell() const override { return in_.tell(); }
    long length() override { return in_.length(); }

  private:
    TagLib::IOStream& in_;
    std::int64_t left_ = 0;
};

// An open file as TagLib reads it, read-only: its first 64 KiB in one read,
// its last 4 KiB in one more when asked for, and any other range read when
// asked. TagLib's own FileStream goes through stdio, whose every seek is a
// system call: a dozen of them for a small file, more than the reads.
class FileView final : public ReadOnlyStream {
  public:
    // head is the buffer the first bytes are read into, kept from one file to
    // the next: no one holds it once the tags are read, so it is filled in
    // place, with no allocation.
    FileView(int fd, std::int64_t size, TagLib::ByteVector& head)
        : fd_(fd), size_(size), head_(head) {
        head_.resize(static_cast<unsigned>(std::min<std::int64_t>(size_, kHead)));
        head_.resize(static_cast<unsigned>(fill(head_.data(), 0, head_.size())));
    }
    TagLib::FileName name() const override { return ""; }
    TagLib::ByteVector readBlock(unsigned long length) override {
        if (pos_ >= size_ || length == 0) return {};
        const std::int64_t n =
            std::min<std::int64_t>(static_cast<std::int64_t>(length), size_ - pos_);
        TagLib::ByteVector out;
        if (pos_ + n <= static_cast<std::int64_t>(head_.size())) {
            out = head_.mid(static_cast<unsigned>(pos_), static_cast<unsigned>(n));
        } else if (pos_ >= size_ - kTail) {
            if (!tailRead_) {
                tailStart_ = std::max<std::int64_t>(0, size_ - kTail);
                tail_ = readAt(tailStart_, size_ - tailStart_);
                tailRead_ = true;
            }
            out = tail_.mid(static_cast<unsigned>(pos_ - tailStart_), static_cast<unsigned>(n));
        } else {
            out = readAt(pos_, n);
        }
        pos_ += out.size();
        return out;
    }
    bool isOpen() const override { return true; }
    void seek(long offset, Position p) override {
        const std::int64_t base = p == Beginning ? 0 : p == Current ? pos_ : size_;
        pos_ = std::max<std::int64_t>(0, base + offset);
    }
    void clear() override {}
    long tell() const override { return static_cast<long>(pos_); }
    long length() override { return static_cast<long>(size_); }

  private:
    static constexpr std::int64_t kHead = 64 << 10;
    static constexpr std::int64_t kTail = 4 << 10;

    // The bytes read into to from at on, up to n: fewer only at the end of the
    // file or on an error.
    std::int64_t fill(char* to, std::int64_t at, std::int64_t n) const {
        std::int64_t got = 0;
        while (got < n) {
            const ssize_t r = ::pread(fd_, to + got, static_cast<std::size_t>(n - got),
                                      static_cast<off_t>(at + got));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            got += r;
        }
        return got;
    }
    TagLib::ByteVector readAt(std::int64_t at, std::int64_t n) const {
        TagLib::ByteVector out(static_cast<unsigned>(n), '\0');
        out.resize(static_cast<unsigned>(fill(out.data(), at, n)));
        return out;
    }

    int fd_;
    std::int64_t size_;
    std::int64_t pos_ = 0;
    TagLib::ByteVector& head_;
    TagLib::ByteVector tail_;
    std::int64_t tailStart_ = 0;
    bool tailRead_ = false;
};

// The stream with the ID3v2 tag at its start replaced by a smaller one: the
// bytes of tag, then those of the stream from `end` on. TagLib then reads the
// tag it is given, in place of the one the file holds, and the rest of the
// file where it expects it.
class SplicedStream final : public ReadOnlyStream {
  public:
    SplicedStream(TagLib::IOStream& in, TagLib::ByteVector tag, long end)
        : in_(in), tag_(std::move(tag)), end_(end) {
        const long tagSize = static_cast<long>(tag_.size());
        length_ = tagSize + std::max(0L, in_.length() - end_);
    }
    TagLib::FileName name() const override { return in_.name(); }
    TagLib::ByteVector readBlock(unsigned long length) override {
        const long tagSize = static_cast<long>(tag_.size());
        TagLib::ByteVector out;
        if (pos_ < tagSize) {
            const long n = std::min(static_cast<long>(length), tagSize - pos_);
            out = tag_.mid(static_cast<unsigned>(pos_), static_cast<unsigned>(n));
            pos_ += n;
            length -= static_cast<unsigned long>(n);
        }
        if (length > 0 && pos_ < length_) {
            in_.seek(end_ + (pos_ - tagSize));
            const TagLib::ByteVector rest = in_.readBlock(length);
            pos_ += static_cast<long>(rest.size());
            if (out.isEmpty()) return rest;
            out.append(rest);
        }
        return out;
    }
    bool isOpen() const override { return in_.isOpen(); }
    void seek(long offset, Position p) override {
        const long base = p == Beginning ? 0 : p == Current ? pos_ : length_;
        pos_ = std::max(0L, base + offset);
    }
    void clear() override { in_.clear(); }
    long tell() const override { return pos_; }
    long length() override { return length_; }

  private:
    TagLib::IOStream& in_;
    TagLib::ByteVector tag_;
    long end_;
    long length_ = 0;
    long pos_ = 0;
};

std::string text(const TagLib::String& s) {
    return s.to8Bit(true);
}

TagLib::ByteVector readAt(TagLib::IOStream& in, long at, unsigned long n) {
    in.seek(at);
    return in.readBlock(n);
}

// A frame name as TagLib takes one: 3 (v2.2) or 4 capitals and digits.
bool validFrameId(const TagLib::ByteVector& id) {
    return (id.size() == 3 || id.size() == 4) && std::all_of(id.begin(), id.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

// The ID3v2 tag at the start of in, as TagLib is given it: its text frames
// alone (every frame whose name starts with T: title, artist, album, genre,
// the dates, the track), as long as they fit in kTagRegionLimit, with the
// other frames (pictures, objects, private data) passed over by their sizes,
// never read, and compressed frames too, which could inflate a thousandfold
// (text is not compressed in practice). The frames are walked where TagLib
// looks for them: after its extended header, and in the first
// kTagRegionLimit bytes decoded when the whole tag is unsynchronised (v2.2,
// v2.3). The stream given back shows that tag, then the rest of the file
// from where the tag ends; when the tag claims more than the file holds,
// from where its frames end: the audio and the ID3v1 tag that follow them
// are then still found. None: the tag is read as it is.
std::optional<SplicedStream> tagToRead(TagLib::IOStream& in, const TagLib::ByteVector& head) {
    const TagLib::ID3v2::Header header(head);
    if (header.tagSize() == 0) return std::nullopt; // TagLib reads no frames either
    const long claimed = static_cast<long>(header.completeTagSize());
    const long length = in.length();
    // Frame headers as TagLib reads them for each version.
    const unsigned version = std::clamp(header.majorVersion(), 2u, 4u);
    const bool wholeUnsynchronised = header.unsynchronisation() && version <= 3;
    TagLib::ByteVector tag = head;
    // No extended header, no footer, nothing left to decode.
    tag[5] = static_cast<char>(tag[5] & ~(0x50 | (wholeUnsynchronised ? 0x80 : 0)));
    // The frames as TagLib walks them: from the file itself, between the
    // header and the footer if there is one; or decoded.
    std::optional<TagLib::ByteVector> decoded;
    std::optional<TagLib::ByteVectorStream> decodedStream;
    TagLib::IOStream* src = &in;
    long pos = 10;
    long framesEnd = 10 + static_cast<long>(header.tagSize());
    long srcLength = length;
    if (wholeUnsynchronised) {
        decoded = TagLib::ID3v2::SynchData::decode(readAt(
            in, 10, static_cast<unsigned long>(std::min(framesEnd, kTagRegionLimit + 10) - 10)));
        decodedStream.emplace(*decoded);
        src = &*decodedStream;
        pos = 0;
        framesEnd = srcLength = static_cast<long>(decoded->size());
    }
    if (header.extendedHeader()) {
        // Its size as TagLib reads it, in any version.
        const long extended =
            static_cast<long>(TagLib::ID3v2::SynchData::toUInt(readAt(*src, pos, 4)));
        if (extended <= framesEnd - pos) pos += extended;
    }
    const long frameHead = static_cast<long>(TagLib::ID3v2::Frame::headerSize(version));
    const auto frameAt = [src](long at) {
        const TagLib::ByteVector id = readAt(*src, at, 4);
        return id.size() == 4 && validFrameId(id);
    };
    // What the walk reads, headers included, is bounded too: a tag of 256 MB
    // can hold millions of tiny frames.
    long read = 0;
    while (pos + frameHead <= framesEnd && read < kTagRegionLimit) {
        const TagLib::ByteVector h = readAt(*src, pos, static_cast<unsigned long>(frameHead));
        read += frameHead;
        if (static_cast<long>(h.size()) < frameHead || h[0] == '\0') break; // padding
        // The frame's name and size, as TagLib's frame header reads them
        // (iTunes writes v2.2 names in v2.3 tags, NUL-ended).
        const TagLib::ByteVector id =
            h.mid(0, version == 2 || (version == 3 && h[3] == '\0') ? 3 : 4);
        if (!validFrameId(id)) break;
        long size =
            static_cast<long>(version == 2   ? h.toUInt(3U, 3U)
                              : version == 3 ? h.toUInt(4U)
                                             : TagLib::ID3v2::SynchData::toUInt(h.mid(4, 4)));
        // iTunes writes v2.4 frame sizes as plain integers, as TagLib allows:
        // the size is the one after which the next frame starts.
        if (version == 4 && size > 127 && !frameAt(pos + frameHead + size)) {
            const long plain = static_cast<long>(h.toUInt(4U));
            if (frameAt(pos + frameHead + plain)) size = plain;
            read += 8;
        }
        // TagLib stops at an empty frame, and at one that runs past the tag.
        const long next = pos + frameHead + size;
        if (size == 0 || next > framesEnd || next > srcLength) break;
        const bool compressed = (version == 3 && (h[9] & 0x80)) || (version == 4 && (h[9] & 0x08));
        if (id[0] == 'T' && !compressed &&
            static_cast<long>(tag.size()) + frameHead + size <= kTagRegionLimit) {
            tag.append(readAt(*src, pos, static_cast<unsigned long>(frameHead + size)));
            read += frameHead + size;
        }
        pos = next;
    }
    // Past the file's end, the tag ends where its frames do (decoded, where
    // the bytes decoded end).
    long end = claimed;
    if (claimed > length)
        end = decoded ? std::min(length, std::min(10 + static_cast<long>(header.tagSize()),
                                                  kTagRegionLimit + 10))
                      : pos;
    const TagLib::ByteVector size =
        TagLib::ID3v2::SynchData::fromUInt(static_cast<unsigned>(tag.size() - 10));
    std::copy(size.begin(), size.end(), tag.begin() + 6);
    return std::make_optional<SplicedStream>(in, std::move(tag), end);
}

// The stream TagLib reads a song of a format other than MPEG from. Every
// format's reader follows the sizes the file claims (a FLAC block, an MP4
// atom, an ASF object, an Ogg packet over its pages), reading them whole, and
// keeps what it read: here no read over kTagRegionLimit is given anything,
// and kFormatReadBudget bytes at most are given in all, each read counted as
// kReadCost bytes at least (a file of millions of tiny atoms or chunks is as
// many reads, and as many objects kept). The last kTailWindow bytes have a
// budget of their own: an Ogg song's length is its last page's, found from
// the end once its head has been read.
class CappedStream final : public ReadOnlyStream {
  public:
    explicit CappedStream(TagLib::IOStream& in) : in_(in) {}
    TagLib::FileName name() const override { return in_.name(); }
    TagLib::ByteVector readBlock(unsigned long length) override {
        if (length > static_cast<unsigned long>(kTagRegionLimit)) return {};
        std::int64_t& left = in_.tell() >= in_.length() - kTailWindow ? tailLeft_ : headLeft_;
        if (left <= 0) return {};
        length = static_cast<unsigned long>(
            std::min<std::int64_t>(static_cast<std::int64_t>(length), left));
        TagLib::ByteVector block = in_.readBlock(length);
        left -= std::max<std::int64_t>(block.size(), kReadCost);
        return block;
    }
    bool isOpen() const override { return in_.isOpen(); }
    void seek(long offset, Position p) override { in_.seek(offset, p); }
    void clear() override { in_.clear(); }
    long tell() const override { return in_.tell(); }
    long length() override { return in_.length(); }

  private:
    static constexpr std::int64_t kReadCost = 64;
    static constexpr std::int64_t kTailWindow = 64 << 10;
    TagLib::IOStream& in_;
    std::int64_t headLeft_ = kFormatReadBudget;
    std::int64_t tailLeft_ = kTailWindow;
};

// A FLAC stream as TagLib is given it: "fLaC", its STREAMINFO block and its
// first Vorbis comment (when it fits in kTagRegionLimit), then the audio.
// Pictures, padding, seek tables and the rest are passed over by their sizes,
// never read: a cover of a few MB would not pass the capped stream, and
// TagLib would then take the whole file for broken. An ID3v2 tag before
// "fLaC" is dropped with them (the Vorbis comment is the format's own tag).
// None: a stream that is no FLAC as this walk reads one, given as it is.
std::optional<SplicedStream> flacToRead(TagLib::IOStream& in) {
    long pos = 0;
    const TagLib::ByteVector head = readAt(in, 0, 10);
    if (head.startsWith(TagLib::ID3v2::Header::fileIdentifier()) && head.size() == 10) {
        const TagLib::ID3v2::Header header(head);
        pos = static_cast<long>(header.completeTagSize());
    }
    if (readAt(in, pos, 4) != "fLaC") return std::nullopt;
    TagLib::ByteVector kept("fLaC");
    long lastKept = -1;
    bool comment = false;
    pos += 4;
    // A stream holds a handful of blocks; a hostile one, as many as it can.
    for (int blocks = 0; blocks < 1024; ++blocks) {
        const TagLib::ByteVector h = readAt(in, pos, 4);
        if (h.size() != 4) return std::nullopt;
        const int type = h[0] & 0x7f;
        const long size = static_cast<long>(h.toUInt(1U, 3U));
        // STREAMINFO comes first, once, and small; another of its type is passed over.
        if (blocks == 0 && (type != 0 || 4 + size > kTagRegionLimit)) return std::nullopt;
        if (blocks == 0 || (type == 4 && !comment &&
                            static_cast<long>(kept.size()) + 4 + size <= kTagRegionLimit)) {
            comment = comment || type == 4;
            lastKept = static_cast<long>(kept.size());
            kept.append(readAt(in, pos, static_cast<unsigned long>(4 + size)));
            kept[static_cast<unsigned>(lastKept)] = static_cast<char>(type);
        }
        pos += 4 + size;
        if (h[0] & 0x80) {
            if (pos > in.length()) return std::nullopt;
            kept[static_cast<unsigned>(lastKept)] =
                static_cast<char>(kept[static_cast<unsigned>(lastKept)] | 0x80);
            return std::make_optional<SplicedStream>(in, std::move(kept), pos);
        }
    }
    return std::nullopt;
}

std::unique_ptr<TagLib::File> openFormat(TagLib::IOStream* in, SongFormat format) {
    constexpr auto style = TagLib::AudioProperties::Average;
    switch (format) {
    case SongFormat::Mpeg:
        break;
    case SongFormat::Flac:
        return std::make_unique<TagLib::FLAC::File>(in, TagLib::ID3v2::FrameFactory::instance(),
                                                    true, style);
    case SongFormat::Ogg: {
        // The codec by the first packet, on the first page.
        const TagLib::ByteVector page = readAt(*in, 0, 27 + 255 + 8);
        const long start = page.size() > 27 ? 27 + static_cast<unsigned char>(page[26]) : 0;
        const TagLib::ByteVector packet = page.mid(static_cast<unsigned>(start), 8);
        in->seek(0);
        if (packet.startsWith("OpusHead"))
            return std::make_unique<TagLib::Ogg::Opus::File>(in, true, style);
        if (packet.startsWith("Speex   "))
            return std::make_unique<TagLib::Ogg::Speex::File>(in, true, style);
        if (packet.startsWith("\x7f"
                              "FLAC"))
            return std::make_unique<TagLib::Ogg::FLAC::File>(in, true, style);
        return std::make_unique<TagLib::Ogg::Vorbis::File>(in, true, style);
    }
    case SongFormat::Opus:
        return std::make_unique<TagLib::Ogg::Opus::File>(in, true, style);
    case SongFormat::Mp4:
        return std::make_unique<TagLib::MP4::File>(in, true, style);
    case SongFormat::Asf:
        return std::make_unique<TagLib::ASF::File>(in, true, style);
    case SongFormat::Ape:
        return std::make_unique<TagLib::APE::File>(in, true, style);
    case SongFormat::WavPack:
        return std::make_unique<TagLib::WavPack::File>(in, true, style);
    case SongFormat::Musepack:
        return std::make_unique<TagLib::MPC::File>(in, true, style);
    case SongFormat::Wav:
        return std::make_unique<TagLib::RIFF::WAV::File>(in, true, style);
    case SongFormat::Aiff:
        return std::make_unique<TagLib::RIFF::AIFF::File>(in, true, style);
    }
    return nullptr;
}

void takeTags(const TagLib::Tag* tag, SongTags& out) {
    if (!tag) return;
    out.artist = text(tag->artist());
    out.title = text(tag->title());
    out.album = text(tag->album());
    out.genre = text(tag->genre());
    out.year = tag->year();
    out.track = tag->track();
}

void takeAudio(const TagLib::AudioProperties* audio, SongTags& out) {
    if (!audio || audio->lengthInMilliseconds() <= 0) return;
    out.seconds = static_cast<unsigned>(audio->lengthInSeconds());
    out.bitrate = static_cast<unsigned>(std::max(0, audio->bitrate()));
}

} // namespace

SongTags readSongTags(TagLib::IOStream& stream, SongFormat format) {
    if (format == SongFormat::Mpeg) return readSongTags(stream);
    installHandlers();
    SongTags out;
    try {
        stream.seek(0);
        std::optional<SplicedStream> small =
            format == SongFormat::Flac ? flacToRead(stream) : std::nullopt;
        CappedStream capped(small ? static_cast<TagLib::IOStream&>(*small) : stream);
        const std::unique_ptr<TagLib::File> file = openFormat(&capped, format);
        if (!file || !file->isValid()) return out;
        takeTags(file->tag(), out);
        takeAudio(file->audioProperties(), out);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        return SongTags{};
    }
    return out;
}

SongTags readSongTags(TagLib::IOStream& stream) {
    installHandlers();
    SongTags out;
    try {
        stream.seek(0);
        const TagLib::ByteVector head = stream.readBlock(10);
        std::optional<SplicedStream> small =
            head.size() == 10 && head.startsWith(TagLib::ID3v2::Header::fileIdentifier())
                ? tagToRead(stream, head)
                : std::nullopt;
        TagLib::IOStream& in = small ? static_cast<TagLib::IOStream&>(*small) : stream;
        BudgetStream budget(in);
        TagLib::MPEG::File file(&budget, TagLib::ID3v2::FrameFactory::instance(), true,
                                TagLib::AudioProperties::Fast);
        if (!file.isValid()) return out;
        // Each field from the first tag that has it: ID3v2, then APE, then ID3v1.
        takeTags(file.tag(), out);
        takeAudio(file.audioProperties(), out);
    } catch (const std::bad_alloc&) {
        // Memory ran out, not the file's doing: the caller says so.
        throw;
    } catch (...) {
        // A file TagLib cannot take has no tags.
        return SongTags{};
    }
    return out;
}

TagLibReader::TagLibReader() : head_(std::make_unique<TagLib::ByteVector>()) {
    installHandlers();
}

TagLibReader::~TagLibReader() = default;

std::unique_ptr<TagReader> TagLibReader::forAnotherThread() {
    return std::make_unique<TagLibReader>();
}

SongTags TagLibReader::read(const std::string& path) {
    // A name of no other format is read as MPEG, as every song was.
    return read(path, songFormatOf(extensionOf(path)).value_or(SongFormat::Mpeg));
}

SongTags TagLibReader::read(const std::string& path, SongFormat format) {
    SongTags out;
    // Non-blocking: a pipe in a file's place is never waited for; it is then
    // refused as not a regular file, from the open file itself.
    const Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return out;
    const std::int64_t size = st.st_size;
    const std::int64_t mtime = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    if (size > 0) {
        FileView view(fd.get(), size, *head_);
        out = readSongTags(view, format);
    }
    out.size = size;
    out.mtime = mtime;
    return out;
}

} // namespace melodex
