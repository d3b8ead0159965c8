// Page folder access: a picked folder listed through its dirAsync function,
// compared with find's listing; file numbers served as file data.
#include "browser/Page.h"
#include "browser/testing/ScriptedListener.h"
#include "glasview/BrowserHandler.h"
#include "glasview/PageCommands.h"
#include "glasview/PageObject.h"
#include "glasview/SchemeFactory.h"
#include "support/TestSupport.h"

#include "Utils/CUtils.h"
#include "os/UserInterface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <unistd.h>

namespace {

class FileAccess : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        RootedTest::SetUp();
        kvos::ui::ResetScript();
        listener_.SetDefaultText("GetStartUrl", "https://app.korvel.test/start");
        PageObject::SetStartUrl("https://app.korvel.test/start");
        handler_ = new BrowserHandler(listener_);
        browser_ = new cefstand::PageBrowser(
            9, [](auto b, auto f, auto c) { PageObject::OnContextCreated(b, f, c); },
            [this](CefRefPtr<CefFrame> frame, CefProcessId target, CefRefPtr<CefProcessMessage> message) {
                if (target == PID_BROWSER) {
                    handler_->OnProcessMessageReceived(browser_.get(), frame, PID_RENDERER, message);
                    return;
                }
                CefRefPtr<CefListValue> list = message->GetArgumentList();
                if (list->GetType(1) == VTYPE_DICTIONARY) {
                    CefRefPtr<CefDictionaryValue> entry = list->GetDictionary(1);
                    if (entry->HasKey("size"))
                        sizeTypes_[entry->GetString("name").ToString()] = entry->GetType("size");
                }
                PageObject::OnProcessMessageReceived(browser_.get(), frame, PID_BROWSER, message);
            });
        main_ = browser_->AddFrame("https://app.korvel.test/index.html", "");
        Run("var seen = []; function keep(v) { seen.push(v); }");
    }
    void TearDown() override
    {
        main_ = nullptr;
        browser_->Close();
        browser_ = nullptr;
        PageCallbackRegistry::Get().DropInvalid();
        handler_ = nullptr;
        kvos::ui::ResetScript();
        RootedTest::TearDown();
    }
    std::string Run(const std::string& code) { return browser_->Run(main_, code); }

    // Picks the folder; the page keeps the answer as "picked".
    void Pick(const std::string& folder)
    {
        kvos::ui::QueueAnswer(folder);
        Run("var picked; korvel.showDirectoryPicker(function (v) { picked = v; }, 'Pick')");
        ASSERT_EQ(Run("typeof picked.dirAsync"), "function");
    }

    // "name type size" of every entry the listing gave, then "end".
    std::vector<std::string> Listing(const std::string& call)
    {
        Run("var got = []; " + call);
        std::vector<std::string> out;
        const int n = std::stoi(Run("got.length"));
        for (int i = 0; i < n; ++i) {
            const std::string at = "got[" + std::to_string(i) + "]";
            if (Run("Object.keys(" + at + ").length") == "0")
                out.push_back("end");
            else
                out.push_back(Run(at + ".name + ' ' + " + at + ".type + ' ' + " + at + ".size"));
        }
        return out;
    }

    cefstand::ScriptedListener listener_;
    CefRefPtr<BrowserHandler> handler_;
    CefRefPtr<cefstand::PageBrowser> browser_;
    CefRefPtr<CefFrame> main_;
    std::map<std::string, cef_value_type_t> sizeTypes_;
    kvtest::TempDir tree_;
};

} // namespace

TEST_F(FileAccess, APickedFolderListsDepthFirstAndEqualsFind)
{
    CUtils::CreateDirectories(CUtils::StringUTF8ToWstring(tree_ / "A/x/f"), true);
    CUtils::CreateDirectories(CUtils::StringUTF8ToWstring(tree_ / ".hidden/f"), true);
    kvtest::WriteFile(tree_ / "A/G", "gg");
    kvtest::WriteFile(tree_ / "F", "fff");
    kvtest::WriteFile(tree_ / ".dotfile", "d");
    kvtest::WriteFile(tree_ / ".hidden/secret", "s");
    Pick(tree_.path());

    std::vector<std::string> flat = Listing("picked.dirAsync(function (v) { got.push(v); })");
    ASSERT_FALSE(flat.empty());
    EXPECT_EQ(flat.front(), "A dir 0");
    EXPECT_EQ(flat.back(), "end");
    std::vector<std::string> files(flat.begin() + 1, flat.end() - 1);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{".dotfile file 1", "A file 0", "F file 3"}));
    // A flag that is no boolean lists without recursion.
    EXPECT_EQ(Listing("picked.dirAsync(function (v) { got.push(v); }, 1)").size(), flat.size());

    std::vector<std::string> deep = Listing("picked.dirAsync(function (v) { got.push(v); }, true)");
    ASSERT_GE(deep.size(), 3u);
    EXPECT_EQ(deep[0], "A dir 0");
    EXPECT_EQ(deep[1], "x dir 0"); // folders reached by recursion carry their own name only
    EXPECT_EQ(deep.back(), "end");
    const auto g = std::find(deep.begin(), deep.end(), "A\\G file 2");
    const auto f = std::find(deep.begin(), deep.end(), "F file 3");
    ASSERT_NE(g, deep.end());
    ASSERT_NE(f, deep.end());
    EXPECT_LT(g, f); // depth first

    // Names, sizes and times of the files equal find's (dotted folders left out).
    Run("var files = got.filter(function (e) { return e.type === 'file' && e.size > 0; })"
        ".map(function (e) { return e.name.replace(/\\\\/g, '/') + ' ' + e.size + ' ' + "
        "Math.floor(e.modified.getTime() / 1000); }).sort().join('\\n')");
    const kvtest::ProcessResult find =
        kvtest::Run({"sh", "-c", "cd \"$0\" && find . -path ./.hidden -prune -o -type f -printf '%P %s %T@\\n' | sort",
                     tree_.path()});
    std::string expected;
    for (const std::string& line : CUtils::Split(find.out, '\n', true, false)) {
        const size_t dot = line.rfind('.');
        if (!expected.empty())
            expected += "\n";
        expected += line.substr(0, dot);
    }
    EXPECT_EQ(Run("files"), expected);
}

