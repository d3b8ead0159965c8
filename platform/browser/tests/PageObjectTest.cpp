// The page object in fixture pages run by the engine's render side: argument
// checks and the messages they send, callbacks and answer conversions, storage.
#include "glasview/PageObject.h"
#include "browser/Page.h"
#include "glasview/EncryptedStorage.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Sent
{
    int64_t frame = 0;
    CefRefPtr<CefProcessMessage> message;
};

// One slot of a message as text: s:text, i:number, b:true, d{...}, n (null).
std::string Slot(CefRefPtr<CefListValue> list, size_t i)
{
    switch (list->GetType(i)) {
    case VTYPE_STRING: return "s:" + list->GetString(i).ToString();
    case VTYPE_INT: return "i:" + std::to_string(list->GetInt(i));
    case VTYPE_BOOL: return list->GetBool(i) ? "b:true" : "b:false";
    case VTYPE_DICTIONARY: {
        std::string text = "d{";
        CefDictionaryValue::KeyList keys;
        list->GetDictionary(i)->GetKeys(keys);
        for (const auto& key : keys)
            text += key.ToString() + "=" + list->GetDictionary(i)->GetString(key).ToString() + ";";
        return text + "}";
    }
    case VTYPE_NULL: return "n";
    default: return "?";
    }
}

std::string Dump(CefRefPtr<CefProcessMessage> message, int firstId)
{
    std::string text = message->GetName().ToString();
    auto list = message->GetArgumentList();
    for (size_t i = 0; i < list->GetSize(); ++i) {
        std::string slot = Slot(list, i);
        // Callback ids relative to the first one of the case.
        if (i == 2 && list->GetType(2) == VTYPE_INT && list->GetInt(2) >= 0)
            slot = "id+" + std::to_string(list->GetInt(2) - firstId);
        text += "|" + slot;
    }
    return text;
}

class PageObjectTest : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        PageObject::SetStartUrl("https://app.korvel.test/start");
        browser_ = new cefstand::PageBrowser(
            1,
            [](CefRefPtr<CefBrowser> b, CefRefPtr<CefFrame> f, CefRefPtr<CefV8Context> c) {
                PageObject::OnContextCreated(b, f, c);
            },
            [this](CefRefPtr<CefFrame> frame, CefProcessId target, CefRefPtr<CefProcessMessage> message) {
                EXPECT_EQ(target, PID_BROWSER);
                sent_.push_back({frame->GetIdentifier(), message});
            });
        main_ = browser_->AddFrame("https://app.korvel.test/index.html", "<html></html>");
    }
    void TearDown() override
    {
        main_ = nullptr;
        browser_->Close();
        browser_ = nullptr;
        PageCallbackRegistry::Get().DropInvalid();
        kvtest::RootedTest::TearDown();
    }

    std::string Run(const std::string& code) { return browser_->Run(main_, code); }

    // Answers a request through the render process's handler.
    bool Answer(const char* name, int id, const std::function<void(CefRefPtr<CefListValue>)>& fill)
    {
        auto message = CefProcessMessage::Create(name);
        message->GetArgumentList()->SetInt(0, id);
        if (fill)
            fill(message->GetArgumentList());
        return PageObject::OnProcessMessageReceived(browser_.get(), main_, PID_BROWSER, message);
    }

    CefRefPtr<cefstand::PageBrowser> browser_;
    CefRefPtr<CefFrame> main_;
    std::vector<Sent> sent_;
};

TEST_F(PageObjectTest, EveryFrameHasItsOwnReadOnlyKorvel)
{
    EXPECT_EQ(Run("String(korvel.isCef) + typeof korvel.storage + typeof korvel.asset"), "truefunctionfunction");
    EXPECT_EQ(Run("korvel.isCef = 0; korvel = null; String(korvel.isCef)"), "true");
    EXPECT_EQ(Run("'use strict'; try { korvel.isCef = 0; 'no' } catch (e) { e.name }"), "TypeError");
    EXPECT_EQ(Run("'use strict'; try { korvel = 0; 'no' } catch (e) { e.name }"), "TypeError");
    EXPECT_EQ(Run("Object.keys(korvel).length"), "18");
    // The functions are ordinary properties.
    EXPECT_EQ(Run("korvel.showAddon = 5; String(korvel.showAddon)"), "5");

    auto sub = browser_->AddFrame("https://other.test/frame.html", "");
    EXPECT_EQ(browser_->Run(sub, "typeof korvel.showAddon"), "function");
    EXPECT_EQ(browser_->Run(sub, "korvel === undefined"), "false");
    EXPECT_EQ(Run("typeof korvel.storage"), "function");
}

