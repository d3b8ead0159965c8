// The export families as a small native foreign host calls them: through
// their C names only, with the exceptions the reporting exports rethrow.
#include "Addon/ProgressWindow.h"
#include "Addon/UndoableOperation.h"
#include "Elements/TDoorInfo.h"
#include "Elements/TObjectInfo.h"
#include "Elements/TSlabInfo.h"
#include "Elements/TWallInfo.h"
#include "Elements/TZoneInfo.h"
#include "FlatC/AddonCS.h"
#include "FlatC/AutomationString.h"
#include "FlatC/Completable.h"
#include "FlatC/FlatRecords.h"
#include "FlatC/HandlersCS.h"
#include "FlatC/SettingsProgressCS.h"
#include "Foundation/KVException.h"
#include "UserData/ProjectSettings.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern "C" {
// These declarations are written by hand, with handles as plain void pointers. C names carry no
// parameter types, so a signature that differs from the library still links and goes wrong only
// when called. Keep them in step with the exports.
void RegisterExceptionHandler(void (*)(const char*, int, const char16_t*));
void* Config_Create();
void Config_Delete(void*);
void Config_Initialize(const char16_t*);
KVBSTR Config_GetSetting(void*, int);
KVBSTR Config_GetProperty(void*, const char16_t*);
bool Config_SetProperty(void*, const char16_t*, const char16_t*);
bool Config_GetBoolProperty(void*, const char*, bool);
int64_t StringVector_GetSize(void*);
KVBSTR StringVector_Get(void*, int);
void StringVector_Append(void*, const char16_t*);
KVBSTR UndoableOperation_GetName(void*);
void UndoableOperation_PeformAndDelete(void*);
int64_t LocalizationManager_GetLanguagesCount();
bool LocalizationManager_GetLanguage(FlatC::LanguageRecord*, int);
void LocalizationManager_GetLang(FlatC::LanguageRecord*, const char16_t*);
// After the version come eleven pointers told apart by position alone. The tests pass the alert
// callback as the eighth and the undo callback as the eleventh.
void* AddonBase_Create(bool, bool, int, KVVersion, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*,
                       void*);
void AddonBase_Delete(void*);
void AddonBase_InitAddon(void*, void*, const char*, const char*, const char*, bool);
void AddonBase_ShowAlert(void*, const char16_t*, const char16_t*);
void* KorvelUserData_Create();
void KorvelUserData_Delete(void*);
int KorvelUserData_Serialize(void*, char*, int);
int KorvelUserData_ReadFromMemory(void*, const char*);
KVBSTR KorvelUserData_GetData(void*, const char*);
void KorvelUserData_SetData(void*, const char*, const char16_t*);
bool KorvelUserData_HasData(void*, const char*);
bool KorvelUserData_IsDefault(void*);
KVBSTR KorvelUserData_ToJson(void*);
void* KorvelUserData_GetProperties(void*);
void KorvelXMLProperties_Delete(void*);
KVBSTR KorvelXMLProperties_GetUniquePropertyValue(void*, const char*);
bool KorvelXMLProperties_SetUniquePropertyValue(void*, const char*, const char16_t*);
void* KorvelXMLProperties_GetFirstUniqueProperty(void*);
void KorvelUserData_GetElementSynchronization(void*, ElementSynchronisationInfo*, const char*);
KVBSTR TiXmlElement_Name(void*);
KVBSTR TiXmlElement_Attribute(void*, const char16_t*);
KVBSTR TiXmlElement_TextValue(void*);
void* TiXmlElement_FirstChildElement(void*);
void* TiXmlElement_NextSibling(void*);
void* IFCUserData_Create();
void IFCUserData_Delete(void*);
void* IFCUserData_GetPropertySetByName(void*, const char16_t*);
void IFCUserDataPropertySet_Delete(void*);
void* IFCUserDataPropertySet_GetPropertyByName(void*, const char16_t*);
void IFCUserDataProperty_Delete(void*);
void* IFCUserDataProperty_GetValueType(void*, int);
int IFCUserDataValueType_GetComplexComponentsCount(void*);
void IFCUserDataValueType_Delete(void*);
void WallInfo_GetAttributes(void*, TWallAttributes*);
void WallInfo_SetAttributes(void*, const TWallAttributes*);
void SlabInfo_GetPlacement(void*, void**);
void TElementPlacement_AddRelation(void*, const TElementRelation*);
void ZoneInfo_SetPlacement(void*, const TZonePlacement*);
void ZoneInfo_GetPlacement(void*, TZonePlacement*);
void DoorInfo_GetPlacement(void*, TDoorPlacement*);
void WindowInfo_GetPlacement(void*, TDoorPlacement*);
int ObjectParameters_AddStringValue(void*, const char16_t*);
KVBSTR ObjectParameters_GetStringValue(void*, int);
void ObjectParameters_AddParameter(void*, const TObjectParameter*);
void ObjectParameters_GetParameter(void*, int, TObjectParameter*);
KVBSTR ObjectParameters_GetName(void*, int);
double ObjectParameters_GetRealValue(void*, int);
int ObjectParameters_AddRealValue(void*, double);
int64_t ObjectParameters_GetParametersCount(void*);
void* TElementInfo_GetGeometry(void*);
int Geometry_GetShapesCount(void*);
void* InitProjectSettings(void*, void*, void*);
}

