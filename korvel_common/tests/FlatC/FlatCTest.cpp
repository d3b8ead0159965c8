// The flat C interface as a foreign host sees it: python3 drives the exports
// through ctypes and answers curl, and this program is the small native host
// that sees the exceptions the exports rethrow.
#include "FlatC/Completable.h"
#include "FlatC/FlatCommon.h"
#include "support/PythonOnLibrary.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

extern "C" void FlatC_SetHttpLimitMicro(int64_t limit);

namespace {

kvtest::ProcessResult RunScript(const std::string& name, const std::vector<std::string>& extra)
{
    return kvtest::RunPythonOnLibrary(std::string(KORVEL_SOURCE_DIR) + "/korvel_common/tests/FlatC/" + name, extra);
}

struct Reports
{
    static inline int count = 0;
    static inline std::string message;
    static inline int zero = -1;
    static inline std::u16string description;
    static void Handler(const char* m, int z, const char16_t* d)
    {
        ++count;
        message = m;
        zero = z;
        description = d;
    }
    static void Reset()
    {
        count = 0;
        message.clear();
        zero = -1;
        description.clear();
    }
};

} // namespace

TEST(FlatC, PythonServesRoutesByCallbacksWithDelayedAndProgressAnswers)
{
    const auto r = RunScript("foreign_host.py", {std::to_string(kvtest::FreePort())});
    EXPECT_EQ(0, r.exitCode) << r.out << r.err;
    EXPECT_EQ("OK\n", r.out) << r.err;
}

TEST(FlatC, ExceptionTestReportsOnceThenRethrows)
{
    Reports::Reset();
    RegisterExceptionHandler(&Reports::Handler);
    try {
        ExceptionTest();
        FAIL() << "returned";
    } catch (const KVException& e) {
        EXPECT_STREQ("Test KVException", e.what());
    }
    EXPECT_EQ(1, Reports::count);
    EXPECT_EQ("Test KVException", Reports::message);
    EXPECT_EQ(0, Reports::zero);
    EXPECT_EQ(u"Exception: ", Reports::description.substr(0, 11));

    RegisterExceptionHandler(nullptr);
    Reports::Reset();
    EXPECT_THROW(ExceptionTest(), KVException);
    EXPECT_EQ(0, Reports::count);
}

TEST(FlatC, ThrowExceptionInACallbackReachesTheNativeCallerThroughTheReport)
{
    try {
        ThrowException(u"nicht gefunden \u00e9", 404);
        FAIL() << "returned";
    } catch (const KVException& e) {
        EXPECT_EQ(404, e.GetErrorCode());
        EXPECT_STREQ("nicht gefunden \xc3\xa9", e.what());
    }
    // A callback throwing inside a reporting export: reported once, then the
    // caller sees the code.
    Reports::Reset();
    RegisterExceptionHandler(&Reports::Handler);
    try {
        FlatC::Reported([] { ThrowException(u"from callback", 77); });
        FAIL() << "returned";
    } catch (const KVException& e) {
        EXPECT_EQ(77, e.GetErrorCode());
    }
    EXPECT_EQ(1, Reports::count);
    EXPECT_EQ("from callback", Reports::message);
    RegisterExceptionHandler(nullptr);
}

TEST(FlatC, CompletionsOfUnknownIdsAreIgnoredAndTextsArrive)
{
    for (int id : {0, -1, 1 << 30}) {
        EXPECT_NO_THROW(CompleteCallback_Int(id, 1));
        EXPECT_NO_THROW(CompleteCallback_String(id, 1, u"x"));
        EXPECT_NO_THROW(CompleteCallback_Strings(id, 1, u"x", u"y"));
        EXPECT_NO_THROW(CompleteHTTPRequest(id, 200, nullptr, 0, nullptr, nullptr));
        EXPECT_EQ(nullptr, CompleteHTTPRequestDelayed(id, 200, nullptr));
        EXPECT_NO_THROW(ProgressHTTPRequest(id, 1, 2, nullptr));
    }
    // Completed from another thread while this one (not the library's main
    // thread in a worker) waits; a second completion is ignored.
    std::wstring first, second;
    int code = 0;
    std::thread waiter([&] {
        auto* pending = FlatC::Make<FlatC::StringsCallback>();
        const int id = pending->GetId();
        std::thread completer([id] {
            CompleteCallback_Strings(id, 0, u"user \u00fc", u"secret");
            CompleteCallback_Strings(id, 5, u"again", u"again");
        });
        EXPECT_TRUE(pending->Wait(0, &code, &first, &second));
        completer.join();
        CompleteCallback_Int(id, 9);
    });
    waiter.join();
    EXPECT_EQ(0, code);
    EXPECT_EQ(L"user \u00fc", first);
    EXPECT_EQ(L"secret", second);
}