TEST_F(FileAccess, ListedFilesAreServedByTheirNumbersAndNumbersAreDistinct)
{
    kvtest::WriteFile(tree_ / "one.txt", "first file");
    kvtest::WriteFile(tree_ / "two.bin", std::string("\0\1\2", 3));
    Pick(tree_.path());
    Run("var a = [], b = [];");
    Run("picked.dirAsync(function (v) { a.push(v); }); picked.dirAsync(function (v) { b.push(v); });");
    EXPECT_EQ(Run("a.length + ' ' + b.length"), "3 3");
    std::set<std::string> numbers;
    for (const char* list : {"a", "b"})
        for (int i = 0; i < 2; ++i) {
            const std::string at = std::string(list) + "[" + std::to_string(i) + "]";
            const std::string number = Run(at + ".data");
            numbers.insert(number);
            CefRefPtr<CefRequest> request = CefRequest::Create();
            request->SetURL("https://filedata/" + number);
            CefRefPtr<CefResourceHandler> served = handler_->GetResourceHandler(browser_.get(), main_, request);
            ASSERT_TRUE(served);
            bool handle = false;
            served->Open(request, handle, nullptr);
            CefRefPtr<CefResponse> response = CefResponse::Create();
            int64_t length = 0;
            CefString redirect;
            served->GetResponseHeaders(response, length, redirect);
            ASSERT_EQ(response->GetError(), 0);
            std::string body;
            char buffer[64];
            int got = 0;
            while (served->Read(buffer, sizeof buffer, got, nullptr) && got > 0)
                body.append(buffer, static_cast<size_t>(got));
            EXPECT_EQ(body, kvtest::ReadFile(tree_ / Run(at + ".name")));
        }
    EXPECT_EQ(numbers.size(), 4u);
}

TEST_F(FileAccess, SizesAtTheIntegerLimit)
{
    ASSERT_EQ(kvtest::Run({"truncate", "-s", "2147483647", tree_ / "max"}).exitCode, 0);
    ASSERT_EQ(kvtest::Run({"truncate", "-s", "2147483648", tree_ / "over"}).exitCode, 0);
    Pick(tree_.path());
    Listing("picked.dirAsync(function (v) { got.push(v); })");
    EXPECT_EQ(sizeTypes_["max"], VTYPE_INT);
    EXPECT_EQ(sizeTypes_["over"], VTYPE_DOUBLE);
    EXPECT_EQ(Run("String(got.filter(function (e) { return e.name === 'over'; })[0].size)"), "2147483648");
}

TEST_F(FileAccess, ArgumentErrorsForgedFoldersLinksAndReadFileAsBlob)
{
    EXPECT_EQ(Run("try { korvel.asset(keep); seen[0].dirAsync(); } catch (e) { e.message }"),
              "Missing callback parameter");
    EXPECT_EQ(Run("try { seen[0].dirAsync(5); } catch (e) { e.message }"), "Callback parameter is not a function");

    // A descriptor the page did not get from a picker lists nothing.
    kvtest::TempDir outside;
    kvtest::WriteFile(outside / "secret", "s");
    auto forged = CefProcessMessage::Create("js_callback");
    auto descriptor = CefDictionaryValue::Create();
    descriptor->SetString("function", "dirAsync");
    descriptor->SetString("path", outside.path());
    auto blob = CefDictionaryValue::Create();
    blob->SetString("function", "readFileAsBlob");
    blob->SetString("path", tree_ / "data.bin");
    auto other = CefDictionaryValue::Create();
    other->SetString("function", "rm");
    other->SetString("path", "/");
    auto answer = CefDictionaryValue::Create();
    answer->SetDictionary("list", descriptor);
    answer->SetDictionary("blob", blob);
    answer->SetDictionary("other", other);
    forged->GetArgumentList()->SetInt(
        0, RegisterPageCallback(main_->GetV8Context()->GetGlobal()->GetValue("keep"), browser_.get()));
    forged->GetArgumentList()->SetDictionary(1, answer);
    PageObject::OnProcessMessageReceived(browser_.get(), main_, PID_BROWSER, forged);
    EXPECT_EQ(Listing("seen[1].list(function (v) { got.push(v); }, true)"), (std::vector<std::string>{"end"}));
    EXPECT_EQ(Run("try { seen[1].other(keep); } catch (e) { e.message }"), "Unkwnown callback function rm");

    // Inside a picked folder a link is listed, not entered.
    kvtest::WriteFile(tree_ / "data.bin", std::string("\x01\x02\x03", 3));
    ASSERT_EQ(::symlink(".", (tree_ / "loop").c_str()), 0);
    Pick(tree_.path());
    const std::vector<std::string> deep = Listing("picked.dirAsync(function (v) { got.push(v); }, true)");
    EXPECT_EQ(std::count(deep.begin(), deep.end(), "loop dir 0"), 1);
    EXPECT_EQ(deep.back(), "end");
    EXPECT_LT(deep.size(), 8u);

    // readFileAsBlob gives the bytes of a file inside the picked folder.
    Run("var blob; seen[1].blob(function (v) { blob = v; })");
    EXPECT_EQ(Run("blob.error + ' ' + Array.prototype.join.call(new Uint8Array(blob.data), ',')"), "false 1,2,3");
}
