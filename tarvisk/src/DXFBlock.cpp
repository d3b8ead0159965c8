#include "DXFBlock.h"

#include "Utils/CUtils.h"

CDXFBlock::CDXFBlock(const DXFEntryList& entries, const DXFTables& tables, CACDocument* document)
    : CDXFEntities(entries, tables, document)
{
    if (entries.empty())
        return;
    ReadDXFEntityCommon(*this, entries.front());
    for (const DXFGroupPair* pair : entries.front())
        if (pair->groupCode == 2)
            name = CUtils::StringUTF8ToWstring(pair->value);
}

CDXFBlock::~CDXFBlock() = default;

const CDXFBlock* FindDXFBlock(const std::vector<const CDXFBlock*>& blocks, const std::wstring& name)
{
    for (const CDXFBlock* block : blocks)
        if (block->name == name)
            return block;
    return blocks.empty() ? nullptr : blocks.front();
}
