// The core test add-on: an AddonBase inside the stand-in host that serves the
// project's walls on the local web API. Web requests run on the host's main
// thread (KV_CORE_TEST_WORKER_THREADS=1 keeps them on the server's workers);
// writes run inside one undoable command each. It notes its address and an
// issued token as its browser hand-off.
#include "Addon/AddonBase.h"
#include "Addon/CAddOnLogic.h"
#include "Addon/NativeProgressWindow.h"
#include "Addon/StatusHandlerBase.h"
#include "Elements/ElementHandlerBase.h"
#include "Foundation/KVException.h"
#include "Utils/CUtils.h"

#include "host/api/HostApi.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

using namespace kvhost;

namespace {

// Host renovation codes: 0 existing, 1 to be demolished, 2 new.
int32_t RenovationFromHost(int32_t code)
{
    switch (code) {
    case 0: return TElementInfoHeader::kExisting;
    case 1: return TElementInfoHeader::kDemolished;
    case 2: return TElementInfoHeader::kNew;
    default: return TElementInfoHeader::kUndefined;
    }
}

int32_t RenovationToHost(int32_t renovation)
{
    switch (renovation) {
    case TElementInfoHeader::kDemolished: return 1;
    case TElementInfoHeader::kNew: return 2;
    default: return 0;
    }
}

void Check(int32_t rc, const char* what)
{
    if (rc != NoError)
        throw KVException(rc, what);
}

Guid GuidOf(const std::string& id)
{
    Guid guid;
    if (!Guid::FromText(id, guid) || guid.IsNull())
        throw KVException(APIERR_BADID, "No element with the id " + id);
    return guid;
}

double Number(const Json::Value& fields, const char* key, double fallback = 0.0)
{
    return fields.isMember(key) && fields[key].isNumeric() ? fields[key].asDouble() : fallback;
}

class CoreElementHandler : public ElementHandlerBase, public IWallHandler
{
public:
    IWallHandler* GetWallHandler() override { return this; }

    int32_t GetFeatures(TElementType) override { return kList | kGet | kModify | kCreate | kDelete; }

    void ListWalls(std::vector<std::string>& ids) override
    {
        std::vector<Guid> guids;
        Check(GetElementList(ElementType_Wall, guids), "GetElementList");
        for (const Guid& g : guids)
            ids.push_back(g.ToText());
    }

    void DeleteWalls(const std::vector<std::string>& ids) override
    {
        std::vector<Guid> guids;
        for (const std::string& id : ids)
            guids.push_back(GuidOf(id));
        Check(kvhost::DeleteElements(guids), "DeleteElements");
    }

    void GetWall(int32_t flags, TWallInfo& wall) override
    {
        Element e;
        const Guid guid = GuidOf(static_cast<const char*>(wall.header.id));
        Check(GetElement(guid, e), "GetElement");
        if (flags & TElementInfo::kUserData) {
            UserData data;
            if (GetElementUserData(guid, data) == NoError && !data.bytes.empty() &&
                wall.user_data.ReadFromMemory(data.bytes.c_str()) != 0)
                throw KVException(APIERR_BADVALUE, "The wall's user data is no user-data document");
        }
        if (e.header.type != ElementType_Wall)
            throw KVException(APIERR_BADELEMENTTYPE, "The element is no wall");
        wall.header.floor = e.header.story;
        wall.header.layer = e.header.layer;
        wall.header.renovation = RenovationFromHost(e.header.renovation);
        wall.header.group.Set(e.header.group.ToText().c_str());
        const Json::Value& f = e.fields;
        wall.attributes.contour_pen.Set(static_cast<int>(Number(f, "contour_pen")));
        wall.attributes.contour_line.Set(static_cast<int>(Number(f, "contour_line")));
        if (f.isMember("composite")) {
            wall.attributes.structure.structure_type = 1;
            wall.attributes.structure.id.Set(static_cast<int>(Number(f, "composite")));
        } else if (f.isMember("building_material")) {
            wall.attributes.structure.structure_type = 0;
            wall.attributes.structure.id.Set(static_cast<int>(Number(f, "building_material")));
        }
        wall.attributes.wall_type = static_cast<int32_t>(Number(f, "wall_type"));
        TWallPlacementHolder& p = wall.placement;
        if (f["begin"].isArray() && f["begin"].size() == 2) {
            p.beg_x = f["begin"][0].asDouble();
            p.beg_y = f["begin"][1].asDouble();
        }
        if (f["end"].isArray() && f["end"].size() == 2) {
            p.end_x = f["end"][0].asDouble();
            p.end_y = f["end"][1].asDouble();
        }
        p.height = Number(f, "height");
        p.thickness = Number(f, "thickness");
        p.thicknes_end = Number(f, "thickness_end", p.thickness);
        p.offset = Number(f, "offset");
        p.bottom_offset = Number(f, "bottom");
        p.top_offset = Number(f, "top_offset");
        p.slant_alpha = Number(f, "slant_alpha");
        p.slant_beta = Number(f, "slant_beta");
        p.mirrored = f.isMember("mirrored") && f["mirrored"].isBool() && f["mirrored"].asBool();
        p.offset_from_outside = p.thickness / 2 + p.offset;
        TWallQuantitiesHolder& q = wall.quantities;
        const double length = std::hypot(p.end_x - p.beg_x, p.end_y - p.beg_y);
        q.length.Set(length, length);
        q.height.Set(p.height, p.height);
        q.thickness.Set(p.thickness, p.thicknes_end);
        q.volume.Set(length * p.height * p.thickness, length * p.height * p.thickness);
        q.interior_surface.Set(length * p.height, length * p.height);
        q.exterior_surface.Set(length * p.height, length * p.height);
        q.edge_surface = 2 * p.height * p.thickness;
    }

