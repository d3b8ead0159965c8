// Drag-out from fixture pages through the page commands into the scripted
// drop target, the file-drop block against python's struct, and the page's
// credential store.
#include "StaticServer.h"

#include "Utils/CUtils.h"
#include "browser/Page.h"
#include "browser/testing/ScriptedListener.h"
#include "glasview/BrowserHandler.h"
#include "glasview/DragOut.h"
#include "glasview/PageCommands.h"
#include "glasview/PageObject.h"
#include "os/Credentials.h"
#include "os/DragDrop.h"
#include "support/LoggedErrors.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace kvos::ole;

namespace {

std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string Utf8(const std::u16string& text) { return CefString(text).ToString(); }

class DragOut : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        ResetDragScript();
        SetGlobalAllocFails(false);
        kvos::cred::ResetSessionStore();
        kvos::cred::SetPersistentWritesRefused(false);
        listener_.SetDefaultText("GetStartUrl", "https://app.korvel.test/start");
        PageObject::SetStartUrl("https://app.korvel.test/start");
        handler_ = new BrowserHandler(listener_);
        commands_ = std::make_unique<PageCommands>(*handler_, listener_);
        browser_ = new cefstand::PageBrowser(
            9, [](auto b, auto f, auto c) { PageObject::OnContextCreated(b, f, c); },
            [this](CefRefPtr<CefFrame> frame, CefProcessId target, CefRefPtr<CefProcessMessage> message) {
                if (target == PID_BROWSER)
                    commands_->OnProcessMessageReceived(browser_.get(), frame, PID_RENDERER, message);
                else
                    PageObject::OnProcessMessageReceived(browser_.get(), frame, PID_BROWSER, message);
            });
        main_ = browser_->AddFrame("https://app.korvel.test/index.html", "");
        assets_ = CUtils::WstringToStringUTF8(PageCommands::AssetsFolder());
    }
    void TearDown() override
    {
        main_ = nullptr;
        // The page's handlers hold the browser: closing lets both go.
        browser_->Close();
        browser_ = nullptr;
        PageCallbackRegistry::Get().DropInvalid();
        commands_.reset();
        handler_ = nullptr;
        ResetDragScript();
        kvos::cred::ResetSessionStore();
        kvos::cred::SetPersistentWritesRefused(false);
        kvtest::RootedTest::TearDown();
    }
    // A fixture page that starts a drag of the text.
    void PageDrags(const std::string& text)
    {
        browser_->Load(main_, "https://app.korvel.test/drag.html",
                       "<script>korvel.onDragStart(" + text + "); __engineTest.report('asked');</script>");
    }
    std::string Run(const std::string& code) { return browser_->Run(main_, code); }

    cefstand::ScriptedListener listener_;
    CefRefPtr<BrowserHandler> handler_;
    std::unique_ptr<PageCommands> commands_;
    CefRefPtr<cefstand::PageBrowser> browser_;
    CefRefPtr<CefFrame> main_;
    std::string assets_;
};

} // namespace

TEST_F(DragOut, TheFileDropBlockIsWhatPythonsStructBuilds)
{
    const std::string paths[] = {"/tmp/assets/notes.txt", "/tmp/\xC5\x81\xF0\x9F\x98\x80 x.pdf"};
    for (const std::string& path : paths) {
        const std::wstring wide = CUtils::StringUTF8ToWstring(path);
        const std::string block = DragDataObject::FileDropBlock(wide);
        EXPECT_EQ(block.size(), 20 + 2 * (wide.size() + 2)) << path;
        const kvtest::ProcessResult python = kvtest::Run({"python3", "-c",
                                                          "import struct,sys; p=sys.argv[1]; "
                                                          "sys.stdout.write((struct.pack('<IiiII', 20, 0, 0, 0, 1) + "
                                                          "p.encode('utf-16-le') + b'\\0\\0\\0\\0').hex())",
                                                          path});
        ASSERT_EQ(python.exitCode, 0) << python.err;
        EXPECT_EQ(Hex(block), python.out) << path;
        // xxd reads the same bytes back from a file.
        kvtest::TempDir dir;
        kvtest::WriteFile(dir / "block", block);
        const kvtest::ProcessResult xxd =
            kvtest::Run({"sh", "-c", "xxd -p -c 1000 \"$0\" | tr -d '\\n'", dir / "block"});
        EXPECT_EQ(xxd.out, python.out);
    }
    // The surrogate pair is two units of the list.
    EXPECT_EQ(DragDataObject::FileDropBlock(CUtils::StringUTF8ToWstring("\xF0\x9F\x98\x80")).size(), 28u);
}

