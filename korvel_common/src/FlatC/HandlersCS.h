/*
 * Turns the virtual calls of the addon's handler bases into calls through C function pointers
 * supplied by the foreign side. The attribute, custom-data and element handlers keep those
 * pointers untyped in fixed arrays, and the aliases in each class give the signatures they are
 * called with; the status handler keeps just a reference to its addon. JSON travels as BSTR text
 * in a JsonSlot, which a callback may overwrite before it is read back. Element types go one step
 * further: a callback fills a Block of function pointers, and that block then serves its type.
 */
#pragma once

// The request handlers of the flat C interface whose host operations are the
// foreign side's function pointers.
#include "Addon/AttributeHandlerBase.h"
#include "Addon/CustomDataHandler.h"
#include "Addon/ElementHandlerBase.h"
#include "Addon/StatusHandlerBase.h"
#include "FlatC/FlatCommon.h"

#include <string>
#include <vector>

namespace FlatC {

class AddonCS;

// A BSTR slot a callback may replace: filled with JSON text, read back as
// JSON; freed whatever happens.
class JsonSlot
{
public:
    explicit JsonSlot(const Json::Value* value);
    ~JsonSlot();
    // A copy would hold the same BSTR, and both destructors would free it.
    JsonSlot(const JsonSlot&) = delete;
    JsonSlot& operator=(const JsonSlot&) = delete;
    // The callback writes through this address, so it must not be kept beyond the slot's lifetime.
    KVBSTR* Address() { return &text_; }
    // The slot's text as JSON; text that is no JSON empties the value.
    bool ReadBack(Json::Value& out) const;

private:
    KVBSTR text_;
};

class KORVEL_API StatusHandlerCS : public StatusHandlerBase, public KVAllocated
{
public:
    using GetSelection = bool (*)(KVBSTR* slot, bool force);
    using SetSelection = void (*)(KVBSTR* slot);
    using GetJson = bool (*)(KVBSTR* slot);
    using Reload = void (*)();

    explicit StatusHandlerCS(AddonCS& addon);
    bool DoGetSelection(Json::Value& out, bool force) override;
    void DoSetSelection(const Json::Value& selection) override;
    bool DoGetPens(Json::Value& out) override;
    bool DoGetAddonInfo(Json::Value& out) override;
    bool DoGetLocalizationInfo(Json::Value& out) override;
    void ReloadLocalizations() override;

private:
    // Held by reference, so the addon has to outlive this handler.
    AddonCS& addon_;
};

class KORVEL_API AttributeHandlerCS : public AttributeHandlerBase, public KVAllocated
{
public:
    using Get = int (*)(int type, const char* id, int flags, KVBSTR* slot);
    using Set = int (*)(int type, const char* id, const char16_t* json);
    using List = int (*)(int type, int flags, KVBSTR* slot);
    using Supported = uint32_t (*)();
    using UserData = int (*)(int type, const char* id, void* userData);

    // An array parameter is only a pointer in C++, so the compiler does not check its length: the
    // caller must supply six readable entries.
    explicit AttributeHandlerCS(void* const callbacks[6]);
    int GetAttribute(TAttributeType type, const std::string& id, int32_t flags, Json::Value& out) override;
    int HandleSetAttribute(TAttributeType type, std::string& id, const Json::Value& attribute) override;
    int ListAttributes(TAttributeType type, int32_t flags, Json::Value& out) override;
    void GetSupportedAttributeTypes(std::set<TAttributeType>& types) override;
    int GetAttributeUserData(TAttributeType type, const std::string& id, KorvelUserData& data) override;
    int SetAttributeUserData(TAttributeType type, const std::string& id, KorvelUserData& data) override;

private:
    // Untyped, so an entry must be cast back to its exact signature before it is called; five
    // aliases cover six entries because UserData fits both reading and writing user data.
    void* callbacks_[6];
};

class KORVEL_API CustomDataHandlerCS : public CustomDataHandler, public KVAllocated
{
public:
    using Data = bool (*)(int id, const char16_t* type, const char16_t* module, const char* body, int length);

    CustomDataHandlerCS(AddonBase& addon, const std::string& storageName, void* const callbacks[2]);
    void HandleProjectData(HTTPRequest& request, const std::wstring& type, const std::wstring& module,
                           const std::string* body) override;
    void HandleAddonData(HTTPRequest& request, const std::wstring& type, const std::wstring& module,
                         const std::string* body) override;

private:
    // False when the callback declined (or there is none): the base serves.
    bool Ask(void* callback, HTTPRequest& request, const std::wstring& type, const std::wstring& module,
             const std::string* body);
    void* callbacks_[2];
};

class KORVEL_API ElementHandlerCS : public ElementHandlerBase, public KVAllocated
{
public:
    using ListOrDelete = void (*)(int type, void* ids);
    using Interface = void (*)(void* block);
    using Hook = bool (*)(void* handler, void* request, int id);

    // The five entries the foreign side writes into a block.
    struct Block
    {
        // Null until the foreign side fills it in, so a block may be only partly set and an entry
        // needs a check before it is called.
        void (*list)(void* ids) = nullptr;
        void (*remove)(void* ids) = nullptr;
        void (*read)(int flags, void* record) = nullptr;
        const char16_t* (*write)(int flags, void* record) = nullptr;
        int (*features)(int type) = nullptr;
    };

    explicit ElementHandlerCS(void* const callbacks[16]);
    ~ElementHandlerCS() override;

    void HandleRequest(HTTPRequest& request) override;
    int32_t GetFeatures(TElementType type) override;
    IWallHandler* GetWallHandler() override;
    ISlabHandler* GetSlabHandler() override;
    IShellHandler* GetShellHandler() override;
    IRoofHandler* GetRoofHandler() override;
    IColumnHandler* GetColumnHandler() override;
    IBeamHandler* GetBeamHandler() override;
    IDoorHandler* GetDoorHandler() override;
    IWindowHandler* GetWindowHandler() override;
    ISkylightHandler* GetSkylightHandler() override;
    ILampHandler* GetLampHandler() override;
    IObjectHandler* GetObjectHandler() override;
    IOpeningHandler* GetOpeningHandler() override;
    IZoneHandler* GetZoneHandler() override;
    void ListElements(TElementType type, std::vector<std::string>& ids) override;
    void DeleteElements(TElementType type, const std::vector<std::string>& ids) override;

    // Whether any callback that makes the handler is set.
    static bool Wanted(void* const callbacks[16]);

    // Only declared here, so code that creates or deletes one needs the full definition in view.
    struct Interfaces;

private:
    Block* BlockOf(TElementType type);
    template <class I>
    I* Fetch(int callback, TElementType type);

    void* callbacks_[16];
    // Thirteen matches the getters from GetWallHandler to GetZoneHandler; a new element type needs
    // a block as well as a getter.
    Block blocks_[13]; // one per element type, in the flat interface's order
    Interfaces* interfaces_;
};

} // namespace FlatC

extern "C" {
// Takes handler and request pointers in the form in which Hook receives them, so a hook can pass
// them straight back.
KORVEL_API void ElementHandler_DefaultRequestHandle(void* handler, void* request);
}