    std::string SetWall(int32_t flags, TWallInfo& wall) override
    {
        const std::string id = static_cast<const char*>(wall.header.id);
        Element e;
        if (id.empty())
            Check(GetElementDefaults(ElementType_Wall, e), "GetElementDefaults");
        else
            Check(GetElement(GuidOf(id), e), "GetElement");
        if (wall.header.floor != INT32_MIN)
            e.header.story = wall.header.floor;
        if (wall.header.layer != 0)
            e.header.layer = wall.header.layer;
        e.header.renovation = RenovationToHost(wall.header.renovation);
        Json::Value& f = e.fields;
        const TWallPlacementHolder& p = wall.placement;
        f["begin"][0] = p.beg_x;
        f["begin"][1] = p.beg_y;
        f["end"][0] = p.end_x;
        f["end"][1] = p.end_y;
        f["height"] = p.height;
        f["thickness"] = p.thickness;
        if (p.thicknes_end != p.thickness && p.thicknes_end != 0)
            f["thickness_end"] = p.thicknes_end;
        else
            f.removeMember("thickness_end");
        f["offset"] = p.offset;
        f["bottom"] = p.bottom_offset;
        f["top_offset"] = p.top_offset;
        f["slant_alpha"] = p.slant_alpha;
        f["slant_beta"] = p.slant_beta;
        f["mirrored"] = p.mirrored;
        f["wall_type"] = wall.attributes.wall_type;
        f["contour_pen"] = static_cast<int>(wall.attributes.contour_pen);
        f["contour_line"] = static_cast<int>(wall.attributes.contour_line);
        const int structure = static_cast<int>(wall.attributes.structure.id);
        f.removeMember("composite");
        f.removeMember("building_material");
        if (structure)
            f[wall.attributes.structure.structure_type == 1 ? "composite" : "building_material"] = structure;
        if (id.empty())
            Check(CreateElement(e), "CreateElement");
        else
            Check(ChangeElement(e), "ChangeElement");
        if (flags & TElementInfo::kUserData) {
            UserData data;
            wall.user_data.Serialize(data.bytes);
            Check(SetElementUserData(e.header.guid, data), "SetElementUserData");
        }
        return id.empty() ? e.header.guid.ToText() : id;
    }
};

// The host's selection and pens as status sections.
class CoreStatusHandler : public StatusHandlerBase
{
public:
    explicit CoreStatusHandler(AddonBase& addon) : StatusHandlerBase(addon)
    {
        addon.RegisterRequestHandler(*this, L"selection", 0);
        addon.RegisterRequestHandler(*this, L"pens", 0);
    }
    bool DoGetSelection(Json::Value& out, bool) override
    {
        std::vector<Guid> guids;
        if (GetSelection(guids) != NoError)
            return false;
        out["elements"] = Json::Value(Json::arrayValue);
        for (const Guid& g : guids)
            out["elements"].append(g.ToText());
        return true;
    }
    bool DoGetPens(Json::Value& out) override
    {
        out = Json::Value(Json::arrayValue);
        return true;
    }
};

class CoreTestAddon : public AddonBase
{
public:
    CoreTestAddon() : AddonBase(!WorkerThreads(), true, 3600, KVVersion()) {}
    ~CoreTestAddon() override { StopServer(); }

    static bool WorkerThreads()
    {
        const char* v = std::getenv("KV_CORE_TEST_WORKER_THREADS");
        return v && std::string(v) == "1";
    }

