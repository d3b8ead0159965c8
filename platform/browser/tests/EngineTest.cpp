#include "BrowserTestSupport.h"

#include "browser/CefTask.h"
#include "browser/CefValues.h"

#include "Foundation/Config.h"
#include "Network/CookiesManager.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <random>
#include <thread>

namespace {

bool HasThreadNamed(const std::string& name)
{
    bool found = false;
    DIR* dir = opendir("/proc/self/task");
    while (dirent* e = readdir(dir))
        if (e->d_name[0] != '.' &&
            kvtest::TrimNewlines(kvtest::ReadFile(std::string("/proc/self/task/") + e->d_name + "/comm")) == name)
            found = true;
    closedir(dir);
    return found;
}

} // namespace

TEST(BrowserEngine, PostsNothingBeforeInitialize)
{
    EXPECT_FALSE(CefPostTask(TID_UI, CefCreateClosureTask([] {})));
    EXPECT_FALSE(CefCurrentlyOn(TID_UI));
    EXPECT_FALSE(CefTaskRunner::GetForThread(TID_IO));
}

TEST(BrowserEngine, OwnThreadsRunTheirTasksAndEndWithTheirLastReference)
{
    std::promise<std::string> ran;
    {
        CefRefPtr<CefThread> thread = CefThread::CreateThread("Icons");
        thread->GetTaskRunner()->PostTask(CefCreateClosureTask([&] { ran.set_value(cefstand::CurrentThreadName()); }));
        EXPECT_EQ(ran.get_future().get(), "Icons");
        EXPECT_TRUE(HasThreadNamed("Icons"));
    }
    // The join returns once the thread has let go of its stack; the kernel
    // may list the ending task for a moment after that.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (HasThreadNamed("Icons") && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(HasThreadNamed("Icons"));
}

class EngineRun : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        // Each test waits for its own pages' events, not those of a test before it.
        cefstand::ClearPageEvents();
    }
};

TEST_F(EngineRun, DelayedTasksFollowTheManualClockAndTheNamedThreadsRun)
{
    Config_Default::Initialize(std::wstring());
    cefstand::UseManualClock(true);
    cefstand::ScriptedListener listener;
    listener.SetDefaultText("GetStartUrl", "data:text/html,<title>x</title>");
    listener.SetDefaultText("GetCachePath", CookiesManager::GetCookiesPath());
    kvtest::BrowserRun run(listener);
    ASSERT_TRUE(cefstand::WaitForPageEvent(kvtest::Event("end", "data:text/html,<title>x"), 10000));
    std::vector<std::string> where;
    std::mutex m;
    std::atomic<int> fired{0};
    for (CefThreadId id : {TID_UI, TID_IO, TID_FILE, TID_RENDERER})
        CefPostDelayedTask(id, CefCreateClosureTask([&] {
                               std::lock_guard<std::mutex> lock(m);
                               where.push_back(cefstand::CurrentThreadName());
                               ++fired;
                           }),
                           5000);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(fired, 0);
    cefstand::AdvanceClock(4999);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(fired, 0);
    // The load watchdogs come due too: pages have loaded, so they do nothing.
    cefstand::AdvanceClock(10000);
    for (int i = 0; i < 200 && fired < 4; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(fired, 4);
    std::sort(where.begin(), where.end());
    EXPECT_EQ(where, (std::vector<std::string>{"FILE", "IO", "RENDERER", "UI"}));
    ASSERT_TRUE(cefstand::RunOnUiAndWait([] {}));
    EXPECT_EQ(cefstand::OpenBrowsers().size(), 1u);
    Config config;
    EXPECT_FALSE(config().GetBoolProperty("software_renderer", false));
    listener.Control()->Close();
    ASSERT_TRUE(run.Wait());
    cefstand::UseManualClock(false);
    // After shutdown nothing runs on the engine's threads.
    EXPECT_FALSE(CefPostTask(TID_IO, CefCreateClosureTask([] {})));
}

namespace {

class EchoApp : public CefApp, public CefBrowserProcessHandler, public CefRenderProcessHandler
{
public:
    CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
    CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }
    void OnContextInitialized() override;
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, cef_process_id_t source,
                                  CefRefPtr<CefProcessMessage> message) override
    {
        // The render side answers with what it got, changed.
        renderThread = cefstand::CurrentThreadName();
        renderSource = source;
        CefRefPtr<CefProcessMessage> answer = CefProcessMessage::Create("js_callback");
        answer->GetArgumentList()->SetInt(0, message->GetArgumentList()->GetInt(0));
        answer->GetArgumentList()->SetString(1, message->GetArgumentList()->GetString(1).ToString() + "!");
        message->GetArgumentList()->SetString(1, "changed by the receiver");
        frame->SendProcessMessage(PID_BROWSER, answer);
        return true;
    }
    std::string renderThread;
    int renderSource = -1;
    IMPLEMENT_REFCOUNTING(EchoApp);
};

