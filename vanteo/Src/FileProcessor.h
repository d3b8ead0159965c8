#pragma once

#include "Documents/TACBoundingBox.h"
#include "Documents/TTextureImageInfo.h"
#include "Foundation/LocalizedStringCode.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class AddonBase;
class CACDocument;
class CDocumentXMLParser;
class CMaterialXMLParser;
class GeoMesh;
class MKVProgressListener;
class SplitProgressListener;
class TiXmlDocument;

namespace vanteo {

class CACDocumentCreator;

// What a package walk produced.
struct ProcessResult
{
    std::wstring message;    // the report shown to the user
    uint32_t components = 0; // the component codes of the files
    TACBoundingBox bounds;   // of the elements created
    bool succeeded = false;
    bool placementPending = false; // a DXF drawing posted for placing, nothing created for it yet
};

// Component codes of package files.
enum Component : uint32_t
{
    kComponentNone = 0,
    kComponentTexture = 1,
    kComponentObject = 2,
    kComponentDxfPosted = 4,
    kComponentDrawing = 8,
    kComponentCatalogue = 16,
    kComponentVfkNotConverted = 32,
    kComponentTerrain = 64,
    kComponentSettings = 128,
};

// Nested archives and links are followed this deep, no deeper.
constexpr int kMaxPackageNesting = 16;

// The package processor: walks a package folder on the worker thread and has
// the host content made on the main thread.
class FileProcessor
{
public:
    explicit FileProcessor(AddonBase& addon);
    virtual ~FileProcessor();

    virtual void ProcessFilesOfDirectory(ProcessResult& result, const std::wstring& folder, int mode,
                                         MKVProgressListener* listener);
    virtual int PlaceDocument(CACDocument* document);
    virtual void GetCreatedBounds(double (&bounds)[6]);
    virtual bool CreateParsedDocuments(CDocumentXMLParser* parser, std::wstring* report, void* context);
    virtual bool CreateMesh(GeoMesh* mesh, std::wstring* report, MKVProgressListener* listener);
    virtual bool CreateAttributes(CMaterialXMLParser* parser, std::wstring* report, void* context);
    virtual bool CreateWorksheet(const std::wstring& name, const std::wstring& text, bool flag);

    uint32_t DoProcessFile(const std::wstring& path, bool& ok, bool& objectsMet, bool& objectsCopied,
                           const std::wstring& objectsFolder, std::wstring& report, MKVProgressListener& listener);
    uint32_t DoProcessDocument(const std::wstring& path, bool& ok, std::wstring& report, MKVProgressListener& listener);
    // Reads the file (or what was loaded from it) into parser and creates
    // what it holds.
    bool ProcessAttributtesXMLFile(CMaterialXMLParser& parser, const std::wstring& path,
                                   std::unique_ptr<TiXmlDocument> loaded, std::wstring& report,
                                   MKVProgressListener& listener);
    bool ProcessSettingsXMLFile(const TiXmlDocument& document);
    uint32_t DoProcessObject(const std::wstring& path, bool& ok, bool& objectsMet, bool& objectsCopied,
                             const std::wstring& objectsFolder);
    uint32_t DoProcessImage(const std::wstring& path, bool& ok);
    bool DoProcessMapFile(const std::wstring& path, std::wstring& report, MKVProgressListener& listener);
    uint32_t DoProcessVfk(const std::wstring& path, bool& ok, std::wstring& report, MKVProgressListener& listener);
    uint32_t DoProcessDXF(const std::wstring& path, bool& ok, std::wstring& report, MKVProgressListener& listener);

    // "<item> <name> <outcome>\n", unless the report already ends with it.
    // An existing attribute reads as such and resets the code to 0.
    static void AppendReportLine(LocalizedStringCode itemCode, const std::wstring& name, int32_t& errorCode,
                                 std::wstring& report);
    // A box as x, y, z minimum, then maximum; all 0 for an empty one.
    static void ToBounds(const TACBoundingBox& box, double (&bounds)[6]);
    static std::wstring GetObjectsDirectory();
    static std::wstring GetTexturesDirectory();

    // Converts a cadastre file into an SVG-dialect map beside it.
    bool ConvertVfkFile(const std::wstring& path, std::wstring& svgPath, MKVProgressListener& listener);
    // Lets the user place the drawing and creates it; 0 also when given up.
    static int32_t CreateDocumentStatic(CACDocument& document, AddonBase* addon, TACBoundingBox& bounds,
                                        std::vector<TTextureImageInfo>& textures);

    virtual CACDocumentCreator* NewDocumentCreator();
    double GetDrawingScale() const { return drawingScale; }

protected:
    void Walk(ProcessResult& result, const std::wstring& folder, MKVProgressListener& listener, int depth);
    void ResetCreatedBounds();
    void ExtendCreatedBounds(const TACBoundingBox& box);
    TACBoundingBox CreatedBounds();

    AddonBase& addon_;
    std::mutex boundsLock;
    TACBoundingBox createdBounds;
    double drawingScale = 1.0;
    std::vector<TTextureImageInfo> textureImages;
    std::unique_ptr<TiXmlDocument> metadata;
    // Drawings of the folder being walked, loaded once for their units and
    // taken by the file pass; the budget counts their files' bytes.
    static constexpr uintmax_t kKeptDrawingBytes = 16u << 20;
    std::map<std::wstring, std::unique_ptr<TiXmlDocument>> loadedDrawings;

private:
    // The passes of a walk over the folder's sorted files. Unpacking fetches
    // links and unzips archives into the folder (true when it changed it) and
    // reads the objects' sub-folder; then the drawings' units and the
    // metadata are read, the metadata's worksheet made, and each file
    // processed.
    bool UnpackFiles(const std::vector<std::wstring>& files, const std::wstring& folder, std::wstring& objectsFolder,
                     ProcessResult& result, MKVProgressListener& listener, SplitProgressListener& split);
    void ReadUnitsAndMetadata(const std::vector<std::wstring>& files);
    void SendMetadataWorksheet();
    void ProcessFiles(const std::vector<std::wstring>& files, const std::wstring& objectsFolder, ProcessResult& result,
                      SplitProgressListener& split, TACBoundingBox& bounds);

    // An interface text in the user's language.
    static std::wstring Text(LocalizedStringCode code);
};

} // namespace vanteo
