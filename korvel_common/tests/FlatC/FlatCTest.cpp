// The flat C interface as a foreign host sees it: python3 drives the exports
// through ctypes and answers curl, and this program is the small native host
// that sees the exceptions the exports rethrow.
#include "FlatC/Completable.h"
#include "FlatC/FlatCommon.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

extern "C" void FlatC_SetHttpLimitMicro(int64_t limit);

namespace {

std::string LoadedLibraries(const std::string& part, const char* separator)
{
    std::ifstream maps("/proc/self/maps");
    std::string line, list;
    while (std::getline(maps, line)) {
        const size_t slash = line.find('/');
        if (slash == std::string::npos)
            continue;
        const std::string file = line.substr(slash);
        const std::string base = file.substr(file.rfind('/') + 1);
        if (base.find(part) != std::string::npos && list.find(file) == std::string::npos)
            list += (list.empty() ? "" : separator) + file;
    }
    return list;
}

kvtest::ProcessResult RunScript(const std::string& name, const std::vector<std::string>& extra)
{
    const std::string library = LoadedLibraries("libKorvel_Common.so", "");
    std::string preload = LoadedLibraries("libasan", ":");
    const std::string ubsan = LoadedLibraries("libubsan", ":");
    if (!ubsan.empty())
        preload += (preload.empty() ? "" : ":") + ubsan;
    std::string here = __FILE__;
    const std::string script = here.substr(0, here.rfind('/')) + "/" + name;
    kvtest::ScopedEnv pre("LD_PRELOAD", preload.empty() ? std::nullopt : std::optional<std::string>(preload));
    kvtest::ScopedEnv asan("ASAN_OPTIONS", std::string("detect_leaks=0:abort_on_error=0:verify_asan_link_order=0"));
    std::vector<std::string> args{"python3", script, library};
    args.insert(args.end(), extra.begin(), extra.end());
    return kvtest::Run(args);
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
{
};

TEST_F(FlatCRooted, PythonAddonAnswersElementStatusAttributeDataAndSettingsRoutesByCallbacks)
{
    if (!kvtest::HaveProgram("python3") || !kvtest::HaveProgram("curl"))
        GTEST_SKIP() << "python3 and curl are needed";
    const auto r = RunScript("routes_host.py", {std::to_string(kvtest::FreePort()), root_.path()});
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
    const std::string library = LoadedLibraries("libKorvel_Common.so", "");
    const auto r = kvtest::Run({"nm", "-D", "--defined-only", library});
    ASSERT_EQ(0, r.exitCode) << r.err;
    for (const char* name :
         {"RegisterExceptionHandler", "ThrowException", "ExceptionTest", "SysAllocStringLen", "SysFreeString",
          "CompleteCallback_Int", "CompleteCallback_String", "CompleteCallback_Strings", "CompleteHTTPRequest",
          "CompleteHTTPRequestDelayed", "ProgressHTTPRequest", "OutputStream_Write", "OutputStream_Flush",
          "OutputStream_Close", "HTTPServer_Create", "HTTPServer_Delete", "HTTPServer_StartServer",
          "HTTPServer_StopServer", "HTTPServer_IsRunning", "HTTPServer_GetPort", "HTTPServer_GetServerName",
          "HTTPServer_SetServerName", "HTTPServer_RegisterRequestHandler", "HTTPServer_UnregisterRequestHandler",
          "HTTPRequest_GetBody", "HTTPRequest_GetMethod", "HTTPRequest_GetURI", "HTTPRequest_IsShortRequest",
          "AddonBase_Create", "AddonBase_Delete", "AddonBase_InitAddon", "AddonBase_InitServer",
          "AddonBase_RegisterStatusHandler", "AddonBase_RegisterAttributeHandler",
          "AddonBase_RegisterElementHandler", "AddonBase_RegisterCustomDataHandler", "AddonBase_ExecuteAddonCommand",
          "AddonBase_ExecuteAddonCustomCommand", "AddonBase_ExecutePlugin", "AddonBase_GetUID",
          "AddonBase_PreprocessDirectory", "AddonBase_ProjectOpened", "AddonBase_ProjectClosed",
          "AddonBase_ProjectSettingsChanged", "AddonBase_SelectionChanged", "AddonBase_ShowAlert",
          "AddonBase_ShowApproval", "AddonBase_ShowWarning", "AddonBase_ShowCefWindow", "AddonBase_CloseCefWindow",
          "AddonBase_TestNetworkConnectivity"})
        EXPECT_NE(std::string::npos, r.out.find(std::string(" T ") + name + "\n")) << name;
}
