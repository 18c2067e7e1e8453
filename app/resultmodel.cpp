#include "app/resultmodel.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <utility>

#include "app/conventions.h"
#include "catalogue/tagfile.h"
#include "platform/bytes.h"
#include "platform/errors.h"
#include "platform/qt/display.h"

namespace melodex {

namespace {

// A line's tags kept after its bytes: the length of their fields (see
// appendTagFields), in 7-bit groups, lowest first, the high bit set on all
// but the last; then the fields as the tag file holds them. They are parsed
// only when a line is shown.
std::size_t numberSize(std::uint64_t v) {
    std::size_t n = 1;
    for (; v >= 0x80; v >>= 7)
        ++n;
    return n;
}

char* putNumber(char* p, std::uint64_t v) {
    for (; v >= 0x80; v >>= 7)
        *p++ = static_cast<char>(v | 0x80);
    *p++ = static_cast<char>(v);
    return p;
}

const char* getNumber(const char* p, std::uint64_t& v) {
    v = 0;
    for (int shift = 0;; shift += 7) {
        const auto b = static_cast<unsigned char>(*p++);
        v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if (!(b & 0x80)) return p;
    }
}

// Fields longer than this are parsed and their texts cut before they are kept.
constexpr std::size_t kMaxTagFields = 4 * ResultModel::kMaxTagText + 128;

void cutTexts(SongTags& t) {
    for (std::string* s : {&t.artist, &t.title, &t.album, &t.genre})
        if (s->size() > ResultModel::kMaxTagText)
            s->resize(cutLength(*s, ResultModel::kMaxTagText));
}

} // namespace

// The lines as the sort reads them: in the order added.
class ResultModel::ShownOrder::Source final : public LineSource {
  public:
    explicit Source(const ShownOrder& o) : o_(o) {}
    std::uint32_t lineCount() const override { return static_cast<std::uint32_t>(o_.refs_.size()); }
    std::string_view lineAt(std::uint32_t i) const override { return o_.m_.stored(o_.refs_[i]); }
    bool lineIsAscii(std::uint32_t i) const override { return !(o_.refs_[i] & kNotAscii); }

  private:
    const ShownOrder& o_;
};

ResultModel::ResultModel(QObject* parent) : QAbstractListModel(parent) {}
ResultModel::~ResultModel() = default;

int ResultModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant ResultModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) return {};
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return fromBytes(line(row));
    case TagRunRole:
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole: {
        const SongTags t = tags(row);
        if (!t.hasTags()) return {};
        const std::string text = role == TagRunRole        ? tagRunText(t)
                                 : role == Qt::ToolTipRole ? tagSheetText(t, "\n")
                                                           : tagSheetText(t, ", ");
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    default:
        return {};
    }
}

std::string_view ResultModel::stored(Ref r) const {
    const auto block = static_cast<std::size_t>((r & ~(kNotAscii | kHasTags)) >> 32);
    const auto offset = static_cast<std::size_t>((r >> 12) & 0xFFFFF);
    const auto length = static_cast<std::size_t>(r & 0xFFF);
    if (length == 0) return {};
    return {blocks_[block] + offset, length};
}

std::string_view ResultModel::line(int row) const {
    return stored(refAt(row));
}

std::string_view ResultModel::tagFieldsOf(Ref r) const {
    const std::string_view bytes = stored(r);
    // An empty line with tags: they start where its offset points.
    const char* p = !bytes.empty()
                        ? bytes.data() + bytes.size()
                        : blocks_[static_cast<std::size_t>((r & ~(kNotAscii | kHasTags)) >> 32)] +
                              static_cast<std::size_t>((r >> 12) & 0xFFFFF);
    std::uint64_t n = 0;
    p = getNumber(p, n);
    return {p, static_cast<std::size_t>(n)};
}

bool ResultModel::hasTags(int row) const {
    return tags(row).hasTags();
}

SongTags ResultModel::tags(int row) const {
    const Ref r = refAt(row);
    SongTags t;
    if (!(r & kHasTags)) return t;
    if (!parseTagFields(tagFieldsOf(r), t)) return SongTags();
    cutTexts(t);
    return t;
}

void ResultModel::changing() {
    if (batch_ && !batchChanged_) {
        batchChanged_ = true;
        beginResetModel();
    }
}

void ResultModel::clear() {
    changing();
    if (!batch_) beginResetModel();
    shown_.clear(); // blocks and refs keep their room: the next lines reuse it
    inUse_ = 0;
    used_ = kBlockSize;
    dirty_ = false;
    if (!batch_) endResetModel();
}