TEST_F(DragOut, AnInlineFileIsWrittenToTheAssetsAndDroppedAsOnePath)
{
    QueueDragAction("drop");
    PageDrags("'lead:notes.txt:abc:def \\u0141'");
    ASSERT_EQ(browser_->Reports(), (std::vector<std::string>{"asked"}));
    const std::string path = assets_ + "notes.txt";
    // Only the first two colons separate; each unit is written as its low byte.
    EXPECT_EQ(kvtest::ReadFile(path), "abc:def A");
    const std::vector<DragRecord> drags = DragRecords();
    ASSERT_EQ(drags.size(), 1u);
    const DragRecord& d = drags[0];
    EXPECT_TRUE(d.dropped);
    EXPECT_EQ(d.okEffects, 0x80000007u);
    EXPECT_EQ(d.queryGetData, kS_OK);
    ASSERT_EQ(d.formats.size(), 1u);
    EXPECT_EQ(d.formats[0].cfFormat, kCF_HDROP);
    EXPECT_EQ(d.formats[0].tymed, kTYMED_HGLOBAL);
    EXPECT_EQ(d.formats[0].dwAspect, kDVASPECT_CONTENT);
    EXPECT_EQ(d.formats[0].lindex, -1);
    EXPECT_EQ(d.formats[0].ptd, nullptr);
    EXPECT_EQ(d.getData, kS_OK);
    ASSERT_EQ(d.paths.size(), 1u);
    EXPECT_EQ(Utf8(d.paths[0]), path);
    EXPECT_EQ(d.block, DragDataObject::FileDropBlock(CUtils::StringUTF8ToWstring(path)));
    EXPECT_EQ(d.result, kDRAGDROP_S_DROP);
    EXPECT_EQ(d.effect, kDROPEFFECT_COPY);
    // The target freed the block; COM was set up only for the drag.
    EXPECT_EQ(LiveGlobalBlocks(), 0u);
    EXPECT_EQ(ComInitializedDepth(), 0);
}

TEST_F(DragOut, AnExistingFileIsDraggedAsItIsAndEscapeEndsSilently)
{
    kvtest::TempDir dir;
    const std::string file = dir / "plan a.dwg";
    kvtest::WriteFile(file, "x");
    QueueDragAction("drop");
    PageDrags("'" + file + "'");
    QueueDragAction("escape");
    PageDrags("'" + dir.path() + "'");
    PageDrags("'" + file + "'"); // nothing queued: escape
    const std::vector<DragRecord> drags = DragRecords();
    ASSERT_EQ(drags.size(), 3u);
    ASSERT_EQ(drags[0].paths.size(), 1u);
    EXPECT_EQ(Utf8(drags[0].paths[0]), file);
    for (size_t i : {1u, 2u}) {
        EXPECT_FALSE(drags[i].dropped);
        EXPECT_EQ(drags[i].result, kDRAGDROP_S_CANCEL);
        EXPECT_EQ(drags[i].effect, kDROPEFFECT_NONE);
    }
    EXPECT_FALSE(std::filesystem::exists(assets_));
}