TEST(FlatC, MainThreadWaitEndsSoonAfterACompletionFromAnotherThread)
{
    // The test program's main thread loaded the library: it pumps while waiting.
    auto* pending = FlatC::Make<FlatC::IntCallback>();
    const int id = pending->GetId();
    std::thread completer([id] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        CompleteCallback_Int(id, 3);
    });
    int code = 0;
    EXPECT_TRUE(pending->Wait(0, &code));
    completer.join();
    EXPECT_EQ(3, code);

    // Cancelling every pending callback gives -3.
    auto* cancelled = FlatC::Make<FlatC::IntCallback>();
    std::thread canceller([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        FlatC::CompletableBase::CancelAll(nullptr);
    });
    EXPECT_TRUE(cancelled->Wait(0, &code));
    canceller.join();
    EXPECT_EQ(-3, code);
}

TEST(FlatC, CancellingOneOwnersCallbacksLeavesTheProcessWideOnesPending)
{
    // What deleting one of two add-ons does: its own callbacks end with -3,
    // callbacks of no add-on wait for their completion.
    int owner = 0, other = 0;
    auto* own = FlatC::Make<FlatC::IntCallback>();
    own->SetOwner(&owner);
    auto* foreign = FlatC::Make<FlatC::IntCallback>();
    foreign->SetOwner(&other);
    auto* processWide = FlatC::Make<FlatC::IntCallback>();
    FlatC::CompletableBase::CancelAll(&owner);
    CompleteCallback_Int(own->GetId(), 1);
    CompleteCallback_Int(foreign->GetId(), 2);
    CompleteCallback_Int(processWide->GetId(), 3);
    int code = 0;
    EXPECT_TRUE(own->Wait(0, &code));
    EXPECT_EQ(-3, code);
    EXPECT_TRUE(foreign->Wait(0, &code));
    EXPECT_EQ(2, code);
    EXPECT_TRUE(processWide->Wait(0, &code));
    EXPECT_EQ(3, code);
}

TEST(FlatC, JsonOutIsCompactWithALineFeedAndNullIsAnEmptyObject)
{
    struct Case
    {
        Json::Value value;
        std::u16string text;
    } cases[] = {{Json::Value(), u"{}\n"}, {Json::Value(Json::objectValue), u"{}\n"}, {Json::Value(1), u"1\n"}};
    Json::Value object;
    object["a"] = "\u00e4";
    for (auto& c : cases) {
        KVBSTR b = FlatC::JsonToBstr(c.value);
        EXPECT_EQ(c.text, std::u16string(b, SysStringLen(b)));
        SysFreeString(b);
    }
    KVBSTR b = FlatC::JsonToBstr(object);
    EXPECT_EQ(u"{\"a\":\"\\u00e4\"}\n", std::u16string(b, SysStringLen(b)));
    SysFreeString(b);
}

TEST(FlatC, PythonMakesAnAddonOverCallbacks)
{
    const auto r = RunScript("addon_host.py", {std::to_string(kvtest::FreePort())});
    EXPECT_EQ(0, r.exitCode) << r.out << r.err;
    EXPECT_EQ("OK\n", r.out) << r.err;
}

class FlatCRooted : public kvtest::RootedTest
{};

TEST_F(FlatCRooted, PythonAddonAnswersElementStatusAttributeDataAndSettingsRoutesByCallbacks)
{
    if (!kvtest::HaveProgram("python3") || !kvtest::HaveProgram("curl"))
        GTEST_SKIP() << "python3 and curl are needed";
    const auto r = RunScript("routes_host.py", {std::to_string(kvtest::FreePort()), root_.path()});
    EXPECT_EQ(0, r.exitCode) << r.out << r.err;
    EXPECT_EQ("OK\n", r.out) << r.err;
}

TEST_F(FlatCRooted, AHostWithoutBrandOrHooksGetsTheCoreRoutesAndOneUpdater)
{
    if (!kvtest::HaveProgram("python3") || !kvtest::HaveProgram("curl"))
        GTEST_SKIP() << "python3 and curl are needed";
    const auto r = RunScript("plain_host.py", {std::to_string(kvtest::FreePort()), root_.path()});
    EXPECT_EQ(0, r.exitCode) << r.out << r.err;
    EXPECT_EQ("OK\n", r.out) << r.err;
}

TEST(FlatC, RecordsDeclaredWithCtypesHaveTheLayoutTheLibraryFills)
{
    const auto r = RunScript("records_host.py", {});
    EXPECT_EQ(0, r.exitCode) << r.out << r.err;
    EXPECT_EQ("OK\n", r.out) << r.err;
}

