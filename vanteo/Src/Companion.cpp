/*
 * Exchanges user data and short commands with the companion module through the host's command
 * calls. The exported functions mostly build a CommandParameterList, call Init, add named
 * parameters and send them under a four-character code; replies come back as text in the list's
 * buffer. The list keeps its first error, and after that Init, the adding methods and the calls do
 * nothing, so the functions can run straight through and look at the result once at the end.
 */
#include "Companion.h"

#include "Addon/AddonBase.h"
#include "Editions.h"
#include "UserData/KorvelUserData.h"
#include "Utils/CUtils.h"
#include "os/UserInterface.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vanteo {

using namespace kvhost;

// Without a buffer the list suits Call; CallWithResult and SetData allocate one when they need it.
CommandParameterList::CommandParameterList(bool withBuffer)
{
    if (!withBuffer)
        return;
    buffer_ = MemAllocPtr(kResultBufferSize, true);
    if (buffer_)
        size_ = kResultBufferSize;
    else
        error_ = APIERR_MEMFULL;
}

CommandParameterList::~CommandParameterList()
{
    if (buffer_)
        MemFreePtr(buffer_);
    if (list_)
        ParamListFree(list_);
}

bool CommandParameterList::Init(int64_t addonId)
{
    if (error_)
        return false;
    error_ = ParamListCreate(&list_);
    if (error_) {
        // Keeps the destructor from freeing a handle that was not created.
        list_ = nullptr;
        return false;
    }
    // The remainder makes a 64-bit id fit the 32-bit parameter: 0x80000000 becomes 1.
    if (addonId != 0)
        return AddInt("addon_id", static_cast<int32_t>(addonId % 0x7fffffff), -1);
    return true;
}

bool CommandParameterList::Add(const CommandParam& param)
{
    if (error_)
        return false;
    // Reached when a parameter is added before Init.
    if (!list_) {
        error_ = APIERR_BADPARS;
        return false;
    }
    error_ = ParamListAdd(list_, param);
    return error_ == 0;
}

bool CommandParameterList::AddBytes(const char* name, const unsigned char* bytes, size_t length, int index)
{
    CommandParam p;
    p.kind = Param_Text;
    p.name = ParameterName(name, index);
    // Parameters carry text or integers, so raw bytes travel packed as text.
    p.text = PackBytes(bytes, length);
    return Add(p);
}

bool CommandParameterList::AddString(const char* name, const std::string& text, int index)
{
    CommandParam p;
    p.kind = Param_Text;
    p.name = ParameterName(name, index);
    p.text = text;
    return Add(p);
}

bool CommandParameterList::AddInt(const char* name, int32_t value, int index)
{
    CommandParam p;
    p.kind = Param_Integer;
    p.name = ParameterName(name, index);
    p.integer = value;
    return Add(p);
}

bool CommandParameterList::AddUniString(const char* name, const std::u16string& text, int index)
{
    // The host's 8-bit texts are UTF-8.
    return AddString(name, ToUtf8(text), index);
}

int32_t CommandParameterList::Call(uint32_t code)
{
    if (error_)
        return error_;
    error_ = CallCommand(CompanionId(), code, kCommandVersion, list_, nullptr, true);
    return error_;
}

// Repeats the command with a larger buffer for as long as the companion answers that the result
// does not fit. The command may therefore run several times and has to be one that can be
// repeated.
int32_t CommandParameterList::CallWithResult(uint32_t code)
{
    if (error_)
        return error_;
    for (;;) {
        if (!buffer_ && Reserve(0, kResultBufferSize) != 0)
            return error_;
        // A call that writes nothing then reads as empty text, not as the remains of an earlier
        // one.
        buffer_[0] = 0;
        error_ = CallCommand(CompanionId(), code, kCommandVersion, list_, buffer_, true);
        if (error_ != kResultDoesNotFit)
            return error_;
        error_ = 0;
        // A wanted size of 0 forces growth. Reserve hands back the code passed in when it
        // succeeds, so a different value means that memory or the size limit ended the loop.
        if (Reserve(kResultDoesNotFit, 0) != kResultDoesNotFit)
            return error_;
        error_ = 0;
    }
}

