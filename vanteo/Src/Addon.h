#pragma once

#include "Addon/AddonBase.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CACDocument;
class CDocumentXMLParser;
class CMaterialXMLParser;
class GeoMesh;
class MKVProgressListener;

namespace vanteo {

class FileProcessor;
class FavoritesHandler;
class TempHandler;

// The main add-on's object on the add-on core: one per process.
class Addon : public AddonBase
{
public:
    Addon();
    ~Addon() override;

    // The message name of an id in error texts; "UnknownCommand" otherwise.
    static std::wstring MessageName(int id);

    void CheckPrerequisites() override;
    void ShowAlert(const std::wstring& message, const std::wstring& caption) override;
    using AddonBase::ShowAlert;
    void ExecuteUndoableOperation(UndoableOperation* operation) override;
    void DoProcessCompleted() override;
    bool DoProcessFilesOfDirectory(const std::wstring& folder, std::wstring& result, void* progress) override;
    bool DoPelluraExportRRFFile() override;
    void InitAdditionalHandlers(std::vector<MHTTPRequestHandler*>& handlers) override;
    bool DoGetCredentialsForRealm(const std::wstring& prompt, TLastError lastError, std::wstring& userName,
                                  std::wstring& password) override;
    MHTTPRequestHandler* InitStatusHandler() override;
    ElementHandlerBase* InitElementHandler() override;
    AttributeHandlerBase* InitAttributeHandler() override;
    MHTTPRequestHandler* InitCustomDataHandler(const std::string& storageName) override;
    CProgressWindowBase* CreateProgressWindow(void* hostWindow) override;
    int HandleCustomUserMessage(int id, int value, void* data) override;

    // The start-up's parts after the server runs.
    void SetFileProcessor(std::unique_ptr<FileProcessor> processor);
    FileProcessor* GetFileProcessor() { return fileProcessor_.get(); }
    void SetTempHandler(std::unique_ptr<TempHandler> handler);
    TempHandler* GetTempHandler() { return tempHandler_.get(); }

    // From the package processor's worker thread.
    static void PostPlaceDocument(Addon& addon, CACDocument* document);
    static bool SendCreateParsedDocuments(Addon& addon, CDocumentXMLParser* parser, std::wstring* report,
                                          void* context);
    static bool SendCreateMesh(Addon& addon, GeoMesh* mesh, std::wstring* report, MKVProgressListener* listener);
    static bool SendCreateAttributes(Addon& addon, CMaterialXMLParser* parser, std::wstring* report, void* context);
    static bool SendCreateWorksheet(Addon& addon, const std::wstring& name, const std::wstring& text, bool flag);
    // Sends any message and waits (tests, and the four above).
    int Send(int id, int value, void* data) { return SendMainThreadMessage(id, value, data, false); }

    // What messages 17, 18 and 19 carry.
    struct ParsedDocumentsRecord
    {
        CDocumentXMLParser* parser;
        std::wstring* report;
        void* context;
    };
    struct MeshRecord
    {
        GeoMesh* mesh;
        std::wstring* report;
        MKVProgressListener* listener;
    };
    struct AttributesRecord
    {
        CMaterialXMLParser* parser;
        std::wstring* report;
        void* context;
    };
    struct WorksheetRecord
    {
        std::wstring name;
        std::wstring text;
        bool flag;
    };

private:
    int RunCustomMessage(int id, void* data);
    // A drawing waits while another progress (the route's that posted it)
    // is open, as the placement opens its own; completion posts it again.
    bool HoldPlacement(CACDocument* document);
    void ReleasePlacements();

    std::vector<CACDocument*> heldPlacements_;

    std::unique_ptr<FavoritesHandler> favorites_;
    std::unique_ptr<FileProcessor> fileProcessor_;
    std::unique_ptr<TempHandler> tempHandler_;
};

// The shared undoable session (UndoableSession.h), logged under this add-on's
// name: throws KVException with the host code and its text when the host call
// fails; with joinRunning, a body called inside a running command joins it.
int32_t RunUndoableSession(const std::wstring& name, const std::function<int32_t()>& body, const char* function,
                           bool joinRunning = false);

} // namespace vanteo
