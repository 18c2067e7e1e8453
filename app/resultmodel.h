#pragma once
// The result list's lines: bytes kept in one arena of fixed blocks (no
// allocation per line), shown through a list model. A line may carry its
// song's tags, kept packed right after its bytes. In sorted mode (the window's
// catalogue mode) the lines show in alphabetical order of their entries alone;
// a batch of additions is sorted once, with keys made once, when the batch ends:
// its first and last places at once, so that the first screen paints without
// waiting for the rest, which completeOrder makes (the window calls it once
// that screen is painted), and which any read of a row past them makes first
// (see ShownOrder).
#include <QAbstractListModel>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/linesort.h"
#include "catalogue/stringlist.h"
#include "platform/bigbuffer.h"
#include "platform/songtags.h"

namespace melodex {

class ResultModel : public QAbstractListModel, public LineSink {
    Q_OBJECT
  public:
    static constexpr std::size_t kMaxLine = kMaxSortLine; // longer lines are cut when added
    static constexpr std::size_t kMaxTagText = 1024;      // so are longer tag texts
    // A line's tags as the list shows them after its entry ("artist – title
    // (m:ss)"); no value for a line without tags. The display, accessible text
    // and copied text of a line are its entry alone; its tooltip and accessible
    // description, every tag it has.
    static constexpr int TagRunRole = Qt::UserRole + 1;

    explicit ResultModel(QObject* parent = nullptr);
    ~ResultModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    int count() const { return static_cast<int>(shown_.size()); }
    // Line at a row, in the order shown.
    std::string_view line(int row) const;
    // The tags of the line at a row; empty tags when it has none (or when
    // those it was given are malformed).
    bool hasTags(int row) const;
    SongTags tags(int row) const;
    // The places a batch's end orders before it returns: the first kLeadLines
    // (more than a screen shows) and the last kTailLines (a view sizes its
    // rows by the last one); the rest are ordered later, before any of them is
    // read.
    static constexpr std::uint32_t kLeadLines = 1024;
    static constexpr std::uint32_t kTailLines = 1;
    // Whether the places past the lead are still to be ordered, and how many
    // orders were begun so far (to tell one order from the next).
    bool ordering() const { return shown_.unfinished(); }
    std::uint64_t ordersBegun() const { return shown_.begun(); }
    // Orders them now (nothing when they are): no row changes, as for a read
    // of every row. Never throws: with no memory for its work lists, the sort
    // goes on by comparisons.
    void completeOrder() const { shown_.complete(); }
    bool sorted() const { return sorted_; }
    // Switches sorted mode on (never off) and files the present lines.
    void setSorted();

    // Empties the list. The storage stays for the next lines; a list much
    // smaller than the storage gives back what exceeds kKeptLines lines in
    // kKeptBlocks blocks when its batch ends.
    void clear();
    static constexpr std::size_t kKeptLines = std::size_t(1) << 20;
    static constexpr std::size_t kKeptBlocks = 64;
    // Bytes held for lines and their order, used or kept for the next ones.
    std::size_t storageBytes() const;
    // Adds a line, cut to kMaxLine bytes (to the start of the character that
    // would be split, in a UTF-8 line); throws insertError() when out of memory.
    void add(std::string_view line);
    // The same with the song's tags (kept only when it has any, as a tag file
    // writes them; texts cut to kMaxTagText bytes, file time left out).
    void add(std::string_view line, const SongTags& tags);
    // The same with the tags as a tag line holds them, kept as they stand and
    // parsed when shown: malformed fields show as no tags.
    void addLineWithTagFields(std::string_view line, std::string_view fields) override;
    // The lines added so far in this batch stand in the order they were added
    // (groups that belong together): its end does not file them, in sorted
    // mode too.
    void keepOrder() { dirty_ = false; }
    void clearLines() override { clear(); }
    void addLine(std::string_view line) override { add(line); }
    void addTaggedLine(std::string_view line, const SongTags& tags) override { add(line, tags); }

    // While a batch is open, changes raise no model signals; closing the last
    // batch sorts once (in sorted mode) and, when anything changed, resets the
    // views. A batch is closed by end(), which throws insertError() when memory
    // runs out for the sort: the views are reset all the same, the lines stay
    // in the order they were added, and the next batch that ends sorts them.
    // A batch left without end() (an error on its way out of the scope) is
    // closed by its destructor, which reports nothing: a sort that fails there
    // leaves the lines as they are, and the error goes on alone.
    class Batch {
      public:
        explicit Batch(ResultModel& m);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        void end();

