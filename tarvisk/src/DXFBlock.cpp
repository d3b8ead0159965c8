/*
 * Groups BLOCK ranges into block definitions and turns inserts into placed blocks of the document.
 * BuildDXFBlocks returns the owning list, DXFBlockPointers a plain view of it, and
 * ResolveDXFInserts looks up names in that view. Resolving recurses into the inserts held by a
 * block, multiplying transformations on the way down. Each placement becomes a CACBlock under a
 * fresh name and a CACUse that refers to it by that name. One run record, passed by reference
 * through the recursion, carries the placement count and the chain of open blocks that stops
 * cycles.
 */
#include "DXFBlock.h"

#include "Documents/ACElements.h"
#include "Documents/CACDocument.h"
#include "Documents/TACTransformation.h"
#include "Foundation/CKVLogger.h"
#include "Foundation/MKVProgressListener.h"
#include "Utils/CUtils.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Marks an insert without a rotation; the comparison is exact, so it must be stored as this very
// value.
constexpr double kNoRotation = -1.7976931348623157e308;

// Shared by all levels of one recursion, so the cap counts nested and outer placements together
// and each message is logged once per run.
struct PlacementRun
{
    size_t placements = 0;
    std::vector<const CDXFBlock*> chain; // blocks being placed, outermost first
    bool loggedCap = false;
    bool loggedDepth = false;
};

void LogSkipped(const char* reason)
{
    CKVLogger::Log(true, "DXFReader", __LINE__, "CDXFReader::ResolveDXFInserts", TFormatPackage(reason));
}

std::string NewBlockName(const CACDocument& document)
{
    for (;;) {
        std::string name = "block_" + CUtils::GetRandomASCIIString(8, 62);
        if (document.blocks.find(name) == document.blocks.end())
            return name;
    }
}

TACTransformation LocalPlacement(const CDXFInsert& insert)
{
    TACTransformation local = TACTransformation::Translation(insert.x, insert.y);
    if (insert.rotation != kNoRotation)
        local *= TACTransformation::Rotation(insert.rotation * 3.141592653589793 / 180.0);
    // The product is translation, rotation, scale in this order; swapping factors would turn or
    // scale the insertion point as well.
    if (!(insert.xScale == 1.0 && insert.yScale == 1.0 && insert.zScale == 1.0))
        local *= TACTransformation::Scale(insert.xScale, insert.yScale);
    // Seen from below: the object coordinates' x axis points the other way.
    if (insert.IsMirrored())
        return TACTransformation::Scale(-1.0, 1.0) * local;
    return local;
}

int32_t InsertColor(const CDXFInsert& insert, const DXFTables& tables)
{
    // An index from 1 to 255 wins over a true colour, and that over the layer's. Other indexes,
    // such as 0 or 256, fall through. The result -1 means no colour.
    if (insert.colorIndex >= 1 && insert.colorIndex <= 255)
        return DXFAciPalette(insert.colorIndex);
    if (insert.trueColor >= 1)
        return insert.trueColor & 0xFFFFFF;
    if (tables.layers.empty())
        return -1;
    // A layer colour outside the palette leaves the elements without colour.
    return DXFAciPalette(FindDXFLayer(tables, insert.layerName).colorIndex);
}