TEST_F(DragOut, BadDragTextsAreLoggedAndNotDragged)
{
    struct Case
    {
        std::string text, logged;
    };
    const Case cases[] = {
        {"'onlyone:colon'", "Invalid drag url data"},
        {"'nocolon'", "Invalid drag url data"},
        {"'a:dir\\\\x.txt:abc'", "Invalid drag url data"},
        {"'a:dir/x.txt:abc'", "Invalid drag url data"},
        {"'a:..:abc'", "Invalid drag url data"},
        {"'http://127.0.0.1:" + std::to_string(kvtest::FreePort()) + "/f.bin'", "Failed to download URL: "},
    };
    for (const Case& c : cases) {
        kvtest::LoggedErrors errors;
        QueueDragAction("drop");
        PageDrags(c.text);
        EXPECT_TRUE(errors.Contains(c.logged)) << c.text;
        EXPECT_TRUE(DragRecords().empty()) << c.text;
        ResetDragScript();
    }
    EXPECT_TRUE(kvtest::FolderEntries(assets_).empty());
}

TEST_F(DragOut, AnAddressIsDownloadedIntoTheAssetsAndDragged)
{
    kvtest::TempDir served;
    kvtest::WriteFile(served / "report.pdf", "%PDF-1.4 body");
    kvtest::StaticServer server(served.path());
    ASSERT_TRUE(server.running());
    QueueDragAction("drop");
    kvtest::LoggedErrors errors;
    PageDrags("'" + server.Url("/report.pdf") + "'");
    const std::vector<DragRecord> drags = DragRecords();
    ASSERT_EQ(drags.size(), 1u) << CUtils::WstringToStringUTF8(CKVLoggerTestAccess::ConsoleBuffer());
    ASSERT_EQ(drags[0].paths.size(), 1u);
    const std::string dropped = Utf8(drags[0].paths[0]);
    EXPECT_EQ(dropped.rfind(assets_, 0), 0u) << dropped;
    EXPECT_EQ(kvtest::ReadFile(dropped), "%PDF-1.4 body");
}