    void CheckPrerequisites() override {}
    void DoProcessCompleted() override {}
    bool DoProcessFilesOfDirectory(const std::wstring&, std::wstring& result, void*) override
    {
        result.clear();
        return false;
    }
    bool DoPelluraExportRRFFile() override { return false; }
    void InitAdditionalHandlers(std::vector<MHTTPRequestHandler*>&) override {}
    CProgressWindowBase* CreateProgressWindow(void* hostWindow) override
    {
        return new NativeProgressWindow(*this, hostWindow, L"Korvel core test add-on");
    }
    ElementHandlerBase* InitElementHandler() override { return new CoreElementHandler; }
    MHTTPRequestHandler* InitStatusHandler() override { return new CoreStatusHandler(*this); }

    // Each write is one undo step of the host, named by the operation.
    void ExecuteUndoableOperation(UndoableOperation* operation) override
    {
        if (!operation)
            return;
        if (!IsCurrentThreadMain()) {
            AddonBase::ExecuteUndoableOperation(operation);
            return;
        }
        const std::u16string name = ToHostString(CUtils::WstringToStringUTF8(operation->GetName()));
        CallUndoableCommand(name, [operation]() -> int32_t {
            operation->Execute();
            return NoError;
        });
    }
};

CoreTestAddon* addon = nullptr;

int32_t CheckEnvironment(EnvironmentRecord* environment)
{
    environment->addonName = u"Korvel core test add-on";
    environment->addonDescription = u"Serves the project's walls on the local web API";
    return AddonType_Normal;
}

// The menu of the browser: its items open routes or close the browser.
constexpr int16_t kBrowserMenu = 32500;

int32_t RegisterInterface() { return RegisterMenu(kBrowserMenu, 0, 0, 0); }

int32_t OnBrowserMenu(const MenuParams* params)
{
    if (!addon || !params)
        return APIERR_GENERAL;
    switch (params->itemIndex) {
    case 1: return addon->ExecuteAddonCommand(Korvan::kMaterial) == 0 ? NoError : APIERR_GENERAL;
    case 2: return addon->ExecuteAddonCommand(Korvan::kDetail) == 0 ? NoError : APIERR_GENERAL;
    case 3: addon->CloseCefWindow(); return NoError;
    case 4: {
        // Two phases of made-up work in the add-on's progress window.
        ProgressOperation operation(*addon, addon->GetAddonName(), 2);
        operation.NewProgressPhase(L"Downloading");
        for (int step = 1; step <= 4; ++step)
            operation.SetProgressValue(step * 25.0, 100.0, 0.0);
        operation.NewProgressPhase(L"Processing");
        operation.SetProgressValue(50.0, 100.0, 0.0);
        operation.EndProgress();
        return NoError;
    }
    default: return NoError;
    }
}

int32_t OnSelection(const SelectionInfo*)
{
    if (addon)
        addon->SelectionChanged(nullptr);
    return NoError;
}

int32_t Initialize()
{
    try {
        void* window = nullptr;
        GetMainWindow(window);
        // Tests lay the browser host program into a folder of their own.
        if (const char* folder = std::getenv("KV_CORE_TEST_MODULE_DIR"))
            CUtils::SetModuleFilePath(CUtils::StringUTF8ToWstring(std::string(folder) + "/libKorvel_Common.so"));
        auto made = std::make_unique<CoreTestAddon>();
        // The web service (plug-in checks) a test may point at this machine.
        made->InitAddon(window, "archicad", nullptr, std::getenv("KV_CORE_TEST_SERVER"), false);
        int first = 24000;
        if (const char* port = std::getenv("KV_CORE_TEST_FIRST_PORT"))
            first = std::atoi(port);
        made->InitServer(first, 100, nullptr, 0, nullptr, 0);
        std::vector<int> ports = made->GetPorts();
        if (ports.empty())
            return APIERR_GENERAL;
        const std::string token = made->GenerateCEFAccessToken();
        NoteBrowserHandOff("address http://127.0.0.1:" + std::to_string(ports.front()) + "/ token " + token);
        addon = made.release();
        InstallMenuHandler(kBrowserMenu, OnBrowserMenu);
        InstallSelectionHandler(OnSelection);
        return NoError;
    } catch (const std::exception& e) {
        WriteReport(ToHostString(std::string("core test add-on: ") + e.what()), false);
        return APIERR_GENERAL;
    }
}

int32_t FreeData()
{
    if (addon) {
        addon->StopConcurrentServices();
        addon->StopServer();
        delete addon;
        addon = nullptr;
    }
    return NoError;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int32_t GetExportedFuncAddrs(AddonEntries* entries)
{
    entries->checkEnvironment = CheckEnvironment;
    entries->registerInterface = RegisterInterface;
    entries->initialize = Initialize;
    entries->freeData = FreeData;
    return NoError;
}

extern "C" __attribute__((visibility("default"))) int32_t SetImportedFuncAddrs(const HostImports* imports)
{
    return imports && imports->interfaceVersion == kHostInterfaceVersion ? NoError : APIERR_NOTSUPPORTED;
}