namespace {

// A line's bytes into its block: sixteen at a time, the last sixteen overlapping
// (the compiler's inline copy of a short variable length is slow to start).
// Returns the OR of every byte, to tell ASCII lines at no extra cost.
inline std::uint64_t copyLine(char* to, const char* from, std::size_t n) {
    std::uint64_t any = 0;
    if (n >= 16) {
        std::uint64_t w[2];
        for (std::size_t i = 0; i + 16 < n; i += 16) {
            std::memcpy(w, from + i, 16);
            std::memcpy(to + i, w, 16);
            any |= w[0] | w[1];
        }
        std::memcpy(w, from + n - 16, 16);
        std::memcpy(to + n - 16, w, 16);
        any |= w[0] | w[1];
    } else if (n >= 8) {
        std::uint64_t a, b;
        std::memcpy(&a, from, 8);
        std::memcpy(&b, from + n - 8, 8);
        std::memcpy(to, &a, 8);
        std::memcpy(to + n - 8, &b, 8);
        any = a | b;
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            to[i] = from[i];
            any |= static_cast<unsigned char>(from[i]);
        }
    }
    return any;
}

} // namespace

void ResultModel::add(std::string_view text) {
    addStored(text, {});
}

void ResultModel::add(std::string_view text, const SongTags& tags) {
    if (!tags.hasTags()) return addStored(text, {});
    SongTags cut = tags;
    cutTexts(cut);
    fieldsText_.clear();
    appendTagFields(fieldsText_, cut);
    addStored(text, fieldsText_);
}

void ResultModel::addLineWithTagFields(std::string_view text, std::string_view fields) {
    // A song without tags keeps no fields: they would take room and show nothing.
    if (tagFieldsPlainlyEmpty(fields)) return addStored(text, {});
    if (fields.size() <= kMaxTagFields) return addStored(text, fields);
    SongTags t;
    if (!parseTagFields(fields, t)) return addStored(text, {});
    add(text, t);
}

void ResultModel::addStored(std::string_view text, std::string_view tagFields) {
    if (!batch_ && sorted_) {
        // A sorted list files a line through a batch of one.
        Batch one(*this);
        addStored(text, tagFields);
        one.end();
        return;
    }
    if (text.size() > kMaxLine) text = text.substr(0, cutLength(text, kMaxLine));
    const bool tags = !tagFields.empty();
    const std::size_t tagSize = tags ? numberSize(tagFields.size()) + tagFields.size() : 0;
    changing();
    // In sorted mode, the lines are filed when their batch ends (again, when
    // the order of earlier ones was unfinished: adding lets it go).
    if (batch_ && sorted_) dirty_ = true;
    try {
        if (used_ + text.size() + tagSize > kBlockSize) {
            if (inUse_ == blocks_.size()) { // not cleared
                blocks_.reserve(blocks_.size() + kGroupBlocks);
                groups_.push_back(allocateBigBuffer(kGroupBlocks * kBlockSize));
                for (std::size_t k = 0; k < kGroupBlocks; ++k)
                    blocks_.push_back(reinterpret_cast<char*>(groups_.back().get()) +
                                      k * kBlockSize);
            }
            ++inUse_;
            used_ = 0;
        }
        // An empty line without tags needs no block (there may be none yet):
        // its ref is 0.
        Ref ref = text.empty() && !tags ? 0
                                        : (Ref(inUse_ - 1) << 32) | (Ref(used_) << 12) |
                                              Ref(text.size()) | (tags ? kHasTags : 0);
        if (ref) {
            char* to = blocks_[inUse_ - 1] + used_;
            if (copyLine(to, text.data(), text.size()) & 0x8080808080808080ull) ref |= kNotAscii;
            if (tags) {
                to = putNumber(to + text.size(), tagFields.size());
                std::memcpy(to, tagFields.data(), tagFields.size());
            }
        }
        if (!batch_) beginInsertRows(QModelIndex(), count(), count());
        shown_.add(ref);
        if (ref) used_ += text.size() + tagSize;
    } catch (const std::bad_alloc&) {
        throw insertError();
    }
    if (!batch_) endInsertRows();
}

void ResultModel::setSorted() {
    if (sorted_) return;
    sorted_ = true;
    // Filed when the batch ends (at once, unless an outer batch is open).
    Batch batch(*this);
    changing();
    dirty_ = true;
    batch.end();
}

void ResultModel::beginBatch() {
    ++batch_;
}

void ResultModel::endBatch() {
    if (--batch_ > 0 || !batchChanged_) return;
    batchChanged_ = false;
    // The views were told that a reset is under way: they hear its end even
    // when the sort fails.
    struct EndReset {
        ResultModel& m;
        ~EndReset() { m.endResetModel(); }
    } endReset{*this};
    if (dirty_) {
        shown_.begin();
        dirty_ = false;
    }
    trimStorage();
}

ResultModel::Batch::Batch(ResultModel& m) : m_(&m) {
    m.beginBatch();
}