TEST_F(DragOut, TheDataObjectAndDropSourceAnswerTheirMethods)
{
    auto* data = new DragDataObject(L"/x");
    void* out = nullptr;
    EXPECT_EQ(data->QueryInterface(Iid::DataObject, &out), kS_OK);
    EXPECT_EQ(out, static_cast<IDataObject*>(data));
    EXPECT_EQ(data->QueryInterface(Iid::DropSource, &out), kE_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(data->Release(), 1u);
    FORMATETC text{1, nullptr, kDVASPECT_CONTENT, -1, kTYMED_HGLOBAL};
    FORMATETC drop = DragDataObject::Format();
    FORMATETC dropOnFile = drop;
    dropOnFile.tymed = 2;
    STGMEDIUM medium;
    EXPECT_EQ(data->GetData(&text, &medium), kDV_E_FORMATETC);
    EXPECT_EQ(data->GetData(&dropOnFile, &medium), kDV_E_FORMATETC);
    EXPECT_EQ(data->QueryGetData(&text), kDV_E_FORMATETC);
    EXPECT_EQ(data->QueryGetData(&dropOnFile), kDV_E_FORMATETC);
    SetGlobalAllocFails(true);
    EXPECT_EQ(data->GetData(&drop, &medium), kE_OUTOFMEMORY);
    SetGlobalAllocFails(false);
    FORMATETC copy;
    EXPECT_EQ(data->GetCanonicalFormatEtc(&text, &copy), kDATA_S_SAMEFORMATETC);
    EXPECT_EQ(copy.cfFormat, 1);
    IEnumFORMATETC* formats = nullptr;
    EXPECT_EQ(data->EnumFormatEtc(kDATADIR_SET, &formats), kE_NOTIMPL);
    EXPECT_EQ(data->GetDataHere(&drop, &medium), kE_NOTIMPL);
    EXPECT_EQ(data->SetData(&drop, &medium, false), kE_NOTIMPL);
    EXPECT_EQ(data->DAdvise(&drop, 0, nullptr, nullptr), kE_NOTIMPL);
    EXPECT_EQ(data->DUnadvise(0), kE_NOTIMPL);
    EXPECT_EQ(data->EnumDAdvise(nullptr), kE_NOTIMPL);
    EXPECT_EQ(data->Release(), 0u);

    auto* source = new DragDropSource();
    EXPECT_EQ(source->QueryContinueDrag(true, kMK_LBUTTON), kDRAGDROP_S_CANCEL);
    EXPECT_EQ(source->QueryContinueDrag(true, 0), kDRAGDROP_S_CANCEL);
    EXPECT_EQ(source->QueryContinueDrag(false, 0), kDRAGDROP_S_DROP);
    EXPECT_EQ(source->QueryContinueDrag(false, kMK_LBUTTON), kS_OK);
    EXPECT_EQ(source->QueryContinueDrag(false, kMK_RBUTTON), kS_OK);
    EXPECT_EQ(source->GiveFeedback(kDROPEFFECT_COPY), kDRAGDROP_S_USEDEFAULTCURSORS);
    EXPECT_EQ(source->QueryInterface(Iid::DataObject, &out), kE_NOINTERFACE);
    EXPECT_EQ(source->Release(), 0u);
}

TEST_F(DragOut, CredentialsAreWrittenReadAndListed)
{
    EXPECT_EQ(Run("JSON.stringify(korvel.credentials())"), "[]");
    EXPECT_EQ(Run("korvel.credentials('none')"), "false");
    EXPECT_EQ(Run("korvel.credentials('srv', 'me', 'p\\u0141ss')"), "true");
    EXPECT_EQ(Run("JSON.stringify(korvel.credentials('srv'))"), "{\"username\":\"me\",\"password\":\"p\xC5\x81ss\"}");
    // Two arguments store an empty password; a fourth is ignored.
    EXPECT_EQ(Run("korvel.credentials('two', 'you')"), "true");
    EXPECT_EQ(Run("JSON.stringify(korvel.credentials('two'))"), "{\"username\":\"you\",\"password\":\"\"}");
    EXPECT_EQ(Run("korvel.credentials('srv', 'me2', 'x', 'ignored')"), "true");
    EXPECT_EQ(Run("korvel.credentials('srv').username"), "me2");
    EXPECT_EQ(Run("JSON.stringify(korvel.credentials())"), "[\"srv\",\"two\"]");
    // An empty target is no entry; a value that is not a string reads as empty.
    EXPECT_EQ(Run("korvel.credentials('', 'u', 'p')"), "false");
    EXPECT_EQ(Run("korvel.credentials(5, 'u', 'p')"), "false");
    EXPECT_EQ(Run("korvel.credentials('num', 7)"), "true");
    EXPECT_EQ(Run("korvel.credentials('num').username"), "");
    // A store that refuses persisted entries gets a session entry.
    kvos::cred::SetPersistentWritesRefused(true);
    EXPECT_EQ(Run("korvel.credentials('session', 'me', 'pw')"), "true");
    EXPECT_EQ(Run("korvel.credentials('session').password"), "pw");
    kvos::cred::Credential entry;
    ASSERT_TRUE(kvos::cred::Read(u"session", kvos::cred::kTypeGeneric, entry));
    EXPECT_EQ(entry.persist, kvos::cred::kPersistSession);
    EXPECT_EQ(entry.blob, std::string("p\0w\0", 4));
    ASSERT_TRUE(kvos::cred::Read(u"srv", kvos::cred::kTypeGeneric, entry));
    EXPECT_EQ(entry.persist, kvos::cred::kPersistLocalMachine);
    EXPECT_EQ(entry.type, kvos::cred::kTypeGeneric);
    EXPECT_EQ(entry.flags, 0u);
    EXPECT_TRUE(entry.comment.empty());
    EXPECT_TRUE(entry.targetAlias.empty());
}
