// Detection results, warnings, file CRCs against python3 zlib and rhash, and
// the cache, with a fake Java runtime as the signer.
#include "Signing/QrDetection.h"
#include "Signing/SignerInterface.h"
#include "SigningTestSupport.h"
#include "support/TestSupport.h"
#include "support/Thrown.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <thread>

using namespace kvsigntest;
using kvtest::ThrownText;

namespace {

class Detection : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        fake_ = InstallFakeJava();
    }

    std::string fake_;
};

std::string CapturedStdout(const std::function<void()>& f)
{
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

} // namespace

TEST(DetectionResults, RecordsAreRead)
{
    const std::vector<ImageDataDump> found = ParseQrDetectionResults(
        W("[INFO] start\nQR Code detection results:\n" + ResultsAnswer({2, 3}).substr(27) + "done\n"));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].Page, 2);
    EXPECT_EQ(found[1].Page, 3);
    EXPECT_FLOAT_EQ(found[1].QRCodeRectangle.X, 110);
    EXPECT_FLOAT_EQ(found[1].QRCodeRectangle.Y, 200.5f);
    EXPECT_FLOAT_EQ(found[1].QRCodeRectangle.Height, 60);
    EXPECT_FLOAT_EQ(found[1].Angle, 45.7f);
    EXPECT_EQ(found[1].Identificator, "code1");
    EXPECT_EQ(found[0].Image.ImagePath, "page");
    EXPECT_FLOAT_EQ(found[0].Image.Bounds.Height, 842);

    // Missing members read as null; a missing record is refused.
    const auto one =
        ParseQrDetectionResults(L"QR Code detection results:[{\"Image\":{\"Bounds\":{}},\"QRCodeRectangle\":{}}]");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].Page, 0);
    EXPECT_EQ(one[0].Identificator, "");
    EXPECT_FALSE(one[0].IsFullImage);

    EXPECT_TRUE(ParseQrDetectionResults(L"no marker [1,2]").empty());
    EXPECT_TRUE(ParseQrDetectionResults(L"QR Code detection results:\n[]\n").empty());
    // Identifiers beyond ASCII keep their text.
    EXPECT_EQ(ParseQrDetectionResults(L"QR Code detection results:[{\"Image\":{\"Bounds\":{}},\"QRCodeRectangle\":{},"
                                      L"\"Identificator\":\"\u00e9\u4e2d\"}]")[0]
                  .Identificator,
              "\xc3\xa9\xe4\xb8\xad");
}

TEST(DetectionResults, MalformedResultsFail)
{
    struct Case
    {
        const wchar_t* output;
        const char* error;
    };
    const Case cases[] = {
        {L"QR Code detection results:\n[{\"Page\":1}\n",
         "Failed to parse JSON output: Parsed JSON output is null or invalid: "},
        {L"QR Code detection results:\n[1]\n", "Failed to parse JSON output: Invalid JSON for ImageDataDump"},
        {L"QR Code detection results:[{\"QRCodeRectangle\":{}}]",
         "Failed to parse JSON output: Invalid JSON for ImageWrapper"},
        {L"QR Code detection results:[{\"Image\":{\"Bounds\":{}}}]",
         "Failed to parse JSON output: Invalid JSON for RectangleF"},
        {L"QR Code detection results:[{\"Image\":{\"Bounds\":5},\"QRCodeRectangle\":{}}]",
         "Failed to parse JSON output: Invalid JSON for RectangleF"},
        {L"QR Code detection results:[{\"Image\":{\"Bounds\":{}},\"QRCodeRectangle\":{},\"Page\":\"two\"}]",
         "Failed to parse JSON output: "},
        {L"QR Code detection results:\n{\"a\":1}]", "Failed to parse JSON output: "},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        const std::string thrown = ThrownText([&] { ParseQrDetectionResults(c.output); });
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(thrown.compare(0, std::strlen(c.error), c.error), 0) << thrown;
        EXPECT_EQ(err.compare(0, 27, "Error parsing JSON output: "), 0) << err;
    }
}

TEST(DetectionResults, WarningsAreCollected)
{
    EXPECT_EQ(
        CollectSignerWarnings(L"a\n[WARNING] w1\r\nb [SEVERE] s\nPdf difference: 3\n[warning] no\nlast [WARNING]"),
        L"Warning: [WARNING] w1\rWarning: b [SEVERE] sWarning: Pdf difference: 3Warning: last [WARNING]");
    EXPECT_EQ(CollectSignerWarnings(L"nothing\n"), L"");
}