class EchoClient : public CefClient, public CefLoadHandler
{
public:
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int) override
    {
        sent = CefProcessMessage::Create("readFile");
        sent->GetArgumentList()->SetInt(0, 17);
        sent->GetArgumentList()->SetString(1, "čtení");
        frame->SendProcessMessage(PID_RENDERER, sent);
        sent->GetArgumentList()->SetInt(0, 99); // after sending: the copy went
    }
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>, cef_process_id_t source,
                                  CefRefPtr<CefProcessMessage> message) override
    {
        answerThread = cefstand::CurrentThreadName();
        answerSource = source;
        answer = message;
        browser->GetHost()->CloseBrowser(true);
        return true;
    }
    CefRefPtr<CefProcessMessage> sent, answer;
    std::string answerThread;
    int answerSource = -1;
    IMPLEMENT_REFCOUNTING(EchoClient);
};

CefRefPtr<EchoClient> echoClient;

void EchoApp::OnContextInitialized()
{
    CefWindowInfo info;
    info.width = info.height = 400;
    CefBrowserHost::CreateBrowser(info, echoClient, "data:text/html,echo", CefBrowserSettings(), nullptr, nullptr);
}

} // namespace

TEST_F(EngineRun, ProcessMessagesCrossAsCopiesOnTheOtherSidesThread)
{
    cefstand::SetProcessCommandLine({"korvel-browser"});
    echoClient = new EchoClient();
    CefRefPtr<EchoApp> app = new EchoApp();
    CefMainArgs args;
    ASSERT_EQ(CefExecuteProcess(args, app, nullptr), -1);
    ASSERT_TRUE(CefInitialize(args, CefSettings(), app, nullptr));
    std::thread stopper([] {
        cefstand::WaitForPageEvent([](const cefstand::PageEvent& e) { return e.kind == "closed"; }, 10000);
        CefQuitMessageLoop();
    });
    CefRunMessageLoop();
    stopper.join();
    CefShutdown();
    cefstand::SetProcessCommandLine({});
    EXPECT_EQ(app->renderThread, "RENDERER");
    EXPECT_EQ(app->renderSource, PID_BROWSER);
    EXPECT_EQ(echoClient->answerThread, "UI");
    EXPECT_EQ(echoClient->answerSource, PID_RENDERER);
    ASSERT_TRUE(echoClient->answer);
    EXPECT_EQ(echoClient->answer->GetName().ToString(), "js_callback");
    EXPECT_EQ(echoClient->answer->GetArgumentList()->GetInt(0), 17);
    EXPECT_EQ(echoClient->answer->GetArgumentList()->GetString(1).ToString(), "čtení!");
    EXPECT_EQ(echoClient->sent->GetArgumentList()->GetString(1).ToString(),
              "čtení"); // the receiver's change stayed there
    echoClient = nullptr;
}