namespace {

// Copies the text and frees it, so a text may be passed here only once. Null becomes the marker
// <null>, which keeps a missing text apart from an empty one in comparisons. The length comes from
// the string itself and not from a search for zero.
std::u16string Take(KVBSTR text)
{
    if (!text)
        return u"<null>";
    std::u16string out(text, SysStringLen(text));
    SysFreeString(text);
    return out;
}

// The handler is a plain function pointer without user data, so what it sees has to be kept in
// statics. A test sets count to zero before registering and registers null when done, since the
// registration outlives the test.
struct Reports
{
    static inline int count = 0;
    static inline std::string message;
    static void Handler(const char* m, int, const char16_t*)
    {
        ++count;
        message = m;
    }
};

// The families read and write the process's configuration and texts: each
// test starts from a fresh product root.
class FlatCFamilies : public kvtest::RootedTest
{};

// Writes only the sections the flags ask for, as text, so a test can compare a whole section or
// search in it.
std::string RecordJson(TElementInfo& record, int32_t flags)
{
    Json::Value out;
    record.ToJson(flags, out);
    return out.toStyledString();
}

} // namespace

TEST_F(FlatCFamilies, SettingOutOfRangeIsReportedOnceThenReachesTheCaller)
{
    kvtest::TempDir dir;
    const std::string file = dir.path() + "/config.ini";
    kvtest::WriteFile(file, "[Vanteos]\r\nflag=on\r\n");
    const std::u16string path(file.begin(), file.end());
    // Initializing takes a path and no handle: it sets the configuration for the process, and the
    // handle created afterwards reads from it.
    Config_Initialize(path.c_str());
    void* config = Config_Create();
    ASSERT_NE(nullptr, config);
    // The default passed is false, so true can only come from the file, where "on" counts as true.
    EXPECT_TRUE(Config_GetBoolProperty(config, "flag", false));
    EXPECT_TRUE(Config_SetProperty(config, u"name", u"\u010dern\u00fd"));
    EXPECT_EQ(u"\u010dern\u00fd", Take(Config_GetProperty(config, u"name")));
    // A missing property gives an empty text and not null.
    EXPECT_EQ(u"", Take(Config_GetProperty(config, u"missing")));

    Reports::count = 0;
    RegisterExceptionHandler(&Reports::Handler);
    // 8 is refused like 9 and -1, while 6 is answered further down.
    for (int setting : {8, -1, 9}) {
        // The exception passes through the C function, so no text exists to free in that case. The
        // free matters only if the call returns by mistake.
        try {
            SysFreeString(Config_GetSetting(config, setting));
            ADD_FAILURE() << "returned for " << setting;
        } catch (const KVException& e) {
            EXPECT_STREQ("Setting property out of range", e.what());
            EXPECT_EQ(0, e.GetErrorCode());
        }
    }
    // Three refused calls give three reports. If the error were reported again on its way out to
    // the caller, the count would be higher.
    EXPECT_EQ(3, Reports::count);
    EXPECT_EQ("Setting property out of range", Reports::message);
    RegisterExceptionHandler(nullptr);
    EXPECT_NE(u"", Take(Config_GetSetting(config, 6)));
    Config_Delete(config);
    Config_Delete(nullptr);
}

TEST_F(FlatCFamilies, StringVectorsKeepTextOutsideAsciiAndRefuseIndexesOutside)
{
    std::vector<std::string> ids;
    // The handle is the address of an ordinary vector of UTF-8 strings, so the test can look at
    // the stored bytes directly.
    StringVector_Append(&ids, u"st\u011bna \U0001F9F1");
    StringVector_Append(&ids, u"");
    EXPECT_EQ(2, StringVector_GetSize(&ids));
    EXPECT_EQ(u"st\u011bna \U0001F9F1", Take(StringVector_Get(&ids, 0)));
    // The texts arrive as UTF-16 and are stored as UTF-8: U+011B takes two bytes, and the
    // surrogate pair of U+1F9F1 becomes one sequence of four bytes.
    EXPECT_EQ("st\xc4\x9bna \xf0\x9f\xa7\xb1", ids[0]);
    // Index 1 is inside the list but holds the empty text, which also comes back as null. A caller
    // cannot tell it from an index outside without asking for the size.
    for (int index : {1, 2, -1, 1 << 30})
        EXPECT_EQ(nullptr, StringVector_Get(&ids, index)) << index;
}