void ResultModel::Batch::end() {
    ResultModel* const m = std::exchange(m_, nullptr);
    if (!m) return;
    try {
        m->endBatch();
    } catch (const std::bad_alloc&) {
        throw insertError();
    }
}

ResultModel::Batch::~Batch() {
    if (!m_) return;
    try {
        m_->endBatch();
    } catch (const std::bad_alloc&) {
        // The error that left the scope goes on; the lines stay as they are.
    }
}

std::size_t ResultModel::storageBytes() const {
    return blocks_.size() * kBlockSize + shown_.bytes();
}

void ResultModel::trimStorage() {
    // Room for four times the present lines or more: keep what they use, or
    // the room of a million lines when that is more. A list refilled with
    // about as many lines as before, or with up to a million after a short
    // one (the hint line between two keys), faults no page in.
    if (blocks_.size() > std::max(4 * inUse_ + 1, kKeptBlocks)) {
        const std::size_t groups =
            (std::max(inUse_, kKeptBlocks) + kGroupBlocks - 1) / kGroupBlocks;
        groups_.resize(groups);
        groups_.shrink_to_fit();
        blocks_.resize(groups * kGroupBlocks);
        blocks_.shrink_to_fit();
    }
    shown_.trim();
}

// ---- The order shown -------------------------------------------------------------

ResultModel::Ref ResultModel::ShownOrder::at(std::size_t row) {
    if (unfinished_) {
        const std::size_t n = refs_.size();
        if (row < kLeadLines) return ends_[row];
        if (row >= n - kTailLines && row < n) return ends_[row - (n - kTailLines) + kLeadLines];
        complete();
    }
    return refs_.at(row);
}

void ResultModel::ShownOrder::add(Ref r) {
    if (unfinished_) letGo();
    refs_.push_back(r);
}

void ResultModel::ShownOrder::clear() {
    letGo();
    refs_.clear();
}

void ResultModel::ShownOrder::letGo() {
    // The lines change before the rest of their order is needed: it is never
    // made, and the refs stand in the order added.
    unfinished_ = false;
    ends_.clear();
}

void ResultModel::ShownOrder::begin() {
    letGo();
    const auto n = static_cast<std::uint32_t>(refs_.size());
    if (n < 2) return;
    places_.resize(n);
    ends_.reserve(kLeadLines + kTailLines);
    ++begun_;
    const std::uint32_t ready = beginOrder(Source(*this), sortRoom_, kLeadLines, kTailLines);
    // Fewer lines than the lead and the tail are ordered in full.
    if (ready < n) {
        for (std::uint32_t i = 0; i < kLeadLines; ++i)
            ends_.push_back(refs_[sortRoom_.placed(i)]);
        for (std::uint32_t i = n - kTailLines; i < n; ++i)
            ends_.push_back(refs_[sortRoom_.placed(i)]);
        unfinished_ = true;
        return;
    }
    place();
}

void ResultModel::ShownOrder::complete() noexcept {
    if (!unfinished_) return;
    // No row a reader has seen changes: the rows past the ends were never
    // given out.
    finishOrder(Source(*this), sortRoom_);
    place();
    unfinished_ = false;
    ends_.clear();
    trimSortRoom();
}

void ResultModel::ShownOrder::place() {
    // The refs into the order in place, one cycle of the permutation at a
    // time; a place already filled is marked in the top bit of its number.
    constexpr std::uint32_t kDone = 0x80000000u;
    const auto n = static_cast<std::uint32_t>(refs_.size());
    for (std::uint32_t i = 0; i < n; ++i)
        places_[i] = sortRoom_.placed(i);
    for (std::uint32_t start = 0; start < n; ++start) {
        if (places_[start] & kDone) continue;
        const Ref first = refs_[start];
        for (std::uint32_t at = start;;) {
            const std::uint32_t from = places_[at];
            places_[at] |= kDone;
            if (from == start) {
                refs_[at] = first;
                break;
            }
            refs_[at] = refs_[from];
            at = from;
        }
    }
}

std::size_t ResultModel::ShownOrder::bytes() const {
    return refs_.capacity() * sizeof(Ref) + places_.capacity() * sizeof(std::uint32_t) +
           sortRoom_.bytes();
}

void ResultModel::ShownOrder::trim() {
    if (refs_.capacity() > keptLines()) refs_.shrink_to_fit();
    // While the order is unfinished, its room and its places wait for its end.
    if (!unfinished_) trimSortRoom();
}

void ResultModel::ShownOrder::trimSortRoom() {
    const std::size_t most = keptLines();
    if (sortRoom_.lines() > most) sortRoom_.release();
    if (places_.capacity() > most) BigVector<std::uint32_t>().swap(places_);
}

std::size_t ResultModel::ShownOrder::keptLines() const {
    return std::max(4 * refs_.size() + 1024, kKeptLines);
}

} // namespace melodex