TEST_F(Detection, FileCrcsMatchZlibAndRhash)
{
    kvtest::WriteFile(root_ / "nine", "123456789");
    EXPECT_EQ(ComputeFileCrc(W(root_ / "nine")), L"cbf43926");
    for (size_t size : {size_t(0), size_t(1), size_t(8191), size_t(8192), size_t(8193), size_t(3 * 8192 + 5)}) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 131 + 7) & 0xFF);
        const std::string path = root_ / ("f" + std::to_string(size));
        kvtest::WriteFile(path, bytes);
        const std::string ours = U8(ComputeFileCrc(W(path)));
        const kvtest::ProcessResult py = kvtest::Run(
            {"python3", "-c", "import sys,zlib; print('%08x' % zlib.crc32(open(sys.argv[1],'rb').read()))", path});
        EXPECT_EQ(ours, kvtest::TrimNewlines(py.out)) << size;
        if (kvtest::HaveProgram("rhash")) {
            const kvtest::ProcessResult rh = kvtest::Run({"rhash", "--crc32", "--simple", path});
            EXPECT_EQ(ours, rh.out.substr(0, 8)) << size;
        }
    }
    EXPECT_EQ(ThrownText([&] { ComputeFileCrc(W(root_ / "none")); }), "File does not exist: " + root_ / "none");
    CUtils::CreateDirectories(W(root_ / "folder"), false);
    EXPECT_EQ(ThrownText([&] { ComputeFileCrc(W(root_ / "folder")); }),
              "Failed to open file for CRC computation: " + root_ / "folder");
    if (geteuid() != 0) {
        kvtest::WriteFile(root_ / "locked", "x");
        chmod((root_ / "locked").c_str(), 0);
        EXPECT_EQ(ThrownText([&] { ComputeFileCrc(W(root_ / "locked")); }),
                  "Failed to open file for CRC computation: " + root_ / "locked");
    }
}

TEST_F(Detection, TheCacheRunsTheSignerOncePerContent)
{
    kvtest::WriteFile(fake_ + "/answer", "[WARNING] odd font\n" + ResultsAnswer({1}));
    kvtest::WriteFile(root_ / "a.pdf", "%PDF-1.4 same");
    CUtils::CreateDirectories(W(root_ / "sub"), false);
    kvtest::WriteFile(root_ / "sub/b.pdf", "%PDF-1.4 same");
    SignerInterface signer;

    std::wstring warnings = L"before ";
    std::string out =
        CapturedStdout([&] { EXPECT_EQ(signer.GetFoundImages(W(root_ / "a.pdf"), warnings).size(), 1u); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(warnings, L"Warning: [WARNING] odd font");
    EXPECT_EQ(FakeRuns(fake_), 1);

    // The same content elsewhere, under a relative path: the cached results.
    ASSERT_EQ(chdir(root_.path().c_str()), 0);
    warnings = L"kept";
    out = CapturedStdout([&] { EXPECT_EQ(signer.GetFoundImages(L"sub/b.pdf", warnings).size(), 1u); });
    EXPECT_EQ(out, "Cache hit. Returning cached results.\n");
    EXPECT_EQ(warnings, L"kept");
    EXPECT_EQ(FakeRuns(fake_), 1);

    // Changed in place: detected again, and the task is about the resolved path.
    kvtest::WriteFile(root_ / "a.pdf", "%PDF-1.4 changed");
    kvtest::WriteFile(fake_ + "/answer", ResultsAnswer({1, 2}));
    EXPECT_EQ(signer.GetFoundImages(L"a.pdf", warnings).size(), 2u);
    EXPECT_EQ(FakeRuns(fake_), 2);
    EXPECT_EQ(ThrownText([&] { signer.GetFoundImages(L"none.pdf", warnings); }),
              "PDF file not found: " + root_ / "none.pdf");
    // Drive letters and leading backslashes mark absolute paths too.
    for (const char* absolute : {"C:\\a.pdf", "\\\\server\\share\\a.pdf", "/nowhere/a.pdf"})
        EXPECT_EQ(ThrownText([&] { signer.GetFoundImages(W(absolute), warnings); }),
                  std::string("PDF file not found: ") + absolute);
    // Nothing of the tasks is left in the temp folder.
    EXPECT_EQ(kvtest::FolderEntries(U8(CUtils::GetTempPathKV())), std::vector<std::string>{});
}

TEST_F(Detection, AFailedDetectionLeavesNoEntryBehind)
{
    kvtest::WriteFile(root_ / "a.pdf", "%PDF-1.4 x");
    kvtest::WriteFile(fake_ + "/answer.1",
                      "Exception in thread \"main\" java.lang.Error: broken\n\tat kvsigner.Main\n");
    kvtest::WriteFile(fake_ + "/exit.1", "1");
    kvtest::WriteFile(fake_ + "/answer.2", "QR Code detection results:\n[1]\n");
    kvtest::WriteFile(fake_ + "/answer", ResultsAnswer({4}));
    SignerInterface signer;
    std::wstring warnings;
    // A failed run without results is an error, not "no codes".
    EXPECT_EQ(ThrownText([&] { signer.GetFoundImages(W(root_ / "a.pdf"), warnings); }),
              "Exception in thread \"main\" java.lang.Error: broken");
    testing::internal::CaptureStderr();
    EXPECT_EQ(ThrownText([&] { signer.GetFoundImages(W(root_ / "a.pdf"), warnings); }),
              "Failed to parse JSON output: Invalid JSON for ImageDataDump");
    testing::internal::GetCapturedStderr();
    const auto found = signer.GetFoundImages(W(root_ / "a.pdf"), warnings);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Page, 4);
    EXPECT_EQ(FakeRuns(fake_), 3);
    EXPECT_EQ(kvtest::FolderEntries(U8(CUtils::GetTempPathKV())), std::vector<std::string>{});
}

TEST_F(Detection, WaitersShareTheRunningDetection)
{
    kvtest::WriteFile(root_ / "a.pdf", "%PDF-1.4 shared");
    kvtest::WriteFile(fake_ + "/delay", "0.4");
    kvtest::WriteFile(fake_ + "/answer", ResultsAnswer({1}));
    SignerInterface signer;
    std::vector<size_t> sizes(4);
    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    for (size_t i = 0; i < sizes.size(); ++i)
        threads.emplace_back([&, i] {
            std::wstring warnings;
            sizes[i] = signer.GetFoundImages(W(root_ / "a.pdf"), warnings).size();
        });
    for (std::thread& t : threads)
        t.join();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(sizes, std::vector<size_t>(4, 1));
    EXPECT_EQ(FakeRuns(fake_), 1);
}

TEST_F(Detection, FailedWaitersTryThemselves)
{
    // The first detection fails while others wait: one of them runs anew.
    kvtest::WriteFile(root_ / "a.pdf", "%PDF-1.4 retry");
    kvtest::WriteFile(fake_ + "/delay", "0.4");
    kvtest::WriteFile(fake_ + "/answer.1", "An error occurred: no\n");
    kvtest::WriteFile(fake_ + "/exit.1", "1");
    kvtest::WriteFile(fake_ + "/answer", ResultsAnswer({1}));
    SignerInterface signer;
    std::vector<std::string> outcomes(3);
    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    for (size_t i = 0; i < outcomes.size(); ++i)
        threads.emplace_back([&, i] {
            std::wstring warnings;
            outcomes[i] = ThrownText([&] { signer.GetFoundImages(W(root_ / "a.pdf"), warnings); });
        });
    for (std::thread& t : threads)
        t.join();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), "An error occurred: no\n"), 1);
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), "(nothing thrown)"), 2);
    EXPECT_EQ(FakeRuns(fake_), 2);
}