TEST_F(PageObjectTest, ArgumentTable)
{
    struct Row
    {
        const char* code;
        const char* thrown;  // empty: no throw
        const char* message; // empty: nothing sent
        const char* result;
    };
    const Row rows[] = {
        {"korvel.disableCors('https://a.test:8443/x/y', 'https://b.test/p')", "",
         "enable_cors|s:https://a.test:8443|s:https://b.test/p", "true"},
        {"korvel.disableCors('a.test/x/y', ['u1', 'u2', 'u3'])", "", "enable_cors|s:a.test|s:u1|s:u2|s:u3", "true"},
        {"korvel.disableCors('plain', 'u')", "", "enable_cors|s:plain|s:u", "true"},
        {"korvel.disableCors('https://a.test')",
         "Invalid argument count, require first source url and second a list of target urls", "", ""},
        {"korvel.showAddon(1, 2)", "", "show_addon", "true"},
        {"korvel.closeWindow()", "", "close_window", "true"},
        {"korvel.resizeWindow(800)", "Invalid argument count, require width and height values", "", ""},
        {"korvel.resizeWindow(800, 600.7)", "", "resize_window|i:800|i:600", "true"},
        {"korvel.always_on_top()", "", "always_on_top", "false"},
        {"korvel.always_on_top('yes')", "", "always_on_top|b:false", "true"},
        {"korvel.proxy('set')", "Invalid proxy action: set", "", ""},
        {"korvel.proxy()", "", "proxy|s:get|s:|i:-1", "undefined"},
        {"korvel.proxy('get', 5)", "Callback parameter must be an function", "", ""},
        {"korvel.proxy('reload', function () {}, 'https://x.test/')", "", "proxy|s:reload|s:https://x.test/|id+0",
         "undefined"},
        {"korvel.config('get', 5)", "Callback parameter must be an function", "", ""},
        {"korvel.config('delete', function () {})", "Invalid config action: delete", "", ""},
        {"korvel.config()", "", "config|s:get|b:false|i:-1", "undefined"},
        {"korvel.config('reload', function () {}, true)", "", "config|s:reload|b:true|id+0", "undefined"},
        {"korvel.config('set', function () {}, {a: 'x', b: 2})", "", "config|s:set|d{a=x;b=;}|id+0", "undefined"},
        {"korvel.config('set', function () {}, 'text')", "", "config|s:set|b:false|id+0", "undefined"},
        {"korvel.addon_api_config('no')", "Callback parameter must be an function", "", ""},
        {"korvel.addon_api_config()", "", "addon_api_config|n|n|i:-1", "undefined"},
        {"korvel.showDirectoryPicker()", "First argument must be a callback function", "", ""},
        {"korvel.showDirectoryPicker(function () {}, 'Pick')", "", "showDirectoryPicker|s:Pick|n|id+0", "undefined"},
        {"korvel.showDirectoryPicker(function () {})", "", "showDirectoryPicker|n|n|id+0", "undefined"},
        {"korvel.listCertificates()", "First argument must be a callback function", "", ""},
        {"korvel.listCertificates(7)", "", "listCertificates|n|n|id+0", "undefined"},
        {"korvel.signFiles('x')", "First argument must be a callback function", "", ""},
        {"korvel.isJavaInstalled(function () {})", "", "isJavaInstalled|n|n|id+0", "undefined"},
        {"korvel.analyzeFileForSignature(function () {}, ['a.pdf'])", "Second argument must be an array", "", ""},
        {"korvel.analyzeFileForSignature(function () {}, '%PDF', 3)", "", "analyzeFileForSignature|s:%PDF|n|id+0",
         "undefined"},
        {"korvel.analyzeFileForSignature(function () {}, '%PDF', 'a.pdf')", "",
         "analyzeFileForSignature|s:%PDF|s:a.pdf|id+0", "undefined"},
        {"korvel.onDragStart(5)", "First argument must be a URL", "", ""},
        {"korvel.onDragStart('https://x.test/f')", "", "dragStart|s:https://x.test/f", "undefined"},
        {"korvel.asset()", "First argument must be a callback function", "", ""},
        {"korvel.asset(function () {}, 'a/b')", "Asset name contains illegal character \\ or /", "", ""},
        {"korvel.asset(function () {}, 'a\\\\b')", "Asset name contains illegal character \\ or /", "", ""},
        {"korvel.asset(function () {}, '..')", "Asset name contains illegal character \\ or /", "", ""},
        {"korvel.asset(function () {}, '.')", "Asset name contains illegal character \\ or /", "", ""},
        {"korvel.asset(function () {}, 5)", "Second argument must be either undefined or string", "", ""},
        {"korvel.asset(function () {}, 'x.txt', 7)", "third argument must be either undefined or string", "", ""},
        {"korvel.asset(function () {}, undefined)", "", "asset|n|n|id+0", "undefined"},
        {"korvel.asset(function () {}, 'a.txt', 'AB')", "", "asset|s:a.txt|s:AB|id+0", "undefined"},
        {"korvel.noSuch()", "not callable", "", ""},
    };
    for (const auto& row : rows) {
        sent_.clear();
        const int firstId = PageCallbackRegistry::Get().NextId();
        const std::string code = std::string("try { String(") + row.code + ") } catch (e) { 'threw ' + e.message }";
        const std::string result = Run(code);
        if (*row.thrown) {
            EXPECT_NE(result.find(row.thrown), std::string::npos) << row.code << " gave " << result;
            EXPECT_TRUE(sent_.empty()) << row.code;
            EXPECT_EQ(PageCallbackRegistry::Get().NextId(), firstId) << row.code << ": registered on an error";
            continue;
        }
        EXPECT_EQ(result, row.result) << row.code;
        if (*row.message) {
            ASSERT_EQ(sent_.size(), 1u) << row.code;
            EXPECT_EQ(Dump(sent_[0].message, firstId), row.message) << row.code;
        } else {
            EXPECT_TRUE(sent_.empty()) << row.code;
        }
    }
}

