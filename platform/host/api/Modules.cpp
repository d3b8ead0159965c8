// Add-on modules: finding, loading in the host's order, resources, menus.
#include "host/api/HostState.h"

#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <json/reader.h>

namespace kvhost {
using namespace detail;

namespace {

std::string Stem(const std::string& path)
{
    std::string base = path.substr(path.find_last_of('/') + 1);
    auto dot = base.find_last_of('.');
    return dot == std::string::npos ? base : base.substr(0, dot);
}

std::string ResourcePathOf(const std::string& modulePath)
{
    auto slash = modulePath.find_last_of('/');
    std::string folder = slash == std::string::npos ? std::string(".") : modulePath.substr(0, slash);
    return folder + "/" + Stem(modulePath) + ".kvres";
}

bool ReadNumber(const Json::Value& v, uint32_t& out)
{
    if (v.isUInt()) {
        out = v.asUInt();
        return true;
    }
    if (v.isString()) {
        const std::string t = v.asString();
        if (t.empty())
            return false;
        char* end = nullptr;
        unsigned long long n = std::strtoull(t.c_str(), &end, 0);
        if (*end || n > 0xFFFFFFFFull)
            return false;
        out = static_cast<uint32_t>(n);
        return true;
    }
    return false;
}

bool ReadId(const std::string& key, int32_t& id)
{
    char* end = nullptr;
    long n = std::strtol(key.c_str(), &end, 10);
    if (key.empty() || *end || n < -32768 || n > 0x7FFFFFFF)
        return false;
    id = static_cast<int32_t>(n);
    return true;
}

// The module's resources: a JSON file of ours beside the module.
bool ReadResources(const std::string& modulePath, Resources& res, std::string& error)
{
    const std::string file = ResourcePathOf(modulePath);
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "has no resource file " + file;
        return false;
    }
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    Json::Value root;
    std::string errors;
    if (!Json::parseFromStream(builder, in, &root, &errors) || !root.isObject()) {
        error = "resource file " + file + " is not valid: " + (errors.empty() ? "not an object" : errors);
        return false;
    }
    const Json::Value& id = root["module_id"];
    if (!id.isObject() || !ReadNumber(id["developer"], res.id.developer) || !ReadNumber(id["local"], res.id.local)) {
        error = "resource file " + file + ": module_id needs \"developer\" and \"local\" numbers";
        return false;
    }
    const std::string folder = file.substr(0, file.find_last_of('/'));
    if (root.isMember("strings")) {
        const Json::Value& strings = root["strings"];
        if (!strings.isObject()) {
            error = "resource file " + file + ": strings must be an object";
            return false;
        }
        for (const std::string& key : strings.getMemberNames()) {
            int32_t listId = 0;
            const Json::Value& list = strings[key];
            if (!ReadId(key, listId) || !list.isArray()) {
                error = "resource file " + file + ": strings." + key + " must be a list under a number";
                return false;
            }
            auto& texts = res.strings[listId];
            for (const Json::Value& t : list) {
                if (!t.isString()) {
                    error = "resource file " + file + ": strings." + key + " holds a value that is not text";
                    return false;
                }
                texts.push_back(ToHostString(t.asString()));
            }
        }
    }
    for (const char* section : {"files", "icons"}) {
        if (!root.isMember(section))
            continue;
        const Json::Value& entries = root[section];
        auto& target = std::string(section) == "files" ? res.files : res.icons;
        if (!entries.isObject()) {
            error = "resource file " + file + ": " + section + " must be an object";
            return false;
        }
        for (const std::string& key : entries.getMemberNames()) {
            int32_t resId = 0;
            if (!ReadId(key, resId) || !entries[key].isString()) {
                error = "resource file " + file + ": " + section + "." + key + " must be a path under a number";
                return false;
            }
            std::string p = entries[key].asString();
            target[resId] = !p.empty() && p[0] == '/' ? p : folder + "/" + p;
        }
    }
    return true;
}

Module* FindModule(const ModuleId& id)
{
    for (auto& m : HostState().modules)
        if (m->resources.id == id)
            return m.get();
    return nullptr;
}

void NoteEntry(Module* m, const char* entry) { HostState().entryCalls.push_back(m->name + ":" + entry); }

std::string CodeText(int32_t code)
{
    char text[64];
    std::snprintf(text, sizeof(text), "0x%08X", static_cast<uint32_t>(code));
    return code ? std::string(text) + " " + ErrorText(code) : std::string("0");
}

void Discard(Module* m)
{
    ForgetModule(m);
    void* handle = m->handle;
    auto& list = HostState().modules;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == m; }), list.end());
    if (handle)
        dlclose(handle);
}

} // namespace

