#pragma once

#include "Elements/IElementHandlers.h"
#include "Foundation/KorvelExport.h"
#include "Network/MHTTPRequestHandler.h"

#include <json/value.h>

#include <cstdint>
#include <string>
#include <vector>

class HTTPServer;
class HTTPRequest;
class KVException;

// The element routes element/<type>/(id) of the local web API: lists, reads,
// creates, modifies and deletes elements of the types whose interfaces the
// host subclass hands out, and exchanges them as JSON. Writes run as one
// undoable operation on the host's main thread.
class KORVEL_API ElementHandlerBase : public MHTTPRequestHandler
{
public:
    // The request facts added to the section flags.
    static constexpr int32_t kLastElement = 0x2000;
    static constexpr int32_t kFirstElement = 0x4000;
    static constexpr int32_t kSingleElement = 0x16000;

    ElementHandlerBase();
    ~ElementHandlerBase() override;

    ElementHandlerBase(const ElementHandlerBase&) = delete;
    ElementHandlerBase& operator=(const ElementHandlerBase&) = delete;

    // Fetches the interfaces and registers the routes; once, after the server started.
    void Init(HTTPServer& server);

    void HandleRequest(HTTPRequest& request) override;
    virtual void HandleElements(TElementType type, int32_t flags, double minOpeningSize, Json::Value& out);
    // The reply {"elements": [...]} of an array list as compact JSON text,
    // each element read (HandleElement) and written in turn.
    void WriteElementArray(TElementType type, int32_t flags, double minOpeningSize, std::string& text);
    virtual void HandleElement(TElementType type, const std::string& id, int32_t flags, double minOpeningSize,
                               Json::Value& out);
    // Creates (empty id) or modifies one element; the element's id when the
    // host gave it one other than `id`, else empty.
    virtual std::string HandleElementSet(TElementType type, int32_t flags, const std::string& id,
                                         const Json::Value& element);
    virtual void HandleElementsDelete(TElementType type, const Json::Value& ids);
    virtual int32_t GetFeatures(TElementType type);

    virtual IWallHandler* GetWallHandler();
    virtual ISlabHandler* GetSlabHandler();
    virtual IShellHandler* GetShellHandler();
    virtual IRoofHandler* GetRoofHandler();
    virtual IColumnHandler* GetColumnHandler();
    virtual IBeamHandler* GetBeamHandler();
    virtual IDoorHandler* GetDoorHandler();
    virtual IWindowHandler* GetWindowHandler();
    virtual ISkylightHandler* GetSkylightHandler();
    virtual ILampHandler* GetLampHandler();
    virtual IObjectHandler* GetObjectHandler();
    virtual IOpeningHandler* GetOpeningHandler();
    virtual IZoneHandler* GetZoneHandler();

    virtual void ListElements(TElementType type, std::vector<std::string>& ids);
    virtual void DeleteElements(TElementType type, const std::vector<std::string>& ids);

    // Fills the record through its type's read operation.
    void ReadElementRecord(int32_t flags, TElementInfo& record);
    // Applies the record through its type's write operation; the host's id.
    std::string WriteElementRecord(int32_t flags, TElementInfo& record);

    // "[list,get,...]" for feature bits; empty for 0.
    static std::string FeatureList(int32_t features);
    // The error object {"error", "error_message", "exception"} of a failure.
    static Json::Value ErrorObject(const KVException& exception);
    static Json::Value ErrorObject(const std::exception& exception);

    HTTPServer* GetServer() { return server_; }

private:
    struct Kind
    {
        TElementType type;
        void (*fetch)(ElementHandlerBase&);
        IElementHandler* (*find)(ElementHandlerBase&);
        void (*list)(ElementHandlerBase&, std::vector<std::string>&);
        void (*remove)(ElementHandlerBase&, const std::vector<std::string>&);
        void (*read)(ElementHandlerBase&, int32_t, TElementInfo&);
        std::string (*write)(ElementHandlerBase&, int32_t, TElementInfo&);
    };
    static const std::vector<Kind>& Kinds();
    const Kind* Served(TElementType type);
    IElementHandler* InterfaceOf(TElementType type);
    void HandleRead(HTTPRequest& request, TElementType type, const std::string& id);
    void HandleWrite(HTTPRequest& request, TElementType type, const std::string& id);

    IWallHandler* wall_ = nullptr;
    ISlabHandler* slab_ = nullptr;
    IShellHandler* shell_ = nullptr;
    IRoofHandler* roof_ = nullptr;
    IColumnHandler* column_ = nullptr;
    IBeamHandler* beam_ = nullptr;
    IDoorHandler* door_ = nullptr;
    IWindowHandler* window_ = nullptr;
    ISkylightHandler* skylight_ = nullptr;
    ILampHandler* lamp_ = nullptr;
    IObjectHandler* object_ = nullptr;
    IOpeningHandler* opening_ = nullptr;
    IZoneHandler* zone_ = nullptr;
    HTTPServer* server_ = nullptr;
};