TEST_F(PageObjectTest, UnknownFunctionNamesThrowTheirText)
{
    // A function of the object under another name reaches the handler with that name.
    CefRefPtr<CefV8Context> context = main_->GetV8Context();
    context->Enter();
    auto handler = context->GetGlobal()->GetValue("korvel")->GetValue("showAddon")->GetFunctionHandler();
    context->GetGlobal()->SetValue("odd", CefV8Value::CreateFunction("odd", handler), V8_PROPERTY_ATTRIBUTE_NONE);
    context->Exit();
    EXPECT_EQ(Run("try { odd(); 'no' } catch (e) { (e instanceof Error) + ' ' + e.message }"),
              "true Unknown API function: odd");
    EXPECT_TRUE(sent_.empty());
}

TEST_F(PageObjectTest, AlwaysOnTopIsCachedPerContext)
{
    EXPECT_EQ(Run("korvel.always_on_top()"), "false");
    EXPECT_EQ(Run("korvel.always_on_top(true)"), "true");
    EXPECT_EQ(Run("korvel.always_on_top()"), "true");
    auto sub = browser_->AddFrame("https://app.korvel.test/sub", "");
    EXPECT_EQ(browser_->Run(sub, "korvel.always_on_top()"), "false");
    browser_->Load(main_, "https://app.korvel.test/next", "");
    EXPECT_EQ(Run("korvel.always_on_top()"), "false");
}

TEST_F(PageObjectTest, IdsAreConsecutiveAcrossFramesAndAnswersRunCallbacks)
{
    auto sub = browser_->AddFrame("https://app.korvel.test/sub", "");
    Run("var got = []; korvel.proxy('get', function (v) { got.push('main:' + v); });");
    browser_->Focus(sub);
    browser_->Run(sub, "var got = []; korvel.config('get', function (v) { got.push('sub:' + v.a); });");
    ASSERT_EQ(sent_.size(), 2u);
    const int first = sent_[0].message->GetArgumentList()->GetInt(2);
    const int second = sent_[1].message->GetArgumentList()->GetInt(2);
    EXPECT_EQ(second, first + 1);
    // Each message went out through the focused frame.
    EXPECT_EQ(sent_[0].frame, main_->GetIdentifier());
    EXPECT_EQ(sent_[1].frame, sub->GetIdentifier());

    // The first callback was registered while the main frame had the focus.
    EXPECT_TRUE(Answer("js_callback", first, [](auto list) { list->SetString(1, "DIRECT"); }));
    EXPECT_TRUE(Answer("js_callback", second, [](auto list) {
        auto d = CefDictionaryValue::Create();
        d->SetString("a", "x");
        list->SetDictionary(1, d);
    }));
    EXPECT_EQ(Run("got.join(',')"), "main:DIRECT");
    EXPECT_EQ(browser_->Run(sub, "got.join(',')"), "sub:x");
}

