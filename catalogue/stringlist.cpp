/*
 * Files strings in collation order as they arrive, or sorts a whole list at once, and by default
 * parses a line's tag fields before handing it on. The binary search in add relies on items_
 * already being in order, which setSorted brings about before it sets sorted_. Malformed fields,
 * or fields without tags, send the line to addLine alone.
 */
#include "catalogue/stringlist.h"

#include <algorithm>
#include <new>

#include "catalogue/collate.h"
#include "catalogue/tagfile.h"
#include "platform/errors.h"

namespace melodex {

void LineSink::addLineWithTagFields(std::string_view line, std::string_view fields) {
    if (tagFieldsPlainlyEmpty(fields)) return addLine(line); // told without parsing them
    SongTags tags;
    if (parseTagFields(fields, tags) && tags.hasTags())
        addTaggedLine(line, tags);
    else
        addLine(line);
}

void StringList::add(std::string s) {
    try {
        if (!sorted_) {
            items_.push_back(std::move(s));
            return;
        }
        // After any equal items, so equal strings keep their order of arrival.
        auto at = std::upper_bound(
            items_.begin(), items_.end(), s,
            [](const std::string& a, const std::string& b) { return collateCompare(a, b) < 0; });
        items_.insert(at, std::move(s));
    } catch (const std::bad_alloc&) {
        throw insertError();
    }
}

void StringList::setSorted(bool on) {
    if (on && !sorted_ && items_.size() > 1) {
        // Keys made once per item, not once per comparison.
        std::vector<std::pair<std::string, std::size_t>> keys;
        keys.reserve(items_.size());
        for (std::size_t i = 0; i < items_.size(); ++i)
            keys.emplace_back(collationKey(items_[i]), i);
        std::stable_sort(keys.begin(), keys.end(), [this](const auto& a, const auto& b) {
            if (int c = a.first.compare(b.first)) return c < 0;
            // Equal keys are settled by collateTie; items that tie there too keep their earlier
            // order, the sort being stable.
            return collateTie(items_[a.second], items_[b.second]) < 0;
        });
        // Strings are moved only once sorting is over, since the comparison reads items_ through
        // the saved indexes.
        std::vector<std::string> out;
        out.reserve(items_.size());
        for (auto& k : keys)
            out.push_back(std::move(items_[k.second]));
        items_ = std::move(out);
    }
    sorted_ = on;
}

} // namespace melodex