TEST_F(FlatCFamilies, LanguageRecordsAreFilledOnlyForIndexesInTheList)
{
    const int64_t count = LocalizationManager_GetLanguagesCount();
    FlatC::LanguageRecord record;
    // Filled with a pattern so that a single written byte shows up in the comparison with the
    // untouched copy.
    std::memset(&record, 0x5a, sizeof record);
    const FlatC::LanguageRecord untouched = record;
    EXPECT_FALSE(LocalizationManager_GetLanguage(&record, -1));
    EXPECT_FALSE(LocalizationManager_GetLanguage(&record, int(count)));
    EXPECT_EQ(0, std::memcmp(&record, &untouched, sizeof record));
    // A null language still fills the record. The pattern from before has no zero in it, so a
    // terminator found below was written by this call.
    LocalizationManager_GetLang(&record, nullptr);
    // Every text ends inside its field.
    EXPECT_NE(nullptr, std::char_traits<char16_t>::find(record.shortCode, 3, u'\0'));
    EXPECT_NE(nullptr, std::char_traits<char16_t>::find(record.fullCode, 6, u'\0'));
    EXPECT_NE(nullptr, std::char_traits<char16_t>::find(record.displayName, 64, u'\0'));
    EXPECT_NE(nullptr, std::char_traits<char16_t>::find(record.osxId, 32, u'\0'));
    // The list may be empty, so the first entry is only asked for when there is one.
    if (count > 0) {
        EXPECT_TRUE(LocalizationManager_GetLanguage(&record, 0));
        EXPECT_NE(u'\0', record.fullCode[0]);
    }
}

namespace {

// The counters are static so that they can still be read after the operation is gone. They
// separate running from freeing, which the undo tests check on their own.
struct CountedOperation : UndoableOperation
{
    static inline int runs = 0;
    static inline int destroyed = 0;
    void Execute() override { ++runs; }
    std::wstring GetName() override { return L"Move \u00e9"; }
    ~CountedOperation() override { ++destroyed; }
};

// Plays the foreign host's undo callback. Returning false declines, and the caller must then run
// the operation itself. Returning true promises that the handle is performed and deleted exactly
// once, now or later.
struct Undo
{
    static inline int mode = 0; // 0 declines, 1 performs now, 2 performs from another thread
    static inline std::u16string name;
    static bool Callback(void* operation)
    {
        // The name has to be read first, because performing also deletes the handle.
        name = Take(UndoableOperation_GetName(operation));
        if (mode == 1) {
            UndoableOperation_PeformAndDelete(operation);
        } else if (mode == 2) {
            // The callback returns true about 20 ms before the operation runs. Since the operation
            // is a local of the test, the caller has to wait for it to finish, or the thread would
            // use an object that is gone.
            std::thread([operation] {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                UndoableOperation_PeformAndDelete(operation);
            }).detach();
        }
        return mode != 0;
    }
};

// Throws on each call, which lets a test follow the message and the code 42 from a callback back
// through an export.
bool Alert(const char16_t*, const char16_t*) { ThrowException(u"alert failed", 42); }

} // namespace

