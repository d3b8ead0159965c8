// The add-on's main-thread messages, its undoable operations and the RRF
// export, with the add-on object on the test's thread as the host's main thread.
#include "Addon.h"
#include "Addon/AddonTestSupport.h"
#include "FileProcessor.h"
#include "Foundation/KVException.h"
#include "Foundation/LocalizationManager.h"
#include "Utils/CUtils.h"
#include "VanteosOnHost.h"
#include "host/api/HostControl.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace addontest;

namespace {

// Box texts are UTF-8, so localised wide texts are converted before they are compared.
std::string N(const std::wstring& text) { return CUtils::WstringToStringUTF8(text); }

// What the package processor does, chosen by the test.
class ScriptedProcessor : public vanteo::FileProcessor
{
public:
    using FileProcessor::FileProcessor;
    // A walk that gives nothing, as a broken package would.
    void ProcessFilesOfDirectory(vanteo::ProcessResult& result, const std::wstring&, int, MKVProgressListener*) override
    {
        // A default result makes DoProcessFilesOfDirectory take its "No result set" path, whatever
        // the directory is.
        result = vanteo::ProcessResult{};
    }
    bool CreateParsedDocuments(CDocumentXMLParser*, std::wstring*, void*) override { return succeed; }
    bool CreateMesh(GeoMesh*, std::wstring*, MKVProgressListener*) override { return succeed; }
    bool CreateAttributes(CMaterialXMLParser*, std::wstring*, void*) override
    {
        // This override throws a KVException and CreateWorksheet a standard exception, so one test
        // covers both kinds on their way to the sender.
        throw KVException(77, "attributes went wrong");
    }
    bool CreateWorksheet(const std::wstring&, const std::wstring&, bool) override
    {
        throw std::runtime_error("worksheet went wrong");
    }
    // False by default: a test that wants the mesh or the documents to work has to set it first.
    bool succeed = false;
};

class Operation : public UndoableOperation
{
public:
    explicit Operation(bool fail) : fail_(fail) {}
    void Execute() override
    {
        // Thrown before the host is asked for anything, so the failing run creates no wall.
        if (fail_)
            throw KVException("the operation failed");
        kvhost::Element wall;
        kvhost::GetElementDefaults(kvhost::ElementType_Wall, wall);
        kvhost::CreateElement(wall);
    }
    // The host records this name as the undo step, and the test compares it letter by letter.
    std::wstring GetName() override { return L"Add a wall"; }

private:
    bool fail_;
};

class AddonMessages : public vanteotest::AddonOnHost
{
protected:
    void SetUp() override
    {
        AddonOnHost::SetUp();
        MakeAddon();
        // The raw pointer is taken before the move, because afterwards the add-on owns the
        // processor. It is valid as long as the add-on keeps this one.
        auto made = std::make_unique<ScriptedProcessor>(*addon);
        processor = made.get();
        addon->SetFileProcessor(std::move(made));
    }
    int Send(int id, void* data = nullptr)
    {
        int result = 0;
        // The message is sent from a worker while the test's thread pumps as the main thread; sent
        // and awaited on one thread, it would find nobody to serve it. The result is read after
        // the pumping has ended.
        WhilePumping([&] { result = addon->Send(id, 0, data); });
        return result;
    }
    std::vector<kvos::ui::BoxRecord> Boxes() { return kvos::ui::Records(); }

    ScriptedProcessor* processor = nullptr;
};

} // namespace

TEST_F(AddonMessages, TestAnswersZeroAndUnknownIdsAnswerNotHandledSilently)
{
    EXPECT_EQ(Send(AddonBase::ETest), 0);
    EXPECT_EQ(Send(4711), AddonBase::kResultNotHandled);
    // An id inside the usual range is checked beside the far-off 4711; MessageName has no name for
    // 24 either.
    EXPECT_EQ(Send(24), AddonBase::kResultNotHandled);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(AddonMessages, AFailingMeshShowsTheMeshTextOthersTheGenericLine)
{
    // Both start as true, so the checks below pass only if the calls really returned false.
    bool mesh = true, documents = true;
    WhilePumping([&] {
        std::wstring report;
        mesh = vanteo::Addon::SendCreateMesh(*addon, nullptr, &report, nullptr);
        documents = vanteo::Addon::SendCreateParsedDocuments(*addon, nullptr, &report, nullptr);
    });
    EXPECT_FALSE(mesh);
    EXPECT_FALSE(documents);
    const auto boxes = Boxes();
    // ASSERT stops the test here, since the lines below index both boxes. They stand in the order
    // of sending, the mesh first.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, N(LocalizationManager::GetW(LocalizedStringCode::STR_GEOMESH_ERROR)));
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[1].text, "Error while processing HandleCustomUserMessage ECreateParsedDocuments err: -5");
}

TEST_F(AddonMessages, WorkThatSucceedsAnswersZeroWithoutABox)
{
    processor->succeed = true;
    // Starts as false, the opposite of the failing tests, so that success has to come from the
    // call.
    bool mesh = false;
    WhilePumping([&] {
        std::wstring report;
        mesh = vanteo::Addon::SendCreateMesh(*addon, nullptr, &report, nullptr);
    });
    EXPECT_TRUE(mesh);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(AddonMessages, ExceptionsInTheWorkReachTheSenderAsFailure)
{
    bool attributes = true, worksheet = true;
    WhilePumping([&] {
        std::wstring report;
        attributes = vanteo::Addon::SendCreateAttributes(*addon, nullptr, &report, nullptr);
        worksheet = vanteo::Addon::SendCreateWorksheet(*addon, L"sheet", L"text", true);
    });
    EXPECT_FALSE(attributes);
    EXPECT_FALSE(worksheet);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    // A search from position 0 that must return 0 is a test for the beginning; the rest of the
    // text holds the exception's details, of which the next check wants just the message.
    EXPECT_EQ(boxes[0].text.rfind("Error in HandleCustomMessageQueue - request ECreateAttributes exc:", 0), 0u)
        << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("attributes went wrong"), std::string::npos);
    EXPECT_EQ(boxes[0].caption, N(LocalizationManager::GetW(LocalizedStringCode::STR_OPERATION_RESULT)));
    // The standard exception is reported under another heading, and here the whole text is fixed.
    EXPECT_EQ(boxes[1].text, "Error in CreateDocumentStatic - exc: worksheet went wrong");
}