// A failed call and a reply that cannot be parsed end alike: data is set to its defaults and the
// error is returned.
int32_t CommandParameterList::ReadResult(KorvelUserData& data)
{
    if (!error_)
        error_ = data.ReadFromMemory(buffer_ ? buffer_ : "");
    if (error_)
        data.MakeDefault();
    return error_;
}

// Serializes into the buffer and returns the length, or 0 with the error set. A failed attempt is
// taken as lack of room and tried again at double the size, until Reserve refuses.
size_t CommandParameterList::SetData(const KorvelUserData& data)
{
    if (error_)
        return 0;
    for (;;) {
        if (buffer_ && size_ > 1) {
            // One byte is held back for the closing zero. Serialize takes the room in length and
            // returns the used length in it.
            int length = static_cast<int>(std::min<size_t>(size_ - 1, 0x7fffffff));
            if (data.Serialize(buffer_, length) == 0 && length >= 0) {
                buffer_[length] = 0;
                return static_cast<size_t>(length);
            }
        }
        if (Reserve(0, size_ ? size_ * 2 : kResultBufferSize) != 0)
            return 0;
    }
}

// Makes the buffer at least wanted bytes long by doubling, and loses its contents when it grows.
// From no buffer, a wish for 5000 goes 2048, 4096, 8192. If the present size is enough it returns
// 0 and leaves error_ alone.
int32_t CommandParameterList::Reserve(int32_t codeOnSuccess, size_t wanted)
{
    if (wanted > 0 && wanted <= size_)
        return 0;
    size_t size = size_ ? size_ : 1024;
    do
        size *= 2;
    while (size < wanted);
    // Checked before anything is freed, so the old buffer survives a refusal.
    if (size > kMaxResultBufferSize) {
        error_ = APIERR_MEMFULL;
        return error_;
    }
    if (buffer_)
        MemFreePtr(buffer_);
    buffer_ = MemAllocPtr(size, true);
    // Size and pointer change together; after a failed allocation both say that there is no
    // buffer.
    size_ = buffer_ ? size : 0;
    error_ = buffer_ ? codeOnSuccess : APIERR_MEMFULL;
    return error_;
}

void CommandParameterList::GetResultText(std::string& out) const
{
    if (!buffer_ || !size_) {
        out.clear();
        return;
    }
    // The bounded length keeps the copy inside the buffer even if the reply has no closing zero.
    out.assign(buffer_, strnlen(buffer_, size_));
}

ModuleId CompanionId()
{
    ModuleId id;
    id.developer = kDeveloperId;
    id.local = kCompanionLocalId;
    return id;
}

namespace {

int32_t ReadInto(uint32_t code, CommandParameterList& list, KorvelUserData& data)
{
    // The return value can be dropped, as the list remembers it and ReadResult acts on it.
    list.CallWithResult(code);
    return list.ReadResult(data);
}

// "data" is empty for user data that holds nothing.
std::string DataText(CommandParameterList& list, const KorvelUserData& data)
{
    const size_t length = list.SetData(data);
    if (list.Error() || data.IsDefault())
        return std::string();
    return std::string(list.Buffer(), length);
}

} // namespace

int32_t AnnounceToCompanion(AddonBase& addon)
{
    CommandParameterList list(true);
    list.Init(0);
    list.AddString("server_url", addon.GetPluginServerUrl(), -1);
    list.AddString("addon_brand", addon.GetBrandGuid(), -1);
    list.AddString("addon_name", CUtils::WstringToStringUTF8(addon.GetAddonName()), -1);
    // Derived from the object's address, so it identifies the add-on within this run and can
    // differ in the next.
    list.AddInt("addon_id", static_cast<int32_t>(reinterpret_cast<uintptr_t>(&addon) % 0x7fffffff), -1);
    return list.Call(FourCC("KVC0"));
}

int32_t ReadElementUserData(const unsigned char (&guid)[16], KorvelUserData& data)
{
    CommandParameterList list(true);
    list.Init(0);
    list.AddUniString("operation", u"get", -1);
    list.AddBytes("guid", guid, 16, -1);
    return ReadInto(FourCC("KVC1"), list, data);
}

