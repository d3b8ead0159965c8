#pragma once

#include <cstdint>
#include <string>

class AddonBase;
class CACDocument;
class CDocumentXMLParser;
class CMaterialXMLParser;
class GeoMesh;
class MKVProgressListener;

namespace vanteo {

// What a package walk produced.
struct ProcessingResult
{
    std::wstring report;
    uint32_t flags = 0;
    double bounds[6] = {0, 0, 0, 0, 0, 0}; // x, y, z minimum, then maximum
    bool first = false;
    bool second = false;
};

// The package processor. Until the package walk is built every operation
// answers failure and touches nothing.
class FileProcessor
{
public:
    explicit FileProcessor(AddonBase& addon) : addon_(addon) {}
    virtual ~FileProcessor() = default;

    virtual void ProcessFilesOfDirectory(ProcessingResult& result, const std::wstring& folder, int mode,
                                         MKVProgressListener* listener);
    virtual int PlaceDocument(CACDocument* document);
    virtual void GetCreatedBounds(double (&bounds)[6]);
    virtual bool CreateParsedDocuments(CDocumentXMLParser* parser, std::wstring* report, void* context);
    virtual bool CreateMesh(GeoMesh* mesh, std::wstring* report, MKVProgressListener* listener);
    virtual bool CreateAttributes(CMaterialXMLParser* parser, std::wstring* report, void* context);
    virtual bool CreateWorksheet(const std::wstring& name, const std::wstring& text, bool flag);

private:
    AddonBase& addon_;
};

} // namespace vanteo
