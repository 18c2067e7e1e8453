#pragma once
// The result list's lines: bytes kept in one arena of fixed blocks (no
// allocation per line), shown through a list model. In sorted mode (the
// window's catalogue mode) the lines show in alphabetical order; a batch of
// additions is sorted once, with keys made once, when the batch ends.
#include <QAbstractListModel>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "catalogue/linesort.h"
#include "catalogue/stringlist.h"

namespace melodex {

class ResultModel : public QAbstractListModel, public LineSink {
    Q_OBJECT
  public:
    static constexpr std::size_t kMaxLine = kMaxSortLine; // longer lines are cut when added

    explicit ResultModel(QObject* parent = nullptr);
    ~ResultModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    int count() const { return static_cast<int>(refs_.size()); }
    // Line at a row, in the order shown.
    std::string_view line(int row) const;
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
    // The lines added so far in this batch stand in the order they were added
    // (groups that belong together): its end does not file them, in sorted
    // mode too.
    void keepOrder() { dirty_ = false; }
    void clearLines() override { clear(); }
    void addLine(std::string_view line) override { add(line); }

    // While a batch is open, changes raise no model signals; closing the last
    // batch sorts once (in sorted mode) and, when anything changed, resets the
    // views. When memory runs out for the sort, endBatch still resets the views
    // and throws std::bad_alloc: the lines stay, in the order they were added,
    // and the next batch that ends sorts them.
    void beginBatch();
    void endBatch();
    // A batch for a scope. Its end throws insertError() when memory runs out for
    // the sort, unless an error is already on its way out of the scope: that
    // error goes on, and the lines stay as they are.
    class Batch {
      public:
        explicit Batch(ResultModel& m);
        ~Batch() noexcept(false);
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

      private:
        ResultModel& m_;
        int uncaught_; // errors on their way out when the batch began
    };

  private:
    static constexpr std::size_t kBlockSize = std::size_t(1) << 20;
    // Where a line is, in one number: a byte above 127 (1 bit) | block index
    // (31 bits) | offset in its block (20 bits) | length (12 bits). An empty line
    // is 0 and needs no block.
    using Ref = std::uint64_t;
    static constexpr Ref kNotAscii = Ref(1) << 63;
    static_assert(kMaxLine < (std::size_t(1) << 12), "a length fits its 12 bits");
    static_assert(kBlockSize <= (std::size_t(1) << 20), "an offset fits its 20 bits");
    static_assert(kMaxLine <= kBlockSize, "a line fits one block");
    std::string_view stored(Ref r) const;
    void changing(); // before any change inside a batch
    void sortLines();
    void trimStorage();

    std::vector<std::unique_ptr<char[]>> blocks_; // kept between fillings
    std::size_t inUse_ = 0;                       // blocks holding lines, the first ones
    std::size_t used_ = kBlockSize;               // bytes used in the last block in use
    std::vector<Ref> refs_;                       // in the order shown
    SortRoom sortRoom_;                           // kept with the blocks, like them
    std::vector<std::uint32_t> order_;
    bool sorted_ = false;
    bool dirty_ = false; // lines added in sorted mode and not yet filed
    int batch_ = 0;
    bool batchChanged_ = false; // the views were told a reset is under way
};

} // namespace melodex
