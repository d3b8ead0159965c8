#pragma once

// A block definition: its BLOCK entry and the entity set of its entities.
#include "DXFEntities.h"
#include "DXFEntity.h"

#include <string>
#include <vector>

class CDXFBlock : public CDXFEntity, public CDXFEntities
{
public:
    // The BLOCK entry first, then the block's entities.
    CDXFBlock(const DXFEntryList& entries, const DXFTables& tables, CACDocument* document);
    ~CDXFBlock() override;

    std::wstring name;   // UTF-8 only, unlike other texts
};

// The block of that exact name, else the first one; none in an empty list.
const CDXFBlock* FindDXFBlock(const std::vector<const CDXFBlock*>& blocks, const std::wstring& name);
