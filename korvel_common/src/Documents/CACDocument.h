#pragma once

#include "Foundation/Allocator.h"
#include "Foundation/KorvelExport.h"

#include <map>
#include <string>
#include <vector>

class CACBlock;
class CACDocumentElement;
class TiXmlDocument;
struct TACPattern;

// One 2D drawing: owns every element made for it and its document-level
// patterns; topElements lists what is drawn, in order.
class KORVEL_API CACDocument : public KVAllocated
{
public:
    explicit CACDocument(const std::wstring& name);
    ~CACDocument();

    CACDocument(const CACDocument&) = delete;
    CACDocument& operator=(const CACDocument&) = delete;

    std::wstring name;
    std::vector<CACDocumentElement*> elements; // owned
    std::vector<CACDocumentElement*> topElements;
    double originX = 0.0;
    double originY = 0.0;
    double units = 1.0;
    TiXmlDocument* xmlDocument = nullptr; // not owned
    std::vector<TACPattern*> patterns;    // owned
    std::map<std::string, CACBlock*> blocks;
};