namespace detail {

// Initialises a registered module; false (and the module gone) when it fails.
bool InitializeModule(Module* m, std::string& message)
{
    if (m->initialized)
        return true;
    if (m->initializing) {
        message = "is being initialised";
        return false;
    }
    m->initializing = true;
    NoteEntry(m, "Initialize");
    auto init = m->entries.initialize;
    int32_t rc = Guarded(m, "Initialize", [&] { return init(); });
    m->initializing = false;
    m->initResult = rc;
    if (rc != NoError) {
        message = "initialisation failed: " + CodeText(rc);
        control::Say("module " + m->name + " " + message + "; unloaded");
        NoteEntry(m, "FreeData");
        auto freeData = m->entries.freeData;
        Guarded(m, "FreeData", [&] { return freeData(); });
        Discard(m);
        return false;
    }
    m->initialized = true;
    message = "initialised";
    control::Say("module " + m->name + " initialised");
    return true;
}

Module* ModuleById(const ModuleId& id) { return FindModule(id); }

} // namespace detail

// ---------------------------------------------------------------------------
// The module's own calls

int32_t GetOwnLocation(std::u16string& path)
{
    KVH_MAIN_ONLY("GetOwnLocation");
    Module* m = CurrentModule();
    if (!m)
        return APIERR_NOTINIT;
    path = ToHostString(m->path);
    return NoError;
}

int32_t GetOwnModuleId(ModuleId& id)
{
    KVH_MAIN_ONLY("GetOwnModuleId");
    Module* m = CurrentModule();
    if (!m)
        return APIERR_NOTINIT;
    id = m->resources.id;
    return NoError;
}

int32_t GetResourceString(int32_t listId, int32_t index, std::u16string& text)
{
    KVH_MAIN_ONLY("GetResourceString");
    Module* m = CurrentModule();
    if (!m)
        return APIERR_NOTINIT;
    auto it = m->resources.strings.find(listId);
    if (it == m->resources.strings.end())
        return APIERR_BADID;
    if (index < 1 || index > static_cast<int32_t>(it->second.size()))
        return APIERR_BADINDEX;
    text = it->second[static_cast<size_t>(index - 1)];
    return NoError;
}

namespace {

int32_t ReadResourceBytes(const std::map<int32_t, std::string>& table, int32_t id, std::string& bytes)
{
    auto it = table.find(id);
    if (it == table.end())
        return APIERR_BADID;
    std::ifstream in(it->second, std::ios::binary);
    if (!in)
        return APIERR_MISSINGDEF;
    std::ostringstream all;
    all << in.rdbuf();
    bytes = all.str();
    return NoError;
}

} // namespace

int32_t GetResourceFile(int32_t fileId, std::string& bytes)
{
    KVH_MAIN_ONLY("GetResourceFile");
    Module* m = CurrentModule();
    if (!m)
        return APIERR_NOTINIT;
    return ReadResourceBytes(m->resources.files, fileId, bytes);
}

int32_t GetResourceIcon(int32_t iconId, std::string& bytes)
{
    KVH_MAIN_ONLY("GetResourceIcon");
    Module* m = CurrentModule();
    if (!m)
        return APIERR_NOTINIT;
    return ReadResourceBytes(m->resources.icons, iconId, bytes);
}