TEST_F(PageObjectTest, IterationKeepsTheCallbackUntilTheFinalAnswer)
{
    Run("var calls = []; korvel.asset(function (v) { calls.push(v); if (v === 'boom') throw new Error('x'); });");
    const int id = sent_.at(0).message->GetArgumentList()->GetInt(2);
    auto text = [](const char* t) { return [t](CefRefPtr<CefListValue> list) { list->SetString(1, t); }; };
    EXPECT_TRUE(Answer("js_callback_iteration", id, text("one")));
    EXPECT_TRUE(Answer("js_callback_iteration", id, text("boom")));
    EXPECT_TRUE(Answer("js_callback", id, text("last")));
    EXPECT_TRUE(Answer("js_callback", id, text("again")));
    EXPECT_TRUE(Answer("js_callback", 999999, text("unknown")));
    EXPECT_EQ(Run("calls.join(',')"), "one,boom,last");

    // Other names and a missing id are not handled; nothing crashes.
    EXPECT_FALSE(Answer("js_other", id, nullptr));
    auto bare = CefProcessMessage::Create("js_callback");
    EXPECT_FALSE(PageObject::OnProcessMessageReceived(browser_.get(), main_, PID_BROWSER, bare));
    auto wrongType = CefProcessMessage::Create("js_callback");
    wrongType->GetArgumentList()->SetString(0, "1");
    EXPECT_FALSE(PageObject::OnProcessMessageReceived(browser_.get(), main_, PID_BROWSER, wrongType));
}

TEST_F(PageObjectTest, AnswersForANavigatedContextCallNothing)
{
    Run("korvel.asset(function () { __engineTest.report('old called'); });");
    const int id = sent_.at(0).message->GetArgumentList()->GetInt(2);
    browser_->Load(main_, "https://app.korvel.test/next", "");
    EXPECT_TRUE(Answer("js_callback", id, [](auto list) { list->SetBool(1, true); }));
    EXPECT_TRUE(browser_->Reports().empty());
}

TEST_F(PageObjectTest, AnswerConversions)
{
    Run("var seen; korvel.asset(function (v) { seen = v; });");
    const int id = sent_.at(0).message->GetArgumentList()->GetInt(2);
    ASSERT_TRUE(Answer("js_callback", id, [](CefRefPtr<CefListValue> list) {
        auto d = CefDictionaryValue::Create();
        d->SetString("name", "C:\\x");
        d->SetInt("size", 12);
        d->SetDouble("big", 3000000000.0);
        d->SetBool("flag", true);
        d->SetDouble("date:modified", 0.0);
        d->SetDouble("date:later", 1700000000.5);
        d->SetNull("gone");
        auto dirAsync = CefDictionaryValue::Create();
        dirAsync->SetString("function", "dirAsync");
        dirAsync->SetString("path", "/tmp/x/");
        d->SetDictionary("dirAsync", dirAsync);
        auto nested = CefDictionaryValue::Create();
        nested->SetString("function", "");
        nested->SetString("k", "v");
        d->SetDictionary("nested", nested);
        auto l = CefListValue::Create();
        l->SetString(0, "a");
        l->SetBool(1, false);
        l->SetBinary(2, std::string("AB", 2));
        d->SetList("list", l);
        d->SetBinary("bytes", std::string("\x01\x02\x03", 3));
        list->SetDictionary(1, d);
    }));
    EXPECT_EQ(Run("seen.name + '|' + seen.size + '|' + seen.big + '|' + seen.flag"), "C:\\x|12|3000000000|true");
    EXPECT_EQ(Run("(seen.modified instanceof Date) + ' ' + seen.modified.toISOString() + ' ' + "
                  "seen.later.getTime() + ' ' + ('date:modified' in seen)"),
              "true 1970-01-01T00:00:00.000Z 1700000000500 false");
    EXPECT_EQ(Run("('gone' in seen) + ' ' + typeof seen.dirAsync + ' ' + seen.dirAsync.name"),
              "false function dirAsync");
    EXPECT_EQ(Run("typeof seen.nested + ' ' + seen.nested.k + ' ' + seen.nested['function']"), "object v ");
    EXPECT_EQ(Run("Array.isArray(seen.list) + ' ' + seen.list.length + ' ' + seen.list[0] + seen.list[1] + ' ' + "
                  "(seen.list[2] instanceof ArrayBuffer) + new Uint8Array(seen.list[2])[1]"),
              "true 3 afalse true66");
    EXPECT_EQ(Run("var b = new Uint8Array(seen.bytes); b.length + ':' + b[0] + b[1] + b[2]"), "3:123");

    Run("korvel.asset(function (v) { seen = v; });");
    const int second = sent_.at(1).message->GetArgumentList()->GetInt(2);
    Answer("js_callback", second, [](auto list) {
        auto d = CefDictionaryValue::Create();
        d->SetString("function", "dirAsync");
        d->SetString("path", "/tmp/");
        list->SetDictionary(1, d);
    });
    EXPECT_EQ(Run("typeof seen + ' ' + seen.name + ' ' + String(seen.path)"), "function dirAsync undefined");
}

