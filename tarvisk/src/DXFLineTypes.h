#pragma once

// Line types of the drawn elements resolved against the LTYPE table.
#include "DXFTables.h"

#include <cstdint>
#include <string>

class CACDocument;
class MKVProgressListener;

void ApplyDXFComplexLineTypes(CACDocument* document, const DXFTables& tables, MKVProgressListener* listener);
// Needs at least one line type in the table.
DXFLineType ResolveDXFLineType(const DXFTables& tables, const std::wstring& lineTypeName,
                               const std::wstring& layerName);
// Needs at least one text style in the table.
DXFTextStyle FindDXFTextStyleByHandle(const DXFTables& tables, int64_t handle);