int32_t KeepInMemory(bool keep)
{
    KVH_MAIN_ONLY("KeepInMemory");
    Module* m = CurrentModule();
    if (!m)
        return APIERR_NOTINIT;
    m->keptInMemory = keep;
    return NoError;
}

// ---------------------------------------------------------------------------
// Menus

namespace {

Menu* FindMenu(int16_t id)
{
    for (Menu& m : HostState().menus)
        if (m.menuResId == id || m.promptResId == id)
            return &m;
    return nullptr;
}

} // namespace

int32_t RegisterMenu(int16_t menuResId, int16_t promptResId, int32_t position, int32_t flags)
{
    KVH_MAIN_ONLY("RegisterMenu");
    (void)flags;
    Module* m = CurrentModule();
    if (!m)
        return APIERR_NOTINIT;
    for (const Menu& menu : HostState().menus)
        if (menu.menuResId == menuResId)
            return APIERR_NAMEALREADYUSED;
    Menu menu;
    menu.owner = m;
    menu.menuResId = menuResId;
    menu.promptResId = promptResId;
    menu.position = position;
    auto it = m->resources.strings.find(menuResId);
    if (it != m->resources.strings.end() && !it->second.empty()) {
        menu.title = it->second.front();
        for (size_t i = 1; i < it->second.size(); ++i)
            menu.items.push_back({it->second[i], 0});
    }
    if (menu.items.empty())
        menu.items.push_back({u"", 0}); // one item, whatever the resources lack
    auto pt = m->resources.strings.find(promptResId);
    if (pt != m->resources.strings.end())
        for (size_t i = 1; i < pt->second.size(); ++i)
            menu.prompts.push_back(pt->second[i]);
    control::Say("menu registered: " + std::to_string(menuResId) + " \"" + Utf8(menu.title) + "\" \"" +
                 Utf8(menu.items.front().text) + "\" by " + m->name);
    HostState().menus.push_back(std::move(menu));
    return NoError;
}

int32_t InstallMenuHandler(int16_t menuResId, MenuHandler handler)
{
    KVH_MAIN_ONLY("InstallMenuHandler");
    Module* m = CurrentModule();
    for (Menu& menu : HostState().menus)
        if (menu.menuResId == menuResId) {
            if (menu.owner != m)
                return APIERR_NOTMINE;
            menu.handler = handler;
            return NoError;
        }
    return APIERR_BADID;
}

int32_t SetMenuItemText(int16_t menuResId, int32_t itemIndex, const std::u16string& text)
{
    KVH_MAIN_ONLY("SetMenuItemText");
    for (Menu& menu : HostState().menus) {
        if (menu.menuResId == menuResId) {
            if (itemIndex < 1 || itemIndex > static_cast<int32_t>(menu.items.size()))
                return APIERR_BADINDEX;
            menu.items[static_cast<size_t>(itemIndex - 1)].text = text;
            return NoError;
        }
        if (menu.promptResId == menuResId) {
            if (itemIndex < 1)
                return APIERR_BADINDEX;
            if (menu.prompts.size() < static_cast<size_t>(itemIndex))
                menu.prompts.resize(static_cast<size_t>(itemIndex));
            menu.prompts[static_cast<size_t>(itemIndex - 1)] = text;
            return NoError;
        }
    }
    return APIERR_BADID;
}

int32_t GetMenuItemText(int16_t menuResId, int32_t itemIndex, std::u16string& text)
{
    KVH_MAIN_ONLY("GetMenuItemText");
    for (const Menu& menu : HostState().menus) {
        const std::vector<std::u16string>* prompts = menu.promptResId == menuResId ? &menu.prompts : nullptr;
        if (menu.menuResId == menuResId) {
            if (itemIndex < 1 || itemIndex > static_cast<int32_t>(menu.items.size()))
                return APIERR_BADINDEX;
            text = menu.items[static_cast<size_t>(itemIndex - 1)].text;
            return NoError;
        }
        if (prompts) {
            if (itemIndex < 1 || itemIndex > static_cast<int32_t>(prompts->size()))
                return APIERR_BADINDEX;
            text = (*prompts)[static_cast<size_t>(itemIndex - 1)];
            return NoError;
        }
    }
    return APIERR_BADID;
}