TEST_F(PageObjectTest, StorageRoundTripAndErrors)
{
    EXPECT_EQ(Run("korvel.storage('a', {x: 1, t: '\\u0141'})"), "true");
    EXPECT_EQ(Run("JSON.stringify(korvel.storage('a'))"), "{\"x\":1,\"t\":\"\xC5\x81\"}");
    EXPECT_EQ(Run("korvel.storage('missing')"), "false");
    EXPECT_EQ(Run("korvel.storage(\"O'Brien\", [1, 2]); JSON.stringify(korvel.storage(\"O'Brien\"))"), "[1,2]");
    for (const char* call : {"korvel.storage()", "korvel.storage('a', 1, 2)"})
        EXPECT_EQ(Run(std::string("try { ") + call + "; 'no' } catch (e) { e.message }"), "Invalid arguments count");

    // A stored text that is no JSON raises the page's own parse error.
    EncryptedStorage storage;
    ASSERT_EQ(storage.Set("bad", "{not json"), 0);
    const std::string parsed = Run("try { korvel.storage('bad'); 'no' } catch (e) { e.message }");
    EXPECT_EQ(parsed.rfind("SyntaxError", 0), 0u) << parsed;

    // A value survives a new render process: another browser, the same file.
    cefstand::PageBrowser* later = new cefstand::PageBrowser(
        2, [](auto b, auto f, auto c) { PageObject::OnContextCreated(b, f, c); }, nullptr);
    CefRefPtr<cefstand::PageBrowser> hold(later);
    auto frame = later->AddFrame("https://korvel.test/", "");
    EXPECT_EQ(later->Run(frame, "korvel.storage('a').x"), "1");
    frame = nullptr;
    later->Close();
}

TEST_F(PageObjectTest, OtherSitesGetFalseFromStorage)
{
    ASSERT_EQ(Run("korvel.storage('k', 1)"), "true");
    const std::vector<std::pair<std::string, bool>> rows = {
        {"https://other.test/frame.html", false},
        {"https://korvel.test.evil.test/", false},
        {"data:text/html,x", false},
        {"https://sub.korvel.test/x", true},
        {"https://korvel.test:8443/x", true},
        {"client://pages/x.html", true},
    };
    for (const auto& [url, own] : rows) {
        auto sub = browser_->AddFrame(url, "");
        browser_->Focus(sub);
        EXPECT_EQ(browser_->Run(sub, "String(korvel.storage('k'))"), own ? "1" : "false") << url;
        EXPECT_EQ(browser_->Run(sub, "String(korvel.credentials('x'))"), "false") << url;
        EXPECT_EQ(browser_->Run(sub, "typeof korvel.asset"), "function") << url;
    }
}

TEST_F(PageObjectTest, StorageTimestampsInTheDatabase)
{
    ASSERT_EQ(Run("korvel.storage('t', 1)"), "true");
    EncryptedStorage storage;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(storage.GetPath().c_str(), &db), SQLITE_OK);
    auto row = [&](const char* name) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT created, modified, IFNULL(last_accessed, 'null'), COUNT(*) FROM "
                           "encrypted_storage WHERE name = ?",
                           -1, &st, nullptr);
        sqlite3_bind_text(st, 1, name, -1, SQLITE_TRANSIENT);
        std::vector<std::string> out;
        if (sqlite3_step(st) == SQLITE_ROW)
            for (int i = 0; i < 4; ++i)
                out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
        sqlite3_finalize(st);
        return out;
    };
    auto first = row("t");
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first[2], "null");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(Run("korvel.storage('t', 2)"), "true");
    auto second = row("t");
    EXPECT_EQ(second[0], first[0]);
    EXPECT_NE(second[1], first[1]);
    EXPECT_EQ(second[3], "1");
    EXPECT_EQ(second[2], "null");
    EXPECT_EQ(Run("korvel.storage('t')"), "2");
    EXPECT_NE(row("t")[2], "null");

    // A value that does not decrypt leaves last_accessed alone and says so.
    sqlite3_exec(db, "INSERT INTO encrypted_storage (name, value) VALUES ('raw', x'00010203')", nullptr, nullptr,
                 nullptr);
    EXPECT_EQ(Run("try { korvel.storage('raw'); 'no' } catch (e) { e.message }"), "Value decryption failed");
    EXPECT_EQ(row("raw")[2], "null");
    sqlite3_close(db);
}

} // namespace
