/*
 * Builds the reader's pointer-based group pairs from plain codes and strings, and keeps those
 * strings alive. Entry() hands out addresses of the stored pairs, so the object must outlive the
 * entries made from it.
 */
#pragma once

// Group pairs held in memory, for tests that call the reader's parts directly.
#include "DXFReader.h"

#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace dxftest {

using Pair = std::pair<int, std::string>;

class OwnedPairs
{
public:
    explicit OwnedPairs(const std::vector<std::pair<int, std::string>>& pairs, int firstLine = 2)
    {
        int line = firstLine;
        for (const auto& p : pairs) {
            values_.push_back(p.second);
            pairs_.push_back(DXFGroupPair{nullptr, line, p.first});
            line += 2;
        }
        // The pointers are set only after both containers have stopped growing.
        for (size_t i = 0; i < pairs_.size(); ++i)
            pairs_[i].value = values_[i].c_str();
    }

    const std::vector<DXFGroupPair>& pairs() const { return pairs_; }

    DXFEntryList Entries() const
    {
        DXFEntryList entries;
        CDXFReader().SplitDXFSectionEntries(pairs_, entries, nullptr);
        return entries;
    }

    // All pairs as one entry.
    DXFEntry Entry() const
    {
        DXFEntry entry;
        for (const DXFGroupPair& p : pairs_)
            entry.push_back(&p);
        return entry;
    }

private:
    std::deque<std::string> values_;
    std::vector<DXFGroupPair> pairs_;
};

} // namespace dxftest