int32_t SetMenuItemFlags(int16_t menuResId, int32_t itemIndex, int32_t flags)
{
    KVH_MAIN_ONLY("SetMenuItemFlags");
    Menu* menu = FindMenu(menuResId);
    if (!menu || menu->menuResId != menuResId)
        return APIERR_BADID;
    if (itemIndex < 1 || itemIndex > static_cast<int32_t>(menu->items.size()))
        return APIERR_BADINDEX;
    menu->items[static_cast<size_t>(itemIndex - 1)].flags = flags;
    return NoError;
}

int32_t GetMenuItemFlags(int16_t menuResId, int32_t itemIndex, int32_t& flags)
{
    KVH_MAIN_ONLY("GetMenuItemFlags");
    Menu* menu = FindMenu(menuResId);
    if (!menu || menu->menuResId != menuResId)
        return APIERR_BADID;
    if (itemIndex < 1 || itemIndex > static_cast<int32_t>(menu->items.size()))
        return APIERR_BADINDEX;
    flags = menu->items[static_cast<size_t>(itemIndex - 1)].flags;
    return NoError;
}

// ---------------------------------------------------------------------------
// Loading

namespace control {

std::vector<std::string> FindAddonModules(const std::string& folder)
{
    std::vector<std::string> out;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return out;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.size() < 4 || name.compare(name.size() - 3, 3, ".so") != 0)
            continue;
        std::string path = folder + "/" + name;
        std::ifstream res(ResourcePathOf(path));
        if (res)
            out.push_back(path);
    }
    closedir(dir);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<ModuleReport> LoadModules(const std::vector<std::string>& paths)
{
    std::vector<ModuleReport> reports;
    if (!MainThreadCall("LoadModules"))
        return reports;
    std::vector<Module*> registered;
    std::vector<size_t> reportOf;
    for (const std::string& path : paths) {
        ModuleReport report;
        report.path = path;
        auto fail = [&](const std::string& why) {
            report.message = why;
            Say("module " + path + " not loaded: " + why);
            reports.push_back(report);
        };
        auto module = std::make_unique<Module>();
        module->path = path;
        module->name = Stem(path);
        std::string error;
        if (!ReadResources(path, module->resources, error)) {
            fail(error);
            continue;
        }
        if (FindModule(module->resources.id)) {
            fail("has the module id " + ModuleIdText(module->resources.id) + " of a module already loaded");
            continue;
        }
        module->handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module->handle) {
            const char* why = dlerror();
            fail(std::string("cannot be opened: ") + (why ? why : "unknown reason"));
            continue;
        }
        auto getExported = reinterpret_cast<GetExportedFuncAddrsProc>(dlsym(module->handle, "GetExportedFuncAddrs"));
        auto setImported = reinterpret_cast<SetImportedFuncAddrsProc>(dlsym(module->handle, "SetImportedFuncAddrs"));
        if (!getExported || !setImported) {
            dlclose(module->handle);
            fail(std::string("lacks the entry point ") +
                 (!getExported ? "GetExportedFuncAddrs" : "SetImportedFuncAddrs"));
            continue;
        }
        Module* m = module.get();
        HostState().modules.push_back(std::move(module));
        int32_t rc = Guarded(m, "GetExportedFuncAddrs", [&] { return getExported(&m->entries); });
        const char* missing = !m->entries.checkEnvironment    ? "the environment check"
                              : !m->entries.registerInterface ? "the interface registration"
                              : !m->entries.initialize        ? "the initialisation"
                              : !m->entries.freeData          ? "the release entry"
                                                              : nullptr;
        if (rc != NoError || missing) {
            Discard(m);
            fail(rc != NoError ? "its binding failed: " + CodeText(rc) : std::string("lacks ") + missing);
            continue;
        }
        Settings settings = GetSettings();
        HostImports imports;
        imports.hostVersion = settings.hostVersion;
        rc = Guarded(m, "SetImportedFuncAddrs", [&] { return setImported(&imports); });
        if (rc != NoError) {
            Discard(m);
            fail("refused the host's functions: " + CodeText(rc));
            continue;
        }

        EnvironmentRecord env;
        env.applicationKind = settings.applicationKind;
        env.hostVersion = settings.hostVersion;
        env.hostBuild = settings.hostBuild;
        env.language = settings.language;
        NoteEntry(m, "CheckEnvironment");
        auto check = m->entries.checkEnvironment;
        int32_t type = Guarded(m, "CheckEnvironment", [&] { return check(&env); });
        m->addonName = env.addonName;
        m->addonDescription = env.addonDescription;
        m->addonType = type;
        report.addonType = type;
        if (type != AddonType_Normal && type != AddonType_Preload) {
            Discard(m);
            fail(type == AddonType_DontRegister ? "declined by its environment check"
                                                : "its environment check answered " + std::to_string(type));
            continue;
        }
        NoteEntry(m, "RegisterInterface");
        auto reg = m->entries.registerInterface;
        rc = Guarded(m, "RegisterInterface", [&] { return reg(); });
        report.loaded = true;
        report.message = rc == NoError ? "registered" : "registration answered " + CodeText(rc);
        Say("module " + m->name + " loaded: \"" + Utf8(m->addonName) + "\" (" + ModuleIdText(m->resources.id) + ")");
        registered.push_back(m);
        reportOf.push_back(reports.size());
        reports.push_back(report);
    }
    for (size_t i = 0; i < registered.size(); ++i) {
        Module* m = registered[i];
        // A module may have been initialised, or dropped, on demand meanwhile.
        bool present = std::any_of(HostState().modules.begin(), HostState().modules.end(),
                                   [&](const auto& p) { return p.get() == m; });
        ModuleReport& report = reports[reportOf[i]];
        if (!present) {
            if (report.loaded) {
                report.loaded = false;
                report.message = "initialisation failed";
            }
            continue;
        }
        std::string message;
        if (!InitializeModule(m, message)) {
            report.loaded = false;
            report.message = message;
        } else if (report.message == "registered") {
            report.message = "initialised";
        }
    }
    return reports;
}