void Resolve(const std::vector<CDXFInsert>& inserts, const std::vector<const CDXFBlock*>& blocks,
             const DXFTables& tables, CACDocument* document, const TACTransformation* parent,
             MKVProgressListener* listener, PlacementRun& run)
{
    const size_t count = inserts.size();
    for (size_t k = 0; k < count; ++k) {
        if (listener != nullptr && k % 100 == 0)
            listener->SetProgressValue(static_cast<double>(k + 1), static_cast<double>(count), 0.0);
        const CDXFInsert& insert = inserts[k];
        const CDXFBlock* block = FindDXFBlock(blocks, insert.blockName);
        // The lookup gives null only for an empty block list, so the remaining inserts could not
        // be resolved either.
        if (block == nullptr)
            return;
        // Compares addresses along the whole chain, so a cycle over several blocks, A in B in A,
        // is caught too.
        if (std::find(run.chain.begin(), run.chain.end(), block) != run.chain.end())
            continue; // a block inserting itself
        if (run.chain.size() >= kDXFMaxInsertDepth) {
            if (!run.loggedDepth)
                LogSkipped("DXFReader skipped inserts nested deeper than 64");
            run.loggedDepth = true;
            continue;
        }
        if (run.placements >= kDXFMaxPlacements) {
            if (!run.loggedCap)
                LogSkipped("DXFReader skipped inserts beyond 100000 placements");
            run.loggedCap = true;
            return;
        }

        TACTransformation placement = LocalPlacement(insert);
        // Nested inserts are relative to the block that holds them, so the parent's transformation
        // goes on the left.
        if (parent != nullptr)
            placement = *parent * placement;

        if (!block->insertRecords.empty()) {
            run.chain.push_back(block);
            Resolve(block->insertRecords, blocks, tables, document, &placement, nullptr, run);
            run.chain.pop_back();
            // The nested call may have used up the cap, so it is checked again before this insert
            // adds its own placement.
            if (run.placements >= kDXFMaxPlacements) {
                if (!run.loggedCap)
                    LogSkipped("DXFReader skipped inserts beyond 100000 placements");
                run.loggedCap = true;
                return;
            }
        }

        auto* placed = new CACBlock(document, false);
        const std::string name = NewBlockName(*document);
        auto* use = new CACUse(document);
        use->blockName = name;
        use->useTransformation = new TACTransformation(placement);
        document->topElements.push_back(use);

        const int32_t color = InsertColor(insert, tables);
        placed->blockElements.reserve(block->convertedElements.size());
        // Only pointers are stored: all placements of a block hold the same elements, and a colour
        // set here shows in each of them.
        for (CACDocumentElement* element : block->convertedElements) {
            if (!element->IsColorSet() && color >= 0)
                element->SetColor(color);
            placed->blockElements.push_back(element);
        }
        document->blocks[name] = placed;
        ++run.placements;
    }
}

} // namespace

CDXFBlock::CDXFBlock(const DXFEntryList& entries, const DXFTables& tables, CACDocument* document)
    : CDXFEntities(entries, tables, document)
{
    if (entries.empty())
        return;
    ReadDXFEntityCommon(*this, entries.front());
    // There is no break, so the last pair with code 2 gives the name.
    for (const DXFGroupPair* pair : entries.front())
        if (pair->groupCode == 2)
            name = DXFTextToWide(pair->value); // as the INSERT reads it
}

CDXFBlock::~CDXFBlock() = default;

const CDXFBlock* FindDXFBlock(const std::vector<const CDXFBlock*>& blocks, const std::wstring& name)
{
    for (const CDXFBlock* block : blocks)
        if (block->name == name)
            return block;
    return blocks.empty() ? nullptr : blocks.front();
}

DXFBlockList BuildDXFBlocks(const DXFEntryList& entries, const DXFTables& tables, CACDocument* document)
{
    DXFBlockList blocks;
    const size_t n = entries.size();
    // Also keeps n - 1 from wrapping around on an empty list.
    if (n < 2)
        return blocks;
    size_t i = 0;
    while (i < n - 1) {
        if (!DXFStartsWith(entries[i], "BLOCK")) {
            ++i;
            continue;
        }
        DXFEntryList group{entries[i]};
        size_t j = i + 1;
        // The final entry only ends a range and is never added to it. For BLOCK, LINE, ENDBLK,
        // BLOCK, ENDBLK the groups are entries 0 to 1 and entry 3.
        while (!DXFStartsWith(entries[j], "ENDBLK") && j != n - 1) {
            group.push_back(entries[j]);
            ++j;
        }
        blocks.push_back(std::make_unique<CDXFBlock>(group, tables, document));
        i = j + 1;
    }
    return blocks;
}

// The pointers do not own the blocks and are valid only while the list keeps them.
std::vector<const CDXFBlock*> DXFBlockPointers(const DXFBlockList& blocks)
{
    std::vector<const CDXFBlock*> out;
    out.reserve(blocks.size());
    for (const auto& block : blocks)
        out.push_back(block.get());
    return out;
}

void ResolveDXFInserts(const std::vector<CDXFInsert>& inserts, const std::vector<const CDXFBlock*>& blocks,
                       const DXFTables& tables, CACDocument* document, const TACTransformation* parent,
                       MKVProgressListener* listener)
{
    // A new record for each call, so the limits start again from zero.
    PlacementRun run;
    Resolve(inserts, blocks, tables, document, parent, listener, run);
}
