/*
 * Backs project settings and a progress window with callbacks from the foreign side. SetCallbacks
 * installs the settings callbacks for all instances; loading and saving each pass out the id of a
 * pending object and block until it is completed, while the offset and progress callbacks answer
 * directly through a record. Loading happens once per object, and a modified object saves itself
 * on destruction.
 */
#include "FlatC/SettingsProgressCS.h"

#include "FlatC/Completable.h"
#include "Foundation/KVException.h"
#include "Utils/CUtils.h"
#include "Utils/JsonUtils.h"

#include <atomic>
#include <memory>

namespace FlatC {

namespace {

// Shared by all instances. Users copy the pointer into a local first, so the null test and the
// call see the same callback even if SetCallbacks runs in between.
std::atomic<SettingsLoad> g_load{nullptr};
std::atomic<SettingsSave> g_save{nullptr};
std::atomic<SettingsOffset> g_offset{nullptr};

} // namespace

void ProjectSettingsCS::SetCallbacks(SettingsLoad load, SettingsSave save, SettingsOffset offset)
{
    g_load = load;
    g_save = save;
    g_offset = offset;
}

ProjectSettingsImpl* ProjectSettingsCS::Create()
{
    try {
        return new ProjectSettingsCS();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

ProjectSettingsCS::~ProjectSettingsCS()
{
    // An exception leaving a destructor would end the program, so it is swallowed. Save waits for
    // the foreign side, so destruction can block.
    if (modified_) {
        try {
            Save();
        } catch (...) {
            // the outcome of the last save is not used
        }
    }
}

void ProjectSettingsCS::LoadProperties()
{
    if (loaded_)
        return;
    const SettingsLoad load = g_load;
    if (!load) {
        loaded_ = true;
        return;
    }
    {
        KorvelXMLProperties properties = userData_.GetProperties();
        // The qualified name calls this class's Clear without virtual dispatch. Clearing before
        // the load keeps names missing from the new data from surviving.
        properties.KorvelXMLUniqueProperties::Clear();
    }
    auto* pending = Make<StringCallback>();
    try {
        load(pending->GetId());
    } catch (...) {
        CompletableBase::Abandon(pending);
        // Set on failure too, so a load that threw is not tried again.
        loaded_ = true;
        throw;
    }
    // Starts as a failure code, so a wait that delivers nothing is not taken for success.
    int code = -9;
    std::wstring text;
    pending->Wait(0, &code, &text);
    loaded_ = true;
    if (code != 0)
        return;
    const std::string utf8 = CUtils::WstringToStringUTF8(text);
    Json::Value value;
    if (!JsonUtils::Parse(utf8, value) || !value.isObject())
        return;
    // For {"a":"x","n":5,"o":{}} this stores "x" and "5" and skips the object.
    for (const std::string& name : value.getMemberNames()) {
        const Json::Value& member = value[name];
        std::string text8;
        if (member.isString())
            text8 = member.asString();
        else if (member.isConvertibleTo(Json::stringValue))
            text8 = member.asString();
        else
            continue;
        Store(name.c_str(), text8);
    }
}

int ProjectSettingsCS::Save()
{
    const SettingsSave save = g_save;
    if (!save)
        return -1;
    Json::Value dump(Json::objectValue);
    DumpPropertiesToJSON(dump);
    // Stays alive until the wait below has ended, so the foreign side may read it up to
    // completion.
    const std::u16string text = ToU16(CUtils::StringUTF8ToWstring(JsonUtils::Compact(dump)));
    auto* pending = Make<IntCallback>();
    try {
        save(text.c_str(), pending->GetId());
    } catch (...) {
        CompletableBase::Abandon(pending);
        throw;
    }
    int code = -2;
    if (!pending->Wait(0, &code))
        code = -2;
    modified_ = false;
    return code;
}

bool ProjectSettingsCS::GetProjectOffset(Point3DKV& offset)
{
    const SettingsOffset callback = g_offset;
    if (!callback) {
        offset = Point3DKV{0, 0, 0};
        return false;
    }
    OffsetRecord record{0, 0, 0};
    // The record starts at zero and is copied back whatever the callback returns, so an untouched
    // record gives a zero offset.
    const bool known = callback(&record);
    offset = Point3DKV{record.x, record.y, record.z};
    return known;
}

// ---------------------------------------------------------------------------

CProgressWindowCS::CProgressWindowCS(void* parentWindow, ProgressWindowHandler* handler, ProgressCallback callback)
    : CProgressWindowBase(parentWindow, handler), callback_(callback)
{}

bool CProgressWindowCS::HandleProgressWindowCommand(CProgressWindowBase& window, Command command)
{
    if (&window != this)
        throw KVError("Invalid progress window listener");
    const std::u16string caption = ToU16(caption_);
    const std::u16string phase = ToU16(phaseText_);
    // The record borrows its text from the two local strings, so its pointers are valid only
    // during the callback.
    ProgressStateRecord state{caption.c_str(), phase.c_str(), phaseCount_, minimum_, maximum_, value_};
    result_ = callback_(&state, int(command));
    if (command == ECommandSetValue)
        updatePending_ = false;
    return true;
}

} // namespace FlatC