TEST(FlatC, TheForeignSidesAllocationHooksSeeEveryObjectFreed)
{
    const auto r = RunScript("hooks_host.py", {std::to_string(kvtest::FreePort())});
    EXPECT_EQ(0, r.exitCode) << r.out << r.err;
    EXPECT_EQ("OK\n", r.out) << r.err;
}

TEST(FlatC, TheLibraryExportsTheFlatFunctionsByName)
{
    const std::string library = kvtest::LoadedLibraries("libKorvel_Common.so", "");
    const auto r = kvtest::Run({"nm", "-D", "--defined-only", library});
    ASSERT_EQ(0, r.exitCode) << r.err;
    // Every export of the flat interface, by family.
    for (const char* name : {"AddonBase_CloseCefWindow",
                             "AddonBase_Create",
                             "AddonBase_DecorateIfcExport",
                             "AddonBase_Delete",
                             "AddonBase_ExecuteAddonCommand",
                             "AddonBase_ExecuteAddonCustomCommand",
                             "AddonBase_ExecutePlugin",
                             "AddonBase_GetUID",
                             "AddonBase_InitAddon",
                             "AddonBase_InitServer",
                             "AddonBase_PreprocessDirectory",
                             "AddonBase_ProjectClosed",
                             "AddonBase_ProjectOpened",
                             "AddonBase_ProjectSettingsChanged",
                             "AddonBase_RegisterAttributeHandler",
                             "AddonBase_RegisterCustomDataHandler",
                             "AddonBase_RegisterElementHandler",
                             "AddonBase_RegisterStatusHandler",
                             "AddonBase_SelectionChanged",
                             "AddonBase_ShowAlert",
                             "AddonBase_ShowApproval",
                             "AddonBase_ShowCefWindow",
                             "AddonBase_ShowWarning",
                             "AddonBase_TestNetworkConnectivity",
                             "BeamInfo_AddAttributesSegment",
                             "BeamInfo_AddQuantitiesSegment",
                             "BeamInfo_GetAttributes",
                             "BeamInfo_GetPlacement",
                             "BeamInfo_GetQuantities",
                             "BeamInfo_SetAttributes",
                             "BeamInfo_SetPlacement",
                             "BeamInfo_SetQuantities",
                             "CMaterialXMLParser_Delete",
                             "ColumnInfo_AddAttributeSegment",
                             "ColumnInfo_AddQuantitySegment",
                             "ColumnInfo_GetAttributes",
                             "ColumnInfo_GetPlacement",
                             "ColumnInfo_GetQuantities",
                             "ColumnInfo_SetAttributes",
                             "ColumnInfo_SetPlacement",
                             "ColumnInfo_SetQuantities",
                             "CompleteCallback_Int",
                             "CompleteCallback_String",
                             "CompleteCallback_Strings",
                             "CompleteHTTPRequest",
                             "CompleteHTTPRequestDelayed",
                             "Config_Create",
                             "Config_Delete",
                             "Config_GetBoolProperty",
                             "Config_GetProperty",
                             "Config_GetSetting",
                             "Config_Initialize",
                             "Config_SetProperty",
                             "DoorInfo_GetAttributes",
                             "DoorInfo_GetPlacement",
                             "DoorInfo_GetQuantities",
                             "DoorInfo_SetAttributes",
                             "DoorInfo_SetPlacement",
                             "DoorInfo_SetQuantities",
                             "ElementHandler_DefaultRequestHandle",
                             "ExceptionTest",
                             "HTTPRequest_GetBody",
                             "HTTPRequest_GetMethod",
                             "HTTPRequest_GetURI",
                             "HTTPRequest_IsShortRequest",
                             "HTTPServer_Create",
                             "HTTPServer_Delete",
                             "HTTPServer_GetPort",
                             "HTTPServer_GetServerName",
                             "HTTPServer_IsRunning",
                             "HTTPServer_RegisterRequestHandler",
                             "HTTPServer_SetServerName",
                             "HTTPServer_StartServer",
                             "HTTPServer_StopServer",
                             "HTTPServer_UnregisterRequestHandler",
                             "IFCUserDataPropertySet_Delete",
                             "IFCUserDataPropertySet_GetDisplayName",
                             "IFCUserDataPropertySet_GetName",
                             "IFCUserDataPropertySet_GetPropertiesCount",
                             "IFCUserDataPropertySet_GetProperty",
                             "IFCUserDataPropertySet_GetPropertyByName",
                             "IFCUserDataPropertySet_HasProperty",
                             "IFCUserDataPropertySet_IsApplicableOnEntity",
                             "IFCUserDataPropertySet_ToJSON",
                             "IFCUserDataProperty_Delete",
                             "IFCUserDataProperty_GetDescription",
                             "IFCUserDataProperty_GetDisplayName",
                             "IFCUserDataProperty_GetName",
                             "IFCUserDataProperty_GetTypeEnum",
                             "IFCUserDataProperty_GetValue",
                             "IFCUserDataProperty_GetValueAsDisplayString",
                             "IFCUserDataProperty_GetValueAsString",
                             "IFCUserDataProperty_GetValueType",
                             "IFCUserDataProperty_GetValuesCount",
                             "IFCUserDataProperty_IsCustom",
                             "IFCUserDataProperty_SetPropertyType",
                             "IFCUserDataProperty_ToJSON",
                             "IFCUserDataValueType_Delete",
                             "IFCUserDataValueType_GetBaseType",
                             "IFCUserDataValueType_GetComplexComponentsCount",
                             "IFCUserDataValueType_GetDefinition",
                             "IFCUserDataValueType_GetDisplayName",
                             "IFCUserDataValueType_GetIfcType",
                             "IFCUserDataValueType_GetPrimitiveTypeEnum",
                             "IFCUserDataValueType_GetUnit",
                             "IFCUserDataValueType_GetUnitName",
                             "IFCUserDataValueType_HasBaseType",
                             "IFCUserDataValueType_IsDerived",
                             "IFCUserDataValueType_SetType",
                             "IFCUserDataValueType_ToJSON",
                             "IFCUserDataValue_Delete",
                             "IFCUserDataValue_GetAsBool",
                             "IFCUserDataValue_GetAsDisplayString",
                             "IFCUserDataValue_GetAsInt",
                             "IFCUserDataValue_GetAsLogical",
                             "IFCUserDataValue_GetAsReal",
                             "IFCUserDataValue_GetAsString",
                             "IFCUserDataValue_GetDataType",
                             "IFCUserDataValue_GetDefinition",
                             "IFCUserDataValue_GetSubValue",
                             "IFCUserDataValue_IsReferenced",
                             "IFCUserDataValue_SetBoolValue",
                             "IFCUserDataValue_SetDoubleValue",
                             "IFCUserDataValue_SetIntValue",
                             "IFCUserDataValue_SetLogicalValue",
                             "IFCUserDataValue_SetValue",
                             "IFCUserDataValue_ToJSON",
                             "IFCUserData_Create",
                             "IFCUserData_Delete",
                             "IFCUserData_GetPropertySet",
                             "IFCUserData_GetPropertySetByName",
                             "IFCUserData_GetPropertySetsCount",
                             "IFCUserData_HasProperty",
                             "IFCUserData_ToJSON",
                             "InitProjectSettings",
                             "KorvelUserData_ClearData",
                             "KorvelUserData_Create",
                             "KorvelUserData_Delete",
                             "KorvelUserData_FromJson",
                             "KorvelUserData_GetData",
                             "KorvelUserData_GetElementSynchronization",
                             "KorvelUserData_GetIfcProperties",
                             "KorvelUserData_GetLastParseErrorMsg",
                             "KorvelUserData_GetProperties",
                             "KorvelUserData_GetPropertySets",
                             "KorvelUserData_HasData",
                             "KorvelUserData_HasElementSynchronization",
                             "KorvelUserData_IsDefault",
                             "KorvelUserData_MakeDefault",
                             "KorvelUserData_ReadFromMemory",
                             "KorvelUserData_Serialize",
                             "KorvelUserData_SetData",
                             "KorvelUserData_ToJson",
                             "KorvelXMLProperties_Clear",
                             "KorvelXMLProperties_ClearUniqueProperty",
                             "KorvelXMLProperties_Delete",
                             "KorvelXMLProperties_GetFirstUniqueProperty",
                             "KorvelXMLProperties_GetUniquePropertyValue",
                             "KorvelXMLProperties_GetUniquePropertyValueOrDefault",
                             "KorvelXMLProperties_HasUniquePropertyValue",
                             "KorvelXMLProperties_IsEmpty",
                             "KorvelXMLProperties_SetUniquePropertyCDataValue",
                             "KorvelXMLProperties_SetUniquePropertyValue",
                             "KorvelXMLPropertySets_Delete",
                             "KorvelXMLPropertySets_GetFirstSet",
                             "KorvelXMLPropertySets_GetSet",
                             "KorvelXMLPropertySets_NextSet",
                             "LampInfo_GetAttributes",
                             "LampInfo_GetPlacement",
                             "LampInfo_GetQuantities",
                             "LampInfo_SetAttributes",
                             "LampInfo_SetPlacement",
                             "LampInfo_SetQuantities",
                             "LocalizationManager_Get",
                             "LocalizationManager_GetCode",
                             "LocalizationManager_GetLang",
                             "LocalizationManager_GetLangFromOSX",
                             "LocalizationManager_GetLangFromWindows",
                             "LocalizationManager_GetLanguage",
                             "LocalizationManager_GetLanguagesCount",
                             "LocalizationManager_ReloadLocalizations",
                             "ObjectInfo_GetAttributes",
                             "ObjectInfo_GetPlacement",
                             "ObjectInfo_GetQuantities",
                             "ObjectInfo_SetAttributes",
                             "ObjectInfo_SetPlacement",
                             "ObjectInfo_SetQuantities",
                             "ObjectParameters_AddParameter",
                             "ObjectParameters_AddRealValue",
                             "ObjectParameters_AddStringValue",
                             "ObjectParameters_GetName",
                             "ObjectParameters_GetParameter",
                             "ObjectParameters_GetParametersCount",
                             "ObjectParameters_GetRealValue",
                             "ObjectParameters_GetStringValue",
                             "OpeningInfo_GetAttributes",
                             "OpeningInfo_GetPlacement",
                             "OpeningInfo_GetQuantities",
                             "OpeningInfo_SetAttributes",
                             "OpeningInfo_SetPlacement",
                             "OpeningInfo_SetQuantities",
                             "OutputStream_Close",
                             "OutputStream_Flush",
                             "OutputStream_Write",
                             "Poly3D_Delete",
                             "ProgressHTTPRequest",
                             "RegisterExceptionHandler",
                             "RoofInfo_GetAttributes",
                             "RoofInfo_GetPlacement",
                             "RoofInfo_GetQuantities",
                             "RoofInfo_SetAttributes",
                             "RoofInfo_SetPlacement",
                             "RoofInfo_SetQuantities",
                             "ShellInfo_GetAttributes",
                             "ShellInfo_GetPlacement",
                             "ShellInfo_GetQuantities",
                             "ShellInfo_SetAttributes",
                             "ShellInfo_SetPlacement",
                             "ShellInfo_SetQuantities",
                             "SkylightInfo_GetAttributes",
                             "SkylightInfo_GetQuantities",
                             "SkylightInfo_SetAttributes",
                             "SkylightInfo_SetQuantities",
                             "SlabInfo_GetAttributes",
                             "SlabInfo_GetPlacement",
                             "SlabInfo_GetQuantities",
                             "SlabInfo_SetAttributes",
                             "SlabInfo_SetPlacement",
                             "SlabInfo_SetQuantities",
                             "StringVector_Append",
                             "StringVector_Get",
                             "StringVector_GetSize",
                             "SysAllocStringLen",
                             "SysFreeString",
                             "TCompositeQuantities_AddLayer",
                             "TElementInfo_GetGeometry",
                             "TElementInfo_GetHeader",
                             "TElementInfo_GetIFC",
                             "TElementInfo_GetUserData",
                             "TElementInfo_SetHeader",
                             "TElementPlacement_AddRelation",
                             "ThrowException",
                             "TiXmlElement_Attribute",
                             "TiXmlElement_FirstChildElement",
                             "TiXmlElement_Name",
                             "TiXmlElement_NextSibling",
                             "TiXmlElement_TextValue",
                             "UndoableOperation_GetName",
                             "UndoableOperation_PeformAndDelete",
                             "WallInfo_GetAttributes",
                             "WallInfo_GetPlacement",
                             "WallInfo_GetQuantities",
                             "WallInfo_SetAttributes",
                             "WallInfo_SetPlacement",
                             "WallInfo_SetQuantities",
                             "WindowInfo_GetAttributes",
                             "WindowInfo_GetPlacement",
                             "WindowInfo_GetQuantities",
                             "WindowInfo_SetAttributes",
                             "WindowInfo_SetPlacement",
                             "WindowInfo_SetQuantities",
                             "ZoneInfo_GetAttributes",
                             "ZoneInfo_GetPlacement",
                             "ZoneInfo_GetQuantities",
                             "ZoneInfo_SetAttributes",
                             "ZoneInfo_SetPlacement",
                             "ZoneInfo_SetQuantities",
                             "ZonePlacement_AddRelatedBeamPart",
                             "ZonePlacement_AddRelatedElement",
                             "ZonePlacement_AddRelatedWallPart"})
        EXPECT_NE(std::string::npos, r.out.find(std::string(" T ") + name + "\n")) << name;
}