TEST_F(Detection, AFullHeapIsTriedAgain)
{
    kvtest::WriteFile(root_ / "a.pdf", "%PDF-1.4 heap");
    kvtest::WriteFile(fake_ + "/answer.1",
                      "Error occurred during initialization of VM\nCould not reserve enough space for object heap\n");
    kvtest::WriteFile(fake_ + "/exit.1", "1");
    kvtest::WriteFile(fake_ + "/answer", ResultsAnswer({1, 1}));
    SignerInterface signer;
    std::wstring warnings;
    EXPECT_EQ(signer.GetFoundImages(W(root_ / "a.pdf"), warnings).size(), 2u);
    EXPECT_EQ(FakeRuns(fake_), 2);
}

TEST_F(Detection, LinesThatAreNotUtf8ReadAsEmpty)
{
    kvtest::WriteFile(root_ / "a.pdf", "%PDF-1.4 a");
    kvtest::WriteFile(root_ / "b.pdf", "%PDF-1.4 b");
    kvtest::WriteFile(fake_ + "/answer.1", "QR Code detection results:\n[\n\xff\xfe\n]\n");
    kvtest::WriteFile(fake_ + "/answer.2", "QR Code detection results:\n[{\"Identificator\":\"\xc3(\"}]\n");
    SignerInterface signer;
    std::wstring warnings;
    EXPECT_TRUE(signer.GetFoundImages(W(root_ / "a.pdf"), warnings).empty());
    testing::internal::CaptureStderr();
    const std::string thrown = ThrownText([&] { signer.GetFoundImages(W(root_ / "b.pdf"), warnings); });
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(thrown.rfind("Failed to parse JSON output: Parsed JSON output is null or invalid: ", 0), 0u) << thrown;
}
