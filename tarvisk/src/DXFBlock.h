#pragma once

// A block definition: its BLOCK entry and the entity set of its entities;
// and the placements that INSERT entities make of blocks.
#include "DXFEntities.h"
#include "DXFEntity.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class MKVProgressListener;
struct TACTransformation;

class CDXFBlock : public CDXFEntity, public CDXFEntities
{
public:
    // The BLOCK entry first, then the block's entities.
    CDXFBlock(const DXFEntryList& entries, const DXFTables& tables, CACDocument* document);
    ~CDXFBlock() override;

    std::wstring name;
};

using DXFBlockList = std::vector<std::unique_ptr<CDXFBlock>>;

// The block of that exact name, else the first one; none in an empty list.
const CDXFBlock* FindDXFBlock(const std::vector<const CDXFBlock*>& blocks, const std::wstring& name);

// One block per BLOCK ... ENDBLK range of the BLOCKS entries, converted once.
DXFBlockList BuildDXFBlocks(const DXFEntryList& entries, const DXFTables& tables, CACDocument* document);
std::vector<const CDXFBlock*> DXFBlockPointers(const DXFBlockList& blocks);

// Limits of one read's placements: nested inserts can multiply without end.
constexpr size_t kDXFMaxPlacements = 100000;
constexpr size_t kDXFMaxInsertDepth = 64;

// One CACBlock and CACUse on topElements per INSERT, nested ones first.
void ResolveDXFInserts(const std::vector<CDXFInsert>& inserts, const std::vector<const CDXFBlock*>& blocks,
                       const DXFTables& tables, CACDocument* document, const TACTransformation* parent,
                       MKVProgressListener* listener);