int32_t WriteElementUserData(const unsigned char (&guid)[16], const KorvelUserData& data)
{
    CommandParameterList list(true);
    // If the serializing fails, the list already holds the error, Init and the adds are skipped
    // and Call returns it without reaching the companion. Stored data is thus not replaced by an
    // empty text.
    const std::string text = DataText(list, data);
    list.Init(0);
    list.AddUniString("operation", u"set", -1);
    list.AddBytes("guid", guid, 16, -1);
    list.AddString("data", text, -1);
    return list.Call(FourCC("KVC1"));
}

int32_t ReadAttributeUserData(int32_t type, int32_t index, KorvelUserData& data)
{
    CommandParameterList list(true);
    list.Init(0);
    list.AddUniString("operation", u"get", -1);
    list.AddInt("type", type, -1);
    list.AddInt("index", index, -1);
    return ReadInto(FourCC("KVC2"), list, data);
}

int32_t WriteAttributeUserData(int32_t type, int32_t index, const KorvelUserData& data)
{
    CommandParameterList list(true);
    const std::string text = DataText(list, data);
    list.Init(0);
    list.AddUniString("operation", u"set", -1);
    list.AddInt("type", type, -1);
    list.AddInt("index", index, -1);
    list.AddString("data", text, -1);
    return list.Call(FourCC("KVC2"));
}

int32_t ReadModuleUserData(const std::u16string& name, KorvelUserData& data)
{
    CommandParameterList list(true);
    list.Init(0);
    list.AddUniString("operation", u"get", -1);
    // An unnamed module is requested by leaving the parameter out, not by sending it empty.
    if (!name.empty())
        list.AddUniString("modul", name, -1);
    return ReadInto(FourCC("KVC4"), list, data);
}

int32_t WriteModuleUserData(const std::u16string& name, const KorvelUserData& data)
{
    CommandParameterList list(true);
    const std::string text = DataText(list, data);
    list.Init(0);
    list.AddUniString("operation", u"set", -1);
    if (!name.empty())
        list.AddUniString("modul", name, -1);
    list.AddString("data", text, -1);
    return list.Call(FourCC("KVC4"));
}

// Returns the reply as raw text. On an error text keeps its old value, whereas ReadModuleUserData
// resets its data.
int32_t ReadModuleData(std::string& text, const std::u16string& name)
{
    CommandParameterList list(true);
    list.Init(0);
    list.AddUniString("operation", u"get", -1);
    if (!name.empty())
        list.AddUniString("modul", name, -1);
    const int32_t rc = list.CallWithResult(FourCC("KVC4"));
    if (rc == 0)
        list.GetResultText(text);
    return rc;
}

int32_t WriteModuleData(const std::string& text, const std::u16string& name)
{
    CommandParameterList list(true);
    list.Init(0);
    list.AddUniString("operation", u"set", -1);
    if (!name.empty())
        list.AddUniString("modul", name, -1);
    list.AddString("data", text, -1);
    return list.Call(FourCC("KVC4"));
}

// True when the parameter list could be made and the companion answered with 0.
bool PingCompanion()
{
    CommandParameterList list(false);
    list.Init(0);
    return list.Call(FourCC("KVC5")) == 0;
}

int32_t RunCompanionAnchorage()
{
    ParamList* params = nullptr;
    int32_t rc = ParamListCreate(&params);
    if (rc)
        return rc;
    CommandParam p;
    p.kind = Param_Text;
    p.name = "operation";
    p.text = "interactive";
    rc = ParamListAdd(params, p);
    if (!rc)
        rc = CallCommand(CompanionId(), FourCC("KVC7"), kCommandVersion, params, nullptr, true);
    // The list is handled directly here, without the class that would free it, so it is released
    // whether or not the adding and the call succeeded.
    ParamListFree(params);
    return rc;
}

void CheckCompanionAvailable()
{
    // Tells the user and returns; the caller gets no result and carries on.
    if (!PingCompanion())
        kvos::ui::MessageBox(nullptr, "Error", "Ostrel.APX not available", 0);
}

} // namespace vanteo
