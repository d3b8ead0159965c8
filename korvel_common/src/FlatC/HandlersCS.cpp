/*
 * Turns the core's handler calls into calls of function pointers that a foreign side supplies;
 * where a pointer is missing, the base class answers or the call is refused. JSON travels through
 * a JsonSlot, whose text the callback can replace and which is parsed afterwards. A request
 * travels as a pending HTTPRequestCallback known to the callback by its id, and is abandoned if
 * the callback declines or throws. For elements, a getter first lets the foreign side fill the
 * type's block, then hands out a forwarding object that calls through that block.
 */
#include "FlatC/HandlersCS.h"

#include "Addon/AddonCommand.h"
#include "Elements/TColumnInfo.h"
#include "Elements/TDoorInfo.h"
#include "Elements/TObjectInfo.h"
#include "Elements/TSlabInfo.h"
#include "Elements/TWallInfo.h"
#include "Elements/TZoneInfo.h"
#include "FlatC/AddonCS.h"
#include "FlatC/Completable.h"
#include "Foundation/LocalizationManager.h"
#include "Network/HTTPRequest.h"
#include "Utils/CUtils.h"
#include "Utils/JsonUtils.h"

#include <iterator>
#include <memory>

namespace FlatC {

namespace {

// A null pointer stays null, so callers test the result before calling. Nothing checks the
// function type: F has to match what the foreign side stored in that slot.
template <class F>
F As(void* callback)
{
    return reinterpret_cast<F>(callback);
}

} // namespace

// ---------------------------------------------------------------------------

JsonSlot::JsonSlot(const Json::Value* value) : text_(value ? JsonToBstr(*value) : SysAllocStringLen(u"", 0)) {}

// Frees the text the slot holds at the end, which may be one the callback put there rather than
// the one it started with.
JsonSlot::~JsonSlot() { SysFreeString(text_); }

// Missing, empty or unparsable text sets out to JSON null and gives false. Parsing goes into a
// local value, so a failed parse leaves no partial result in out.
bool JsonSlot::ReadBack(Json::Value& out) const
{
    const std::string text = text_ ? ToUtf8(text_) : std::string();
    Json::Value parsed;
    if (text.empty() || !JsonUtils::Parse(text, parsed)) {
        out = Json::Value();
        return false;
    }
    out = parsed;
    return true;
}

namespace {

// The callback fills a slot that starts as out; both must succeed.
template <class Call>
bool FillThroughSlot(Json::Value& out, Call call)
{
    // The callback sees the present content of out as its starting text; a null value reaches it
    // as "{}" and a line feed.
    JsonSlot slot(&out);
    const bool answer = call(slot.Address());
    // Reading back is a step of its own because out is replaced even when the callback answers
    // false; joining both calls with && would skip that.
    const bool read = slot.ReadBack(out);
    return answer && read;
}

} // namespace

// ---------------------------------------------------------------------------

StatusHandlerCS::StatusHandlerCS(AddonCS& addon) : StatusHandlerBase(addon), addon_(addon)
{
    // A request name is registered only if its callback is present now, so the add-on's status
    // callbacks have to be set before this handler is built. The methods below look the pointers
    // up anew on each call.
    if (addon.statusCallbacks[0])
        addon.RegisterRequestHandler(*this, L"selection", 0);
    if (addon.statusCallbacks[2])
        addon.RegisterRequestHandler(*this, L"pens", 0);
}

bool StatusHandlerCS::DoGetSelection(Json::Value& out, bool force)
{
    auto callback = As<GetSelection>(addon_.statusCallbacks[0]);
    if (!callback)
        return false;
    // The lambda binds force, since FillThroughSlot calls with the slot's address alone.
    return FillThroughSlot(out, [&](auto slot) { return callback(slot, force); });
}

void StatusHandlerCS::DoSetSelection(const Json::Value& selection)
{
    auto callback = As<SetSelection>(addon_.statusCallbacks[1]);
    // Unlike the two getters for selection and pens, which refuse without a callback, setting
    // falls back on the base class.
    if (!callback) {
        StatusHandlerBase::DoSetSelection(selection);
        return;
    }
    JsonSlot slot(&selection);
    callback(slot.Address());
}

bool StatusHandlerCS::DoGetPens(Json::Value& out)
{
    auto callback = As<GetJson>(addon_.statusCallbacks[2]);
    if (!callback)
        return false;
    return FillThroughSlot(out, callback);
}

bool StatusHandlerCS::DoGetAddonInfo(Json::Value& out)
{
    // The base class runs first in either case: its content of out becomes the text the callback
    // starts from. Its return value counts only when there is no callback.
    const bool base = StatusHandlerBase::DoGetAddonInfo(out);
    auto callback = As<GetJson>(addon_.statusCallbacks[3]);
    if (!callback)
        return base;
    return FillThroughSlot(out, callback);
}

bool StatusHandlerCS::DoGetLocalizationInfo(Json::Value& out)
{
    // As with the add-on info, the base class's result is the callback's starting text.
    const bool base = StatusHandlerBase::DoGetLocalizationInfo(out);
    auto callback = As<GetJson>(addon_.statusCallbacks[4]);
    if (!callback)
        return base;
    return FillThroughSlot(out, callback);
}

void StatusHandlerCS::ReloadLocalizations()
{
    // The foreign side is told last, after the texts are loaded again and the add-on has run its
    // reload command.
    LocalizationManager::ReloadLocalizations(false);
    addon_.ExecuteAddonCommand(Korvan::kReloadConfiguration);
    if (auto callback = As<Reload>(addon_.statusCallbacks[5]))
        callback();
}

// ---------------------------------------------------------------------------

AttributeHandlerCS::AttributeHandlerCS(void* const callbacks[6])
{
    // The pointers are copied, so the caller's array need not outlive the constructor.
    for (int i = 0; i < 6; ++i)
        callbacks_[i] = callbacks[i];
}

// Without a callback the answer is -5 and out stays as it was. Otherwise the callback's own number
// is returned, even if its text could not be parsed and out became null.
int AttributeHandlerCS::GetAttribute(TAttributeType type, const std::string& id, int32_t flags, Json::Value& out)
{
    auto callback = As<Get>(callbacks_[0]);
    if (!callback)
        return -5;
    // The slot starts with empty text, not "{}", so a callback that writes nothing leaves out as
    // JSON null.
    JsonSlot slot(nullptr);
    const int answer = callback(int(type), id.c_str(), flags, slot.Address());
    slot.ReadBack(out);
    return answer;
}

int AttributeHandlerCS::HandleSetAttribute(TAttributeType type, std::string& id, const Json::Value& attribute)
{
    auto callback = As<Set>(callbacks_[1]);
    if (!callback)
        return -5;
    // The UTF-16 text lives until this method returns, so the callback has to copy what it wants
    // to keep.
    const std::u16string json = Utf8ToU16(JsonUtils::Compact(attribute));
    return callback(int(type), id.c_str(), json.c_str());
}

int AttributeHandlerCS::ListAttributes(TAttributeType type, int32_t flags, Json::Value& out)
{
    auto callback = As<List>(callbacks_[2]);
    if (!callback)
        return -5;
    JsonSlot slot(nullptr);
    const int answer = callback(int(type), flags, slot.Address());
    slot.ReadBack(out);
    return answer;
}

// Bit i - 1 of the callback's mask stands for type i: a mask of 5 gives types 1 and 3. Bits above
// the seventeenth are ignored, and without a callback the set ends up empty.
void AttributeHandlerCS::GetSupportedAttributeTypes(std::set<TAttributeType>& types)
{
    types.clear();
    auto callback = As<Supported>(callbacks_[3]);
    const uint32_t mask = callback ? callback() : 0;
    for (int i = 1; i <= 17; ++i)
        if (mask & (1u << (i - 1)))
            types.insert(TAttributeType(i));
}

// The user data goes over by address, without JSON, so the callback works directly on the caller's
// object.
int AttributeHandlerCS::GetAttributeUserData(TAttributeType type, const std::string& id, KorvelUserData& data)
{
    auto callback = As<UserData>(callbacks_[4]);
    return callback ? callback(int(type), id.c_str(), &data) : -5;
}

int AttributeHandlerCS::SetAttributeUserData(TAttributeType type, const std::string& id, KorvelUserData& data)
{
    auto callback = As<UserData>(callbacks_[5]);
    return callback ? callback(int(type), id.c_str(), &data) : -5;
}

// ---------------------------------------------------------------------------

CustomDataHandlerCS::CustomDataHandlerCS(AddonBase& addon, const std::string& storageName, void* const callbacks[2])
    : CustomDataHandler(addon, storageName)
{
    callbacks_[0] = callbacks[0];
    callbacks_[1] = callbacks[1];
}

// Offers the request to a foreign callback. False means that there is no callback or that it
// declined, and the caller then has to handle the request itself; true means that the request has
// been dealt with here.
bool CustomDataHandlerCS::Ask(void* callback, HTTPRequest& request, const std::wstring& type,
                              const std::wstring& module, const std::string* body)
{
    auto data = As<Data>(callback);
    if (!data)
        return false;
    // Made before the call because the callback needs its id. From here each way out must either
    // abandon it or pass it to WaitForCompletion.
    auto* pending = Make<HTTPRequestCallback>(request);
    bool answers = false;
    try {
        const std::u16string t = Utf8ToU16(CUtils::WstringToStringUTF8(type));
        const std::u16string m = Utf8ToU16(CUtils::WstringToStringUTF8(module));
        // Both names are locals of this block, so their pointers hold only during the call. A
        // missing body goes over as null with size 0, an empty one as a non-null pointer with size
        // 0.
        answers =
            data(pending->GetId(), t.c_str(), m.c_str(), body ? body->data() : nullptr, body ? int(body->size()) : 0);
    } catch (...) {
        // The text conversions can throw as well as the callback, so they share the block that
        // gives the pending object up.
        CompletableBase::Abandon(pending);
        throw;
    }
    if (!answers) {
        CompletableBase::Abandon(pending);
        return false;
    }
    HTTPRequestCallback::WaitForCompletion(pending);
    return true;
}

void CustomDataHandlerCS::HandleProjectData(HTTPRequest& request, const std::wstring& type, const std::wstring& module,
                                            const std::string* body)
{
    // The first callback serves project data and the second add-on data; a refusal by either leads
    // to the base class's method of the same name.
    if (!Ask(callbacks_[0], request, type, module, body))
        CustomDataHandler::HandleProjectData(request, type, module, body);
}

void CustomDataHandlerCS::HandleAddonData(HTTPRequest& request, const std::wstring& type, const std::wstring& module,
                                          const std::string* body)
{
    if (!Ask(callbacks_[1], request, type, module, body))
        CustomDataHandler::HandleAddonData(request, type, module, body);
}

// ---------------------------------------------------------------------------

namespace {

// The interface blocks in their order on the flat interface; the types'
// interface callbacks (2 to 14) follow it.
constexpr TElementType kBlockTypes[] = {kElementWall,   kElementSlab,     kElementRoof, kElementShell, kElementDoor,
                                        kElementWindow, kElementSkylight, kElementLamp, kElementBeam,  kElementColumn,
                                        kElementObject, kElementOpening,  kElementZone};

// Gives the type's place in kBlockTypes, which is also its index in blocks_: kElementDoor gives 4.
// A type without a block gives -1.
int BlockIndex(TElementType type)
{
    for (int i = 0; i < int(std::size(kBlockTypes)); ++i)
        if (kBlockTypes[i] == type)
            return i;
    return -1;
}

// A null id from a write callback becomes an empty string.
std::string IdOf(const char16_t* id) { return ToUtf8(id); }

} // namespace

// Makes one forwarding class for each element type. Features are asked through the owner, which
// copes with a missing pointer; the other calls use the block's pointers untested, so the foreign
// side has to set list, remove, read and write when it fills the block. The const_cast only fits
// the callback's signature: the ids to delete are still the caller's constant list and must not be
// changed.
#define KORVEL_FORWARDING_INTERFACE(Name, Plural, Record)                                                              \
    class Forwarding##Name : public I##Name##Handler                                                                   \
    {                                                                                                                  \
    public:                                                                                                            \
        ElementHandlerCS* owner = nullptr;                                                                             \
        ElementHandlerCS::Block* block = nullptr;                                                                      \
        int32_t GetFeatures(TElementType type) override { return owner->GetFeatures(type); }                           \
        void List##Plural(std::vector<std::string>& ids) override { block->list(&ids); }                               \
        void Delete##Plural(const std::vector<std::string>& ids) override                                              \
        {                                                                                                              \
            block->remove(const_cast<std::vector<std::string>*>(&ids));                                                \
        }                                                                                                              \
        void Get##Name(int32_t flags, Record& record) override { block->read(flags, &record); }                        \
        std::string Set##Name(int32_t flags, Record& record) override { return IdOf(block->write(flags, &record)); }   \
    };

KORVEL_FORWARDING_INTERFACE(Wall, Walls, TWallInfo)
KORVEL_FORWARDING_INTERFACE(Slab, Slabs, TSlabInfo)
KORVEL_FORWARDING_INTERFACE(Roof, Roofs, TRoofInfo)
KORVEL_FORWARDING_INTERFACE(Shell, Shells, TShellInfo)
KORVEL_FORWARDING_INTERFACE(Door, Doors, TDoorInfo)
KORVEL_FORWARDING_INTERFACE(Window, Windows, TWindowInfo)
KORVEL_FORWARDING_INTERFACE(Skylight, Skylights, TSkylightInfo)
KORVEL_FORWARDING_INTERFACE(Lamp, Lamps, TLampInfo)
KORVEL_FORWARDING_INTERFACE(Beam, Beams, TBeamInfo)
KORVEL_FORWARDING_INTERFACE(Column, Columns, TColumnInfo)
KORVEL_FORWARDING_INTERFACE(Object, Objects, TObjectInfo)
KORVEL_FORWARDING_INTERFACE(Opening, Openings, TOpeningInfo)
KORVEL_FORWARDING_INTERFACE(Zone, Zones, TZoneInfo)

#undef KORVEL_FORWARDING_INTERFACE

struct ElementHandlerCS::Interfaces
{
    // The members need no order of their own; the constructor ties each to its block by index.
    ForwardingWall wall;
    ForwardingSlab slab;
    ForwardingRoof roof;
    ForwardingShell shell;
    ForwardingDoor door;
    ForwardingWindow window;
    ForwardingSkylight skylight;
    ForwardingLamp lamp;
    ForwardingBeam beam;
    ForwardingColumn column;
    ForwardingObject object;
    ForwardingOpening opening;
    ForwardingZone zone;
};

ElementHandlerCS::ElementHandlerCS(void* const callbacks[16]) : interfaces_(new Interfaces())
{
    for (int i = 0; i < 16; ++i)
        callbacks_[i] = callbacks[i];
    // Both pointers lead into this handler, so the forwarding objects work only as long as it
    // stays alive at the same address.
    auto link = [this](auto& forwarding, int index) {
        forwarding.owner = this;
        forwarding.block = &blocks_[index];
    };
    // These indices must follow kBlockTypes. The getters find the block to fill through that
    // table, while the forwarding objects use the index given here; if they differed, a getter
    // would fill one block and its interface would call through another.
    link(interfaces_->wall, 0);
    link(interfaces_->slab, 1);
    link(interfaces_->roof, 2);
    link(interfaces_->shell, 3);
    link(interfaces_->door, 4);
    link(interfaces_->window, 5);
    link(interfaces_->skylight, 6);
    link(interfaces_->lamp, 7);
    link(interfaces_->beam, 8);
    link(interfaces_->column, 9);
    link(interfaces_->object, 10);
    link(interfaces_->opening, 11);
    link(interfaces_->zone, 12);
}

// The interfaces returned by the getters are members of this object, so they end with the handler.
ElementHandlerCS::~ElementHandlerCS() { delete interfaces_; }

// Tells whether a callback table holds enough to make an element handler worthwhile. Slots 6 to 9,
// 13 and 15 do not count: a table with nothing but these gives false.
bool ElementHandlerCS::Wanted(void* const callbacks[16])
{
    // List, delete, wall, slab, roof, shell, beam, column, object, zone.
    for (int i : {0, 1, 2, 3, 4, 5, 10, 11, 12, 14})
        if (callbacks[i])
            return true;
    return false;
}

// Null for a type that has no block, so callers with an arbitrary type must test the result.
ElementHandlerCS::Block* ElementHandlerCS::BlockOf(TElementType type)
{
    const int index = BlockIndex(type);
    return index < 0 ? nullptr : &blocks_[index];
}

// Each getter runs the type's interface callback every time it is called, so the block is filled
// before the interface is handed out. Without a callback it returns null. The result belongs to
// the handler and must not be deleted.
#define KORVEL_FETCH(Getter, Iface, Member, Callback, Type)                                                            \
    Iface* ElementHandlerCS::Getter()                                                                                  \
    {                                                                                                                  \
        auto fill = As<ElementHandlerCS::Interface>(callbacks_[Callback]);                                             \
        if (!fill)                                                                                                     \
            return nullptr;                                                                                            \
        fill(BlockOf(Type));                                                                                           \
        return &interfaces_->Member;                                                                                   \
    }

// The callback number is the block index plus 2, as slots 0 and 1 hold list and delete: wall is
// block 0 and slot 2, zone is block 12 and slot 14.
KORVEL_FETCH(GetWallHandler, IWallHandler, wall, 2, kElementWall)
KORVEL_FETCH(GetSlabHandler, ISlabHandler, slab, 3, kElementSlab)
KORVEL_FETCH(GetRoofHandler, IRoofHandler, roof, 4, kElementRoof)
KORVEL_FETCH(GetShellHandler, IShellHandler, shell, 5, kElementShell)
KORVEL_FETCH(GetDoorHandler, IDoorHandler, door, 6, kElementDoor)
KORVEL_FETCH(GetWindowHandler, IWindowHandler, window, 7, kElementWindow)
KORVEL_FETCH(GetSkylightHandler, ISkylightHandler, skylight, 8, kElementSkylight)
KORVEL_FETCH(GetLampHandler, ILampHandler, lamp, 9, kElementLamp)
KORVEL_FETCH(GetBeamHandler, IBeamHandler, beam, 10, kElementBeam)
KORVEL_FETCH(GetColumnHandler, IColumnHandler, column, 11, kElementColumn)
KORVEL_FETCH(GetObjectHandler, IObjectHandler, object, 12, kElementObject)
KORVEL_FETCH(GetOpeningHandler, IOpeningHandler, opening, 13, kElementOpening)
KORVEL_FETCH(GetZoneHandler, IZoneHandler, zone, 14, kElementZone)

#undef KORVEL_FETCH

int32_t ElementHandlerCS::GetFeatures(TElementType type)
{
    // The features pointer comes from the block, which the type's getter has filled; this method
    // does not fill it. No block or no pointer counts as no features.
    Block* block = BlockOf(type);
    if (!block || !block->features)
        return 0;
    return block->features(int(type));
}

void ElementHandlerCS::ListElements(TElementType type, std::vector<std::string>& ids)
{
    // This callback serves all types and gets the type as a number, unlike the list pointer in
    // each block, which serves one type.
    if (auto list = As<ListOrDelete>(callbacks_[0]))
        list(int(type), &ids);
    else
        ElementHandlerBase::ListElements(type, ids);
}

void ElementHandlerCS::DeleteElements(TElementType type, const std::vector<std::string>& ids)
{
    // The callback type is shared with listing and so takes a mutable vector; the ids must still
    // be left unchanged.
    if (auto remove = As<ListOrDelete>(callbacks_[1]))
        remove(int(type), const_cast<std::vector<std::string>*>(&ids));
    else
        ElementHandlerBase::DeleteElements(type, ids);
}

void ElementHandlerCS::HandleRequest(HTTPRequest& request)
{
    // The last slot may take over whole requests before the base class looks at them.
    auto hook = As<Hook>(callbacks_[15]);
    if (!hook) {
        ElementHandlerBase::HandleRequest(request);
        return;
    }
    auto* pending = Make<HTTPRequestCallback>(request);
    bool answers = false;
    try {
        // The handler is passed as an ElementHandlerCS pointer turned to void, since
        // ElementHandler_DefaultRequestHandle casts it back to just that type. Passing a base
        // class pointer instead could give a wrong address there.
        answers = hook(static_cast<void*>(this), &request, pending->GetId());
    } catch (...) {
        CompletableBase::Abandon(pending);
        throw;
    }
    if (answers) {
        HTTPRequestCallback::WaitForCompletion(pending);
        return;
    }
    // The hook declined, so the pending object is given up before the base class handles the
    // request in the usual way.
    CompletableBase::Abandon(pending);
    ElementHandlerBase::HandleRequest(request);
}

} // namespace FlatC

// Lets a hook run the default handling itself. The qualified name bypasses the virtual call, which
// would otherwise land in ElementHandlerCS::HandleRequest and call the hook again without end.
// Both pointers must be the ones the hook received.
void ElementHandler_DefaultRequestHandle(void* handler, void* request)
{
    static_cast<FlatC::ElementHandlerCS*>(handler)->ElementHandlerBase::HandleRequest(
        *static_cast<HTTPRequest*>(request));
}