TEST_F(AddonMessages, MessageNamesAsPrinted)
{
    // The spellings are the expected output; tidying them here would make the test fail.
    EXPECT_EQ(vanteo::Addon::MessageName(5), L"EHandleProcessCompeted");
    EXPECT_EQ(vanteo::Addon::MessageName(7), L"EBrindServerWindowToForeground");
    EXPECT_EQ(vanteo::Addon::MessageName(12), L"EHandleRequestInUIThread");
    EXPECT_EQ(vanteo::Addon::MessageName(2), L"UnknownCommand");
    // Ids 2 and 24 share the fallback name.
    EXPECT_EQ(vanteo::Addon::MessageName(24), L"UnknownCommand");
}

TEST_F(AddonMessages, UndoableOperationsAreOneHostStepOrAKVExceptionWithTheHostCode)
{
    Operation ok(false);
    addon->ExecuteUndoableOperation(&ok);
    EXPECT_EQ(kvhost::control::UndoSteps(), std::vector<std::u16string>{u"Add a wall"});
    Operation failing(true);
    try {
        addon->ExecuteUndoableOperation(&failing);
        FAIL() << "no exception";
    } catch (const KVException& e) {
        // Execute throws with a message and no code, yet the caller receives the host's code for
        // the failed step.
        EXPECT_EQ(e.GetErrorCode(), -2130312308);
    }
    // Still one: the failed operation left no step to undo.
    EXPECT_EQ(kvhost::control::UndoSteps().size(), 1u);
    // From a worker the operation is run on the main thread, as one more step.
    WhilePumping([&] { addon->ExecuteUndoableOperation(&ok); });
    EXPECT_EQ(kvhost::control::UndoSteps().size(), 2u);
}

TEST_F(AddonMessages, PackageRunWithoutResultWritesTheReportLine)
{
    std::wstring report;
    // The path need not exist, because the scripted walk ignores it. The caller's report and the
    // host's report line carry different texts, and both are checked.
    EXPECT_FALSE(addon->DoProcessFilesOfDirectory(L"/nowhere", report, nullptr));
    EXPECT_EQ(report, L"No result set");
    const auto lines = kvhost::control::ReportLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], u"Error: DoProcessDirectory did not completed successfully");
}

TEST_F(AddonMessages, RrfExportUntitledWithoutTheFileAndCopiedThroughTheDialog)
{
    const std::string nothing = N(LocalizationManager::GetW(LocalizedStringCode::STR_NOTHING_TO_EXPORT));
    // Never saved: false after the warning.
    EXPECT_FALSE(addon->DoPelluraExportRRFFile());
    // Box records pile up over the test, so the expected count grows from 1 to 2 instead of
    // starting again.
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, nothing);

    kvtest::TempDir dir;
    std::string error;
    // Saving gives the project a folder and the base name "house", by which the export looks for
    // house.rrf.
    ASSERT_EQ(kvhost::control::SaveProject(dir / "house.json", error), 0) << error;
    // Saved, but no RRF file beside it: true after the same warning.
    EXPECT_TRUE(addon->DoPelluraExportRRFFile());
    ASSERT_EQ(Boxes().size(), 2u);
    EXPECT_EQ(Boxes()[1].text, nothing);

    // The pattern starts 3, 10, 17 and, as 7 is odd, runs through all 256 byte values, zero
    // included. A copy that stops at a zero byte would differ, and 70000 bytes also exceed a 64 KB
    // block.
    std::string bytes(70000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + 3);
    kvtest::WriteFile(dir / "house.rrf", bytes);
    // Cancelled: false, nothing written.
    EXPECT_FALSE(addon->DoPelluraExportRRFFile());
    // The chosen name without extension gets ".rrf".
    kvhost::control::QueueAnswer(dir / "copy");
    EXPECT_TRUE(addon->DoPelluraExportRRFFile());
    ASSERT_TRUE(kvtest::FileExists(dir / "copy.rrf"));
    // cmp exits with 0 only when the two files are identical byte for byte.
    EXPECT_EQ(kvtest::Run({"cmp", dir / "house.rrf", dir / "copy.rrf"}).exitCode, 0);
    // A file already there is replaced.
    kvtest::WriteFile(dir / "other.rrf", "old");
    kvhost::control::QueueAnswer(dir / "other.rrf");
    EXPECT_TRUE(addon->DoPelluraExportRRFFile());
    EXPECT_EQ(kvtest::Run({"cmp", dir / "house.rrf", dir / "other.rrf"}).exitCode, 0);
    bool dialogSeen = false;
    // The transcript must show the save dialog with the rrf type, proof that the name was asked
    // for and not made up.
    for (const std::string& l : kvhost::control::TranscriptLines())
        dialogSeen |= l.find("file dialog save [] rrf (RRFFileManager/") != std::string::npos;
    EXPECT_TRUE(dialogSeen);
    // Still two: neither the cancelled export nor the successful ones showed a further box.
    EXPECT_EQ(Boxes().size(), 2u);
}
