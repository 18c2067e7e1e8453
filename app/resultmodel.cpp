#include "app/resultmodel.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "app/display.h"
#include "catalogue/collate.h"
#include "catalogue/errors.h"

namespace melodex {

ResultModel::ResultModel(QObject* parent) : QAbstractListModel(parent) {}
ResultModel::~ResultModel() = default;

int ResultModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant ResultModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return fromBytes(line(index.row()));
    return {};
}

std::string_view ResultModel::stored(Ref r) const {
    const auto block = static_cast<std::size_t>(r >> 32);
    const auto offset = static_cast<std::size_t>((r >> 12) & 0xFFFFF);
    const auto length = static_cast<std::size_t>(r & 0xFFF);
    return {blocks_[block].get() + offset, length};
}

std::string_view ResultModel::line(int row) const {
    return stored(refs_.at(static_cast<std::size_t>(row)));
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
    refs_.clear();
    refs_.shrink_to_fit();
    blocks_.clear();
    used_ = kBlockSize;
    dirty_ = false;
    if (!batch_) endResetModel();
}

void ResultModel::add(std::string_view text) {
    if (text.size() > kMaxLine) text = text.substr(0, kMaxLine);
    changing();
    try {
        if (used_ + text.size() > kBlockSize) {
            blocks_.push_back(std::make_unique<char[]>(kBlockSize));
            used_ = 0;
        }
        const Ref ref = (Ref(blocks_.size() - 1) << 32) | (Ref(used_) << 12) | Ref(text.size());
        if (!batch_ && !sorted_) beginInsertRows(QModelIndex(), count(), count());
        refs_.push_back(ref);
        if (!text.empty()) std::memcpy(blocks_.back().get() + used_, text.data(), text.size());
        used_ += text.size();
    } catch (const std::bad_alloc&) {
        throw insertError();
    }
    if (batch_) {
        dirty_ = dirty_ || sorted_;
    } else if (sorted_) {
        // A single line outside a batch: file it in its place.
        beginResetModel();
        sortLines();
        endResetModel();
    } else {
        endInsertRows();
    }
}

void ResultModel::setSorted() {
    if (sorted_) return;
    sorted_ = true;
    if (batch_) {
        changing();
        dirty_ = true;
        return;
    }
    beginResetModel();
    sortLines();
    endResetModel();
}

void ResultModel::beginBatch() {
    ++batch_;
}

void ResultModel::endBatch() {
    if (--batch_ > 0 || !batchChanged_) return;
    batchChanged_ = false;
    if (dirty_) sortLines();
    endResetModel();
}

void ResultModel::sortLines() {
    dirty_ = false;
    const std::size_t n = refs_.size();
    if (n < 2) return;
    // Keys made once, with their first 8 bytes packed for the common comparisons.
    std::vector<std::string> keys(n);
    struct Item {
        std::uint64_t prefix;
        std::uint32_t index;
    };
    std::vector<Item> items(n);
    for (std::size_t i = 0; i < n; ++i) {
        keys[i] = collationKey(stored(refs_[i]));
        std::uint64_t p = 0;
        for (std::size_t b = 0; b < 8; ++b)
            p = (p << 8) | (b < keys[i].size() ? static_cast<unsigned char>(keys[i][b]) : 0u);
        items[i] = {p, static_cast<std::uint32_t>(i)};
    }
    std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        if (int c = keys[a.index].compare(keys[b.index])) return c < 0;
        if (int c = stored(refs_[a.index]).compare(stored(refs_[b.index]))) return c < 0;
        return a.index < b.index;
    });
    std::vector<Ref> ordered(n);
    for (std::size_t i = 0; i < n; ++i)
        ordered[i] = refs_[items[i].index];
    refs_.swap(ordered);
}

} // namespace melodex