void UnloadModules()
{
    if (!MainThreadCall("UnloadModules"))
        return;
    while (!HostState().modules.empty()) {
        Module* m = HostState().modules.back().get();
        NoteEntry(m, "FreeData");
        auto freeData = m->entries.freeData;
        Guarded(m, "FreeData", [&] { return freeData(); });
        Say("module " + m->name + " unloaded");
        Discard(m);
    }
}

std::vector<ModuleInfo> Modules()
{
    std::vector<ModuleInfo> out;
    for (const auto& m : HostState().modules) {
        ModuleInfo info;
        info.path = m->path;
        info.name = m->name;
        info.id = m->resources.id;
        info.addonName = m->addonName;
        info.addonDescription = m->addonDescription;
        info.addonType = m->addonType;
        info.initialized = m->initialized;
        info.initResult = m->initResult;
        info.keptInMemory = m->keptInMemory;
        for (uint32_t code : m->serviceOrder) {
            const Service& s = m->services.at(code);
            std::string text;
            for (int shift = 24; shift >= 0; shift -= 8)
                text += static_cast<char>((code >> shift) & 0xFF);
            text += " v" + std::to_string(s.version);
            if (s.handler)
                text += "+";
            info.services.push_back(text);
        }
        out.push_back(std::move(info));
    }
    return out;
}

std::vector<std::string> EntryCalls() { return HostState().entryCalls; }

} // namespace control
} // namespace kvhost
