#pragma once

#include "Catalogue/CXMLParser.h"
#include "Documents/TACBoundingBox.h"
#include "Documents/TACTransformation.h"
#include "Documents/TXMLRemoveInfo.h"
#include "Foundation/KorvelExport.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CACBlock;
class CACDocument;
class CACDocumentElement;
class CACPath;
class MKVProgressListener;
class TiXmlDocument;
class TiXmlElement;
struct TACPattern;

// Reads the system's SVG-dialect drawings into CAC documents, one per svg
// element, and keeps the XML document and the file path for the crop writer.
// The documents belong to the reader until it is destroyed.
class KORVEL_API CDocumentXMLParser : public CXMLParser
{
public:
    using BlockMap = std::map<std::string, CACBlock*>;
    using ElementList = std::vector<CACDocumentElement*>;
    using PatternList = std::vector<TACPattern*>;

    CDocumentXMLParser();
    CDocumentXMLParser(const std::wstring& path, MKVProgressListener* listener);
    ~CDocumentXMLParser() override;

    // Loads the file and appends its documents; null (and no documents)
    // when it does not load. Nothing is thrown.
    TiXmlDocument* Parse(const std::wstring& path, MKVProgressListener* listener);
    // The same for a document loaded from path before (null: it did not load).
    TiXmlDocument* Parse(std::unique_ptr<TiXmlDocument> loaded, const std::wstring& path,
                         MKVProgressListener* listener);
    // The units each svg element of a loaded document names (none where it
    // names none), in document order, without reading the drawings.
    static std::vector<std::optional<double>> ReadUnits(TiXmlDocument* xmlDocument);

    const std::vector<CACDocument*>& GetDocuments() const { return documents_; }
    const std::wstring& GetFilePath() const { return filePath_; }
    CACDocument* GetCurrentDocument() const { return currentDocument_; }

    // One XML element and its children, read as inside an svg element. Every
    // element made belongs to owner; the lists are the caller's (usually
    // owner's own topElements, blocks and patterns).
    void ParseNode(TiXmlElement* element, CACDocument* owner, BlockMap& blocks, ElementList& elements,
                   PatternList& patterns, MKVProgressListener* listener);

    // Colour names, "#rrggbb"; 0 for anything else.
    static uint32_t ColorFromStroke(const std::string& text);
    // The host pen of a colour name; 0 for anything else, and 0xFFFFFFFF
    // (inherit, the colour carries the value) for "#rrggbb".
    static uint32_t ColorToPen(const std::string& text);
    // The value of the declaration named key in a style text, trimmed; empty
    // when there is none.
    static std::string GetStyleParam(const std::string& style, const std::string& key);

    // Where an image link may lead besides the drawing's folder (the
    // configured textures folder unless set here).
    void SetTexturesFolder(const std::wstring& folder);

    // The side files beside the drawing: "<name>.clip" holds the box to
    // keep, "<name>.transform" the placement. A missing or unreadable file
    // gives the empty box or the identity.
    TACBoundingBox ParseClip() const;
    TACTransformation ParseTransformation() const;
    // The side file of the drawing with the given ending in place of the
    // text after the last ".".
    std::wstring GetSideFilePath(const std::wstring& ending) const;

    // Drops or trims the listed XML elements in place and saves the document
    // to path; false when it could not be saved.
    static bool SaveCopyWithoutNodes(TiXmlDocument* xmlDocument, const std::vector<TXMLRemoveInfo>& removeList,
                                     const std::wstring& path);

protected:
    struct Level;

    void ParseDocuments(TiXmlDocument* xmlDocument, std::vector<CACDocument*>& documents,
                        MKVProgressListener* listener);
    void ParseCommonAttributes(TiXmlElement* node, CACDocumentElement* element);
    // Null when the data cannot be read; the path then stays an unlisted
    // element of the document.
    CACPath* ParsePath(TiXmlElement* node, CACDocument* owner, TACPattern* pattern);

private:
    static void Count(Level& level);
    void Dispatch(TiXmlElement* node, Level& level, int depth);
    void DispatchChildren(TiXmlElement* node, Level& level, int depth);
    void ReadTransform(const std::string& text, CACDocumentElement* element);
    std::wstring ResolveImageLink(const std::string& link);

    std::vector<CACDocument*> documents_;
    std::wstring filePath_;
    CACDocument* currentDocument_ = nullptr;
    std::wstring texturesFolder_;
    bool texturesFolderKnown_ = false;
    bool depthLogged_ = false;
};