TEST_F(FlatCFamilies, UndoableOperationsRunOnceWhoeverRunsThem)
{
    CountedOperation::runs = CountedOperation::destroyed = 0;
    // Called directly, the function owns the operation: it runs once and is freed once.
    UndoableOperation_PeformAndDelete(new CountedOperation());
    EXPECT_EQ(1, CountedOperation::runs);
    EXPECT_EQ(1, CountedOperation::destroyed);

    void* addon =
        AddonBase_Create(false, false, 3600, KVVersion(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         reinterpret_cast<void*>(&Alert), nullptr, nullptr, reinterpret_cast<void*>(&Undo::Callback));
    ASSERT_NE(nullptr, addon);
    AddonBase_InitAddon(addon, nullptr, "archicad", nullptr, nullptr, false);
    // A void pointer must first go back to the type it was made from, here AddonCS. Only the
    // second cast may move to the base, because that step can adjust the address; casting straight
    // to the base would skip the adjustment.
    auto& core = *static_cast<AddonBase*>(static_cast<FlatC::AddonCS*>(addon));
    for (int mode : {0, 1, 2}) {
        CountedOperation::runs = CountedOperation::destroyed = 0;
        Undo::mode = mode;
        {
            // The inner block keeps the operation alive through both checks. Its own destructor at
            // the closing brace then adds to the counter, which the next round resets.
            CountedOperation operation;
            core.ExecuteUndoableOperation(&operation);
            EXPECT_EQ(1, CountedOperation::runs) << mode;
            // The owner frees it: the foreign side deleted only its stand-in.
            EXPECT_EQ(0, CountedOperation::destroyed) << mode;
        }
        EXPECT_EQ(u"Move \u00e9", Undo::name);
    }

    // A callback that throws inside a reporting export: one report, then the code.
    Reports::count = 0;
    RegisterExceptionHandler(&Reports::Handler);
    // The exception has to come out with its original code and text, although it started in the
    // callback and crossed the C function on the way.
    try {
        AddonBase_ShowAlert(addon, u"Caption", u"Message");
        ADD_FAILURE() << "returned";
    } catch (const KVException& e) {
        EXPECT_EQ(42, e.GetErrorCode());
        EXPECT_STREQ("alert failed", e.what());
    }
    EXPECT_EQ(1, Reports::count);
    RegisterExceptionHandler(nullptr);
    AddonBase_Delete(addon);
}

namespace {

// Stands in for the host's storage of project settings. Both callbacks receive an id and answer by
// completing that id, not through a return value.
struct Settings
{
    static inline int loads = 0;
    static inline std::vector<std::u16string> saves;
    static inline const char16_t* answer = u"{\"a\":\"1\",\"b\":\"x\"}";
    static void Load(int id)
    {
        ++loads;
        // Completes from another thread but joins it before returning, so the answer may arrive
        // while the load callback is still running. The code that waits for it has to cope with an
        // answer that comes this early.
        std::thread([id] { CompleteCallback_String(id, 0, answer); }).join();
    }
    static void Save(const char16_t* json, int id)
    {
        saves.push_back(json);
        CompleteCallback_Int(id, 0);
    }
};

} // namespace

TEST_F(FlatCFamilies, ProjectSettingsLoadOncePerHandleAndSaveOnceAfterAChange)
{
    InitProjectSettings(reinterpret_cast<void*>(&Settings::Load), reinterpret_cast<void*>(&Settings::Save), nullptr);
    Settings::loads = 0;
    Settings::saves.clear();
    {
        ProjectSettings settings;
        EXPECT_EQ(L"1", settings->GetProperty("a"));
        EXPECT_EQ(L"x", settings->GetProperty("b"));
        // Two reads cost one load: the first fetches the settings and the second is answered from
        // memory.
        EXPECT_EQ(1, Settings::loads);
        // Invalidating drops what was loaded, so the next read has to ask the host again and the
        // count goes to 2.
        settings->InvalidateProperties();
        EXPECT_EQ(L"1", settings->GetProperty("a"));
        EXPECT_EQ(2, Settings::loads);
        // Starts with nonzero values so that the check below proves the failed call clears the
        // point as well as returning false.
        Point3DKV offset{1, 2, 3};
        EXPECT_FALSE(settings->GetProjectOffset(offset));
        EXPECT_EQ(0.0, offset.x + offset.y + offset.z);
    }
    EXPECT_TRUE(Settings::saves.empty()) << "a load marks nothing modified";
    {
        // Setting a property calls no save by itself in this check; the single save is counted
        // after the handle has gone out of scope. Had nothing changed, none would follow, as the
        // block before shows.
        ProjectSettings settings;
        EXPECT_TRUE(settings->SetProperty("c", L"\u00fc"));
    }
    ASSERT_EQ(1u, Settings::saves.size());
    // The saved text contains the loaded properties along with the new one, and the character
    // outside ASCII is written as an escape.
    EXPECT_EQ(u"{\"a\":\"1\",\"b\":\"x\",\"c\":\"\\u00fc\"}", Settings::saves[0]);

    // A load that fails, or is no object, leaves the store empty and loaded.
    for (const char16_t* bad : {u"[1]", u"not json"}) {
        Settings::answer = bad;
        // Each round takes a new handle, since a handle that has already loaded would not ask for
        // the changed answer.
        ProjectSettings settings;
        EXPECT_EQ(L"", settings->GetProperty("a"));
        EXPECT_EQ(L"", settings->GetProperty("b"));
    }
    // The answer and the callbacks belong to the process, so they are put back for whichever test
    // runs next.
    Settings::answer = u"{\"a\":\"1\",\"b\":\"x\"}";
    InitProjectSettings(nullptr, nullptr, nullptr);
}

namespace {

// The record is copied at the time of the call, together with its caption as a string of its own,
// because the state behind the pointer changes with later calls.
struct Progress
{
    static inline std::vector<std::pair<int, FlatC::ProgressStateRecord>> calls;
    static inline std::vector<std::u16string> captions;
    static int Callback(FlatC::ProgressStateRecord* state, int command)
    {
        calls.push_back({command, *state});
        captions.push_back(state->caption);
        return 0;
    }
};

} // namespace

TEST_F(FlatCFamilies, TheProgressWindowOverCallbacksPassesItsStateAndSkipsUnseenChanges)
{
    Progress::calls.clear();
    FlatC::CProgressWindowCS window(nullptr, nullptr, &Progress::Callback);
    EXPECT_EQ(0, window.Show(L"Export \u00e9", 2));
    ASSERT_EQ(1u, Progress::calls.size());
    // Show arrives as command 10 and a change of value as command 12, each with the full state.
    EXPECT_EQ(10, Progress::calls[0].first);
    EXPECT_EQ(u"Export \u00e9", Progress::captions[0]);
    EXPECT_EQ(2, Progress::calls[0].second.phaseCount);
    EXPECT_TRUE(window.SetProgressValue(25, 200, 0));
    ASSERT_EQ(2u, Progress::calls.size());
    EXPECT_EQ(12, Progress::calls[1].first);
    EXPECT_EQ(25.0, Progress::calls[1].second.value);
    EXPECT_EQ(200.0, Progress::calls[1].second.maximum);
    EXPECT_EQ(0.0, Progress::calls[1].second.minimum);
    EXPECT_FALSE(window.IsUpdatePending());
    // 12.5 % to 12.52 %: the shown tenth stays, nothing is called.
    EXPECT_TRUE(window.SetProgressValue(25.04, 200, 0));
    EXPECT_EQ(2u, Progress::calls.size());

    FlatC::CProgressWindowCS other(nullptr, nullptr, &Progress::Callback);
    // A window takes commands only for itself; one that names another window throws.
    EXPECT_THROW(window.HandleProgressWindowCommand(other, ProgressWindowHandler::ECommandShow), KVError);
}

TEST_F(FlatCFamilies, UserDataKeepsSectionNamesAndAnswersNullOrEmptyTextsForMissingValues)
{
    void* data = KorvelUserData_Create();
    // A fresh object has nothing to write, so its JSON is the word null and not an empty object.
    EXPECT_EQ(u"null", Take(KorvelUserData_ToJson(data)));
    // A new section reads as null and stays empty.
    EXPECT_EQ(nullptr, KorvelUserData_GetData(data, "S"));
    EXPECT_FALSE(KorvelUserData_HasData(data, "S"));
    EXPECT_TRUE(KorvelUserData_IsDefault(data));
    EXPECT_EQ(nullptr, KorvelUserData_GetData(data, ""));
    EXPECT_EQ(nullptr, KorvelUserData_GetData(data, nullptr));

    // The section keeps its name, so its data stays found under it.
    KorvelUserData_SetData(data, "S", u"<T a=\"1\"><C>\u00e9</C></T>");
    EXPECT_TRUE(KorvelUserData_HasData(data, "S"));
    // Only the content of the given element comes back: the outer T and its attribute are gone,
    // and the inner markup is returned as text.
    EXPECT_EQ(u"<C>\u00e9</C>", Take(KorvelUserData_GetData(data, "S")));
    // Two elements side by side are no single root, and the next text is not well formed. Both
    // leave the section without data, so the content set earlier does not survive a bad one.
    KorvelUserData_SetData(data, "S", u"<X/><Y/>");
    EXPECT_EQ(u"<null>", Take(KorvelUserData_GetData(data, "S")));
    KorvelUserData_SetData(data, "S", u"<broken");
    EXPECT_EQ(u"<null>", Take(KorvelUserData_GetData(data, "S")));

    // A null buffer only asks for the length. A capacity of 0 also returns the length and writes
    // nothing, and a capacity equal to the length is enough for the whole text.
    const int length = KorvelUserData_Serialize(data, nullptr, 0);
    ASSERT_GT(length, 0);
    // One byte longer than the text. The mark in it must survive, because no terminator is written
    // and the caller has to go by the returned length.
    std::string buffer(size_t(length) + 1, '#');
    EXPECT_EQ(length, KorvelUserData_Serialize(data, buffer.data(), 0));
    EXPECT_EQ(std::string(size_t(length) + 1, '#'), buffer);
    EXPECT_EQ(length, KorvelUserData_Serialize(data, buffer.data(), length));
    EXPECT_EQ('#', buffer.back()) << "no terminating zero";
    EXPECT_EQ("<KorvelUserData", buffer.substr(0, 15));

    void* properties = KorvelUserData_GetProperties(data);
    // Null means the property does not exist, while one set to an empty text gives an empty text
    // back.
    EXPECT_EQ(nullptr, KorvelXMLProperties_GetUniquePropertyValue(properties, "absent"));
    EXPECT_TRUE(KorvelXMLProperties_SetUniquePropertyValue(properties, "empty", u""));
    EXPECT_EQ(u"", Take(KorvelXMLProperties_GetUniquePropertyValue(properties, "empty")));
    EXPECT_TRUE(KorvelXMLProperties_SetUniquePropertyValue(properties, "w", u"\u0161"));
    void* first = KorvelXMLProperties_GetFirstUniqueProperty(properties);
    ASSERT_NE(nullptr, first);
    // Elements come in the order in which the properties were added, so "empty" is first and "w"
    // is its sibling.
    EXPECT_EQ(u"empty", Take(TiXmlElement_Name(first)));
    EXPECT_EQ(u"\u0161", Take(TiXmlElement_TextValue(TiXmlElement_NextSibling(first))));
    // A property needs a name, so an empty one is refused with false.
    EXPECT_FALSE(KorvelXMLProperties_SetUniquePropertyValue(properties, "", u"x"));
    // The properties handle is released separately, and the user data stays usable afterwards.
    KorvelXMLProperties_Delete(properties);

    ElementSynchronisationInfo sync;
    KorvelUserData_GetElementSynchronization(data, &sync, "target-1");
    // Nothing was stored for this target, and the answer is then enabled.
    EXPECT_TRUE(sync.enabled);
    KorvelUserData_Delete(data);
    KorvelUserData_Delete(nullptr);
}

TEST_F(FlatCFamilies, XmlElementsWalkOnlyElementsAndMissingAttributesAreEmpty)
{
    void* data = KorvelUserData_Create();
    ASSERT_EQ(0, KorvelUserData_ReadFromMemory(
                     data, "<KorvelUserData version=\"1.0\"><CustomProperties><Walk><A k=\"v\">t</A><!-- c -->text"
                           "<B/></Walk></CustomProperties></KorvelUserData>"));
    KVBSTR printed = KorvelUserData_GetData(data, "Walk");
    // The text is printed from the parsed tree, which is why <B/> comes back as <B />. Comment and
    // plain text are kept here, although the walk over elements below passes over them.
    EXPECT_EQ(u"<A k=\"v\">t</A><!-- c -->text<B />", Take(printed));
    void* properties = KorvelUserData_GetProperties(data);
    KorvelXMLProperties_Delete(properties);
    // Walk the section through the XML element exports.
    auto& document = static_cast<KorvelUserData*>(data)->GetDocument();
    // These elements belong to the document, so they are not released one by one and stay valid
    // only until the user data is deleted.
    TiXmlElement* walk = document.RootElement()->FirstChildElement("CustomProperties")->FirstChildElement("Walk");
    std::vector<std::u16string> names;
    for (void* e = TiXmlElement_FirstChildElement(walk); e; e = TiXmlElement_NextSibling(e))
        names.push_back(Take(TiXmlElement_Name(e)));
    EXPECT_EQ((std::vector<std::u16string>{u"A", u"B"}), names);
    void* a = TiXmlElement_FirstChildElement(walk);
    EXPECT_EQ(u"v", Take(TiXmlElement_Attribute(a, u"k")));
    KVBSTR missing = TiXmlElement_Attribute(a, u"none");
    // A missing attribute gives an allocated empty text and not null, unlike a missing property.
    // It has to be freed like any other.
    ASSERT_NE(nullptr, missing);
    EXPECT_EQ(u"", Take(missing));
    // The sibling after A is B, as the comment and the text between them are skipped. B has no
    // content, so its text is empty.
    EXPECT_EQ(u"", Take(TiXmlElement_TextValue(TiXmlElement_NextSibling(a))));
    KorvelUserData_Delete(data);
}

TEST_F(FlatCFamilies, IfcViewsReleaseWithoutChangingTheirDocument)
{
    void* ifc = IFCUserData_Create();
    // Asking by name on fresh data still gives usable handles for the set and the property.
    void* set = IFCUserData_GetPropertySetByName(ifc, u"Pset_Test");
    void* property = IFCUserDataPropertySet_GetPropertyByName(set, u"Width");
    ASSERT_NE(nullptr, property);
    void* type = IFCUserDataProperty_GetValueType(property, 0);
    auto* root = static_cast<IFCUserData*>(ifc)->GetRoot();
    TiXmlPrinter before;
    // Printed after the lookups, so anything they added is part of both prints and only the
    // releases are measured.
    root->Accept(&before);
    EXPECT_EQ(1, IFCUserDataValueType_GetComplexComponentsCount(type));
    // Handles are released from the innermost outwards, before the data they look into.
    IFCUserDataValueType_Delete(type);
    IFCUserDataProperty_Delete(property);
    IFCUserDataPropertySet_Delete(set);
    TiXmlPrinter after;
    root->Accept(&after);
    EXPECT_EQ(std::string(before.CStr()), std::string(after.CStr()));
    IFCUserData_Delete(ifc);
}

TEST_F(FlatCFamilies, RecordSectionsCopyWholeAndListsGrowThroughTheirHandles)
{
    TWallInfo wall(TStringId("w1"));
    wall.attributes.wall_type = TWallAttributes::kTrapezoid;
    wall.attributes.contour_pen = "7";
    // Taken before the round trip: reading the attributes out and setting them back must not
    // change a character of the section.
    const std::string json = RecordJson(wall, TElementInfo::kAttributes);
    TWallAttributes plain;
    WallInfo_GetAttributes(&wall, &plain);
    EXPECT_EQ(TWallAttributes::kTrapezoid, plain.wall_type);
    WallInfo_SetAttributes(&wall, &plain);
    EXPECT_EQ(json, RecordJson(wall, TElementInfo::kAttributes));
    // This is the address of the record's own geometry and not a copy, so it must not be freed and
    // lives only as long as the record.
    EXPECT_EQ(&wall.geometry, TElementInfo_GetGeometry(&wall));

    TSlabInfo slab(TStringId("s1"));
    void* placement = nullptr;
    // Hands back a pointer to the slab's own placement, so the relation added through it shows up
    // in the slab without a set call. The wall attributes above were copied instead.
    SlabInfo_GetPlacement(&slab, &placement);
    TElementRelation relation;
    relation.type = TElementRelation::kEnd;
    relation.id = "w1";
    TElementPlacement_AddRelation(placement, &relation);
    EXPECT_NE(std::string::npos, RecordJson(slab, TElementInfo::kPlacement).find("\"relations\""));
    ASSERT_EQ(1u, slab.placement.relations.size());

    TZoneInfo zone(TStringId("z1"));
    zone.placement.wall_parts.emplace_back();
    TZonePlacement given;
    given.pos_x = 1;
    given.ref_y = 4;
    given.beam_parts.emplace_back();
    // Only the plain values are taken over. The zone keeps its one wall part although the given
    // placement has none, and the given beam part is not added. Reading the placement, in
    // contrast, copies the lists as well.
    ZoneInfo_SetPlacement(&zone, &given);
    EXPECT_EQ(1.0, zone.placement.pos_x);
    EXPECT_EQ(4.0, zone.placement.ref_y);
    EXPECT_EQ(1u, zone.placement.wall_parts.size());
    EXPECT_TRUE(zone.placement.beam_parts.empty());
    TZonePlacement copy;
    ZoneInfo_GetPlacement(&zone, &copy);
    EXPECT_EQ(1u, copy.wall_parts.size());

    TDoorInfo door(TStringId("d"));
    TWindowInfo window(TStringId("w"));
    // Doors and windows share one placement type, so both getters must return the same values for
    // the same input.
    door.placement.location = window.placement.location = 2.5;
    door.placement.fix_point = window.placement.fix_point = TDoorPlacement::kEnd;
    TDoorPlacement a, b;
    DoorInfo_GetPlacement(&door, &a);
    WindowInfo_GetPlacement(&window, &b);
    EXPECT_EQ(2.5, a.location);
    EXPECT_EQ(a.location, b.location);
    EXPECT_EQ(a.fix_point, b.fix_point);
}

TEST_F(FlatCFamilies, ObjectParametersCheckTheirIndexes)
{
    TObjectInfo object(TStringId("o"));
    void* parameters = object.attributes.parameters;
    // A null text is stored as an empty one and still gets an index. An index outside also reads
    // as an empty text, so the two look alike to the caller.
    const int empty = ObjectParameters_AddStringValue(parameters, nullptr);
    EXPECT_EQ(u"", Take(ObjectParameters_GetStringValue(parameters, empty)));
    EXPECT_EQ(u"", Take(ObjectParameters_GetStringValue(parameters, 99)));
    // Real numbers are counted apart from texts: this one gets index 0 although a text was added
    // before it.
    EXPECT_EQ(0, ObjectParameters_AddRealValue(parameters, 2.5));
    TObjectParameter parameter;
    // The name is given in UTF-8 and read back in UTF-16: the byte pairs c5 a1, c3 ad and c5 99
    // become U+0161, U+00ED and U+0159.
    parameter.name.Set("\xc5\xa1\xc3\xad\xc5\x99ka");
    parameter.type = TObjectParameter::kNumber;
    ObjectParameters_AddParameter(parameters, &parameter);
    EXPECT_EQ(1, ObjectParameters_GetParametersCount(parameters));
    EXPECT_EQ(u"\u0161\u00ed\u0159ka", Take(ObjectParameters_GetName(parameters, 0)));
    EXPECT_EQ(2.5, ObjectParameters_GetRealValue(parameters, 0));

    TObjectParameter out;
    // A marker value that must still be there after each call with an index outside, which shows
    // that the record was not touched.
    out.type = 77;
    for (int index : {-1, 1, 1 << 30}) {
        ObjectParameters_GetParameter(parameters, index, &out);
        EXPECT_EQ(77, out.type) << index;
        EXPECT_EQ(nullptr, ObjectParameters_GetName(parameters, index)) << index;
        EXPECT_EQ(0.0, ObjectParameters_GetRealValue(parameters, index == 1 ? 5 : index)) << index;
    }
    ObjectParameters_GetParameter(parameters, 0, &out);
    EXPECT_EQ(TObjectParameter::kNumber, out.type);
    parameter.name.Clear();
    ObjectParameters_AddParameter(parameters, &parameter);
    // An existing parameter without a name answers null, the same as an index outside, while an
    // empty text value answers an empty text.
    EXPECT_EQ(nullptr, ObjectParameters_GetName(parameters, 1)) << "an empty name gives null";
    // No storage: nothing, like an index outside.
    EXPECT_EQ(nullptr, ObjectParameters_GetStringValue(nullptr, 0));
    EXPECT_EQ(nullptr, ObjectParameters_GetName(nullptr, 0));
    EXPECT_EQ(0.0, ObjectParameters_GetRealValue(nullptr, 0));
}

TEST_F(FlatCFamilies, ElementHandlerTypesWithoutABlockHaveNoFeaturesAndTheDoorAloneMakesNoHandler)
{
    // Starts with all sixteen slots null and adds one at a time, so each check shows what that
    // slot contributes. Slots 6 and 15 alone ask for no handler, but slot 12 does.
    void* callbacks[16] = {};
    // The plus turns the lambda into a function pointer; without it the cast to a void pointer
    // would not compile.
    callbacks[6] = reinterpret_cast<void*>(+[](void*) {});
    EXPECT_FALSE(FlatC::ElementHandlerCS::Wanted(callbacks));
    callbacks[15] = callbacks[6];
    EXPECT_FALSE(FlatC::ElementHandlerCS::Wanted(callbacks)) << "nor does the request hook";
    callbacks[12] = callbacks[6];
    EXPECT_TRUE(FlatC::ElementHandlerCS::Wanted(callbacks));
    FlatC::ElementHandlerCS handler(callbacks);
    EXPECT_EQ(0, handler.GetFeatures(kElementMesh));
    EXPECT_EQ(0, handler.GetFeatures(kElementWall)) << "a block never filled";
}

TEST_F(FlatCFamilies, LanguageTextsAreCutBeforeACharacterThatDoesNotFit)
{
    // The field holds three units with the terminator, so two remain for text. A character outside
    // the basic plane takes both: alone it fits as 2 + 1 = 3, but after an "a" it would need 1 + 2
    // + 1 = 4 and is dropped whole rather than cut in half.
    struct Case
    {
        std::wstring text;
        std::u16string stored;
    } cases[] = {{L"cs", u"cs"},
                 {L"abc", u"ab"},
                 {L"a\U0001F600", u"a"}, // the pair would leave no room for the terminator
                 {L"\U0001F600", u"\U0001F600"},
                 {L"", u""}};
    for (const Case& c : cases) {
        // One unit longer than the size passed on, so the last one serves as a guard against
        // writing too far.
        char16_t field[4];
        std::fill(std::begin(field), std::end(field), u'#');
        FlatC::PutWideText(field, 3, c.text);
        EXPECT_EQ(c.stored, std::u16string(field)) << c.stored.size();
        EXPECT_EQ(u'#', field[3]) << "nothing past the field";
    }
}

namespace {

struct StatusCallbacks
{
    static bool Selection(KVBSTR* slot, bool)
    {
        // The slot may already hold a text. It is freed before the new one takes its place, or it
        // would leak; freeing null is allowed.
        SysFreeString(*slot);
        *slot = SysAllocStringLen(u"[1]", 3);
        return true;
    }
    // The code 409 is not used as the HTTP status: the route below answers 500 for this exception.
    static void SetSelection(KVBSTR*) { ThrowException(u"selection refused", 409); }
    static uint32_t Supported() { return 1; }
};

} // namespace

TEST_F(FlatCFamilies, HandlersOverCallbacksMakeOnlyTheRoutesTheirCallbacksServe)
{
    if (!kvtest::HaveProgram("curl"))
        GTEST_SKIP() << "curl is needed";
    void* addon = AddonBase_Create(false, false, 3600, KVVersion(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // Callbacks are put into their slots before the add-on and the server are initialized, because
    // the slots decide which routes exist.
    auto& cs = *static_cast<FlatC::AddonCS*>(addon);
    // Selection without pens; attributes without their read callbacks.
    cs.statusCallbacks[0] = reinterpret_cast<void*>(&StatusCallbacks::Selection);
    cs.statusCallbacks[1] = reinterpret_cast<void*>(&StatusCallbacks::SetSelection);
    cs.attributeCallbacks[3] = reinterpret_cast<void*>(&StatusCallbacks::Supported);
    AddonBase_InitAddon(addon, nullptr, "archicad", nullptr, nullptr, false);
    cs.InitServer(kvtest::FreePort(), 50, nullptr, 0, nullptr, 0);
    // Without an open port the requests below would have nowhere to go, and front() on an empty
    // list is undefined.
    ASSERT_FALSE(cs.GetPorts().empty());
    const std::string token = cs.GenerateCEFAccessToken();
    // Returns the body, a line feed and the status code, so one comparison covers both: "[1]\n200"
    // is the body [1] with status 200. Extra arguments go before the address, and --data-binary
    // makes curl send a POST, which reaches the setter on the same path.
    auto get = [&](const std::string& path, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{
            "curl", "-s", "--max-time", "20", "-H", "X-Korvel-Access-Token: " + token, "-w", "\n%{http_code}"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back("http://127.0.0.1:" + std::to_string(cs.GetPorts().front()) + "/" + path);
        return kvtest::Run(args).out;
    };
    EXPECT_EQ("[1]\n200", get("selection"));
    EXPECT_EQ("\n404", get("pens")) << "no route for pens";
    // The set-selection callback's exception becomes the route's error answer.
    EXPECT_EQ("\n500", get("selection", {"--data-binary", "[2]"}));
    // The attribute handler exists, but its missing list callback answers -5.
    EXPECT_EQ("{\"error\":-5}\n500", get("attribute/pen"));
    // Deletes the add-on after the last request, since the lambda reads its ports for each call.
    AddonBase_Delete(addon);
}