      private:
        ResultModel* m_; // null once ended
    };

  private:
    static constexpr std::size_t kBlockSize = std::size_t(1) << 20;
    // Where a line is, in one number: a byte above 127 (1 bit) | tags (1 bit) |
    // block index (30 bits) | offset in its block (20 bits) | length (12 bits).
    // An empty line without tags is 0 and needs no block. The tags, when there
    // are, follow the line's bytes in its block (see tagFieldsOf).
    using Ref = std::uint64_t;
    static constexpr Ref kNotAscii = Ref(1) << 63;
    static constexpr Ref kHasTags = Ref(1) << 62;
    static_assert(kMaxLine < (std::size_t(1) << 12), "a length fits its 12 bits");
    static_assert(kBlockSize <= (std::size_t(1) << 20), "an offset fits its 20 bits");
    static_assert(kMaxLine <= kBlockSize, "a line fits one block");
    std::string_view stored(Ref r) const;
    std::string_view tagFieldsOf(Ref r) const; // for a ref with kHasTags
    void addStored(std::string_view text, std::string_view tagFields);
    Ref refAt(int row) const { return shown_.at(static_cast<std::size_t>(row)); }
    void beginBatch();
    void endBatch(); // throws std::bad_alloc when the sort finds no memory
    void changing(); // before any change
    void trimStorage();

    // The refs of the lines in the order shown, and the order's making. An
    // order is made in two steps: begin() makes the first kLeadLines and the
    // last kTailLines places final, and the rest is made by complete(), or by
    // the first read of a row among them. A reader sees only final places: at()
    // is the one way to a row, and it completes the order before it gives one
    // past those made. Any change lets an unfinished order go (the refs stand
    // as they were added, to be ordered again).
    class ShownOrder {
      public:
        explicit ShownOrder(const ResultModel& m) : m_(m) {}
        std::size_t size() const { return refs_.size(); }
        Ref at(std::size_t row);
        void add(Ref r);
        void clear();
        // Orders the refs; throws std::bad_alloc when memory runs out, the
        // refs left in the order they stood. All the memory the order needs
        // is asked for here: completing it asks for none it cannot do without.
        void begin();
        bool unfinished() const { return unfinished_; }
        std::uint64_t begun() const { return begun_; }
        void complete() noexcept;
        std::size_t bytes() const;
        // Gives back room beyond what four times the present lines, or a
        // million, need (the sort's once the order is complete).
        void trim();

      private:
        class Source;
        void letGo();
        void place();
        void trimSortRoom();
        std::size_t keptLines() const;
        const ResultModel& m_; // the lines' bytes
        BigVector<Ref> refs_;  // in the order added while unfinished
        SortRoom sortRoom_;    // kept with the blocks, like them
        BigVector<std::uint32_t> places_;
        // While unfinished: the refs of the places made, lead then tail.
        bool unfinished_ = false;
        std::vector<Ref> ends_;
        std::uint64_t begun_ = 0; // to tell one order from the next
    };

    // Blocks come kGroupBlocks at a time, in one buffer of huge pages: a
    // million lines fill their room with a few dozen page faults, not
    // tens of thousands.
    static constexpr std::size_t kGroupBlocks = 4;
    static_assert(kKeptBlocks % kGroupBlocks == 0, "whole groups are kept");
    std::vector<char*> blocks_;     // kept between fillings
    std::vector<BigBuffer> groups_; // the blocks' buffers
    std::size_t inUse_ = 0;         // blocks holding lines, the first ones
    std::size_t used_ = kBlockSize; // bytes used in the last block in use
    // Mutable as a cache is: a read may complete the order, which changes no
    // row that any read can see.
    mutable ShownOrder shown_{*this};
    bool sorted_ = false;
    bool dirty_ = false; // lines added in sorted mode and not yet filed
    int batch_ = 0;
    bool batchChanged_ = false; // the views were told a reset is under way
    std::string fieldsText_;    // the fields of tags added as SongTags, made here
};

} // namespace melodex
