#pragma once

// The entity set: parses a list of entity entries, creates their CAC
// elements on the document and keeps the INSERT records.
#include "DXFEntity.h"

#include <vector>

class CACDocument;
class CACDocumentElement;

class CDXFEntities
{
public:
    CDXFEntities(DXFEntryList entries, const DXFTables& tables, CACDocument* document);

    const std::vector<CDXFInsert>& GetInsertRecords() const { return insertRecords; }
    const std::vector<CACDocumentElement*>& GetConvertedElements() const { return convertedElements; }

    std::vector<CDXFInsert> insertRecords;
    std::vector<CACDocumentElement*> convertedElements; // owned by the document
};