TEST(MessageValues, AListPlaceSetAgainHoldsOnlyItsNewValue)
{
    // Every kind of value over every other in one place: the old one is gone
    // (its text, bytes and container too), the new one reads back alone.
    enum Kind
    {
        Null,
        Bool,
        Int,
        Double,
        Text,
        Bytes,
        Dictionary,
        List
    };
    const Kind kinds[] = {Null, Bool, Int, Double, Text, Bytes, Dictionary, List};
    auto inner = CefDictionaryValue::Create();
    auto innerList = CefListValue::Create();
    auto set = [&](CefRefPtr<CefListValue> list, Kind kind) {
        switch (kind) {
        case Null: list->SetNull(2); break;
        case Bool: list->SetBool(2, true); break;
        case Int: list->SetInt(2, -7); break;
        case Double: list->SetDouble(2, 2.5); break;
        case Text: list->SetString(2, CefString("a text longer than a short one")); break;
        case Bytes: list->SetBinary(2, std::string("\0bytes\xff", 7)); break;
        case Dictionary: list->SetDictionary(2, inner); break;
        case List: list->SetList(2, innerList); break;
        }
    };
    const cef_value_type_t types[] = {VTYPE_NULL,   VTYPE_BOOL,   VTYPE_INT,        VTYPE_DOUBLE,
                                      VTYPE_STRING, VTYPE_BINARY, VTYPE_DICTIONARY, VTYPE_LIST};
    for (Kind before : kinds) {
        for (Kind after : kinds) {
            SCOPED_TRACE(testing::Message() << before << " then " << after);
            auto list = CefListValue::Create();
            set(list, before);
            set(list, after);
            EXPECT_EQ(list->GetSize(), 3u);
            EXPECT_EQ(list->GetType(0), VTYPE_NULL);
            EXPECT_EQ(list->GetType(2), types[after]);
            EXPECT_EQ(list->GetBool(2), after == Bool);
            EXPECT_EQ(list->GetInt(2), after == Int ? -7 : 0);
            EXPECT_EQ(list->GetDouble(2), after == Double ? 2.5 : after == Int ? -7.0 : 0.0);
            EXPECT_EQ(list->GetString(2).ToString(), after == Text ? "a text longer than a short one" : "");
            EXPECT_EQ(list->GetBinary(2), after == Bytes ? std::string("\0bytes\xff", 7) : std::string());
            EXPECT_EQ(list->GetDictionary(2).get(), after == Dictionary ? inner.get() : nullptr);
            EXPECT_EQ(list->GetList(2).get(), after == List ? innerList.get() : nullptr);
            list = nullptr;
            // Nothing of the list holds the containers any more.
            EXPECT_TRUE(inner->HasOneRef());
            EXPECT_TRUE(innerList->HasOneRef());
        }
    }
    // A container set to nothing leaves a null.
    auto list = CefListValue::Create();
    list->SetDictionary(0, inner);
    list->SetDictionary(0, nullptr);
    EXPECT_EQ(list->GetType(0), VTYPE_NULL);
    EXPECT_TRUE(inner->HasOneRef());
}

TEST(MessageValues, DictionariesOfAnySizeKeepEveryKeyOnceAndListThemSorted)
{
    // Sets, replacements and removals at random against an ordered map,
    // across the sizes where the dictionary changes how it keeps its keys.
    std::mt19937 random(63);
    for (int round = 0; round < 200; ++round) {
        auto dictionary = CefDictionaryValue::Create();
        std::map<std::u16string, int> expected;
        const int keys = 1 + round % 40;
        for (int step = 0; step < 120; ++step) {
            const int k = static_cast<int>(random() % static_cast<unsigned>(keys));
            const std::u16string key = k % 3 == 0 ? u"k" + std::u16string(static_cast<size_t>(k), u'\u010d')
                                                  : std::u16string(1, static_cast<char16_t>(u'z' - k));
            if (random() % 5 == 0) {
                EXPECT_EQ(dictionary->Remove(CefString(key)), expected.erase(key) == 1);
            } else if (random() % 2 == 0) {
                dictionary->SetInt(CefString(key), step);
                expected[key] = step;
            } else {
                dictionary->SetString(CefString(key), CefString(std::to_string(step)));
                expected[key] = -step;
            }
        }
        CefDictionaryValue::KeyList listed;
        ASSERT_TRUE(dictionary->GetKeys(listed));
        ASSERT_EQ(listed.size(), expected.size());
        ASSERT_EQ(dictionary->GetSize(), expected.size());
        size_t i = 0;
        for (const auto& [key, value] : expected) {
            EXPECT_EQ(listed[i++].ToString16(), key);
            ASSERT_TRUE(dictionary->HasKey(CefString(key)));
            if (value > 0 || (value == 0 && dictionary->GetType(CefString(key)) == VTYPE_INT)) {
                EXPECT_EQ(dictionary->GetType(CefString(key)), VTYPE_INT);
                EXPECT_EQ(dictionary->GetInt(CefString(key)), value);
            } else {
                EXPECT_EQ(dictionary->GetType(CefString(key)), VTYPE_STRING);
                EXPECT_EQ(dictionary->GetString(CefString(key)).ToString(), std::to_string(-value));
            }
        }
        EXPECT_EQ(dictionary->GetType(CefString(u"absent")), VTYPE_INVALID);
        if (HasFailure())
            return;
    }
}
