// Analysis and signing through the real signer program (kvsigner.jar on the
// system's Java), checked with pdftoppm + zbarimg, pdfsig and qpdf.
#include "Signing/SignerInterface.h"
#include "SigningTestSupport.h"
#include "support/TestSupport.h"
#include "support/Thrown.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <map>

using namespace kvsigntest;
using kvtest::ThrownText;

namespace {

// Fixture for runs of the signer program. Each test gets its own root folder with an "out" folder
// in it, and is skipped when the jar or the Python library that draws the test PDFs is missing.
// Canned replaces the program's answer where a test needs output that is hard to provoke.
class RealSigner : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        // The base class comes first because root_ is used below. A skip returns from SetUp at
        // once, and the test body is then not run.
        kvtest::RootedTest::SetUp();
        if (!HaveSignerJar())
            GTEST_SKIP() << "kvsigner.jar was not built";
        if (!HavePython("reportlab"))
            GTEST_SKIP() << "python3-reportlab missing";
        // Tests that sign into this folder need it to exist: a missing output folder is reported
        // as access denied.
        CUtils::CreateDirectories(W(root_ / "out"), false);
    }

    // A PDF of one page with one code at (100, 300), 80 points wide.
    std::string CodedPdf(const std::string& name, const std::string& text = "sign-here")
    {
        const std::string path = root_ / name;
        // The numbers in braces are page, text, left and lower edge, size and turn in degrees; the
        // 1 before them is the page count.
        MakeQrPdf(path, 1, {{1, text, 100, 300, 80, 0}});
        return path;
    }

    // A canned answer of the signer: its lines and its exit code.
    // Only the task named gets it when a task is given.
    void Canned(const std::string& lines, int exitCode, const char* task = nullptr)
    {
        // The first line of the file sets the exit code, and the rest is printed as the signer's
        // output.
        kvtest::WriteFile(root_ / "canned", "exit " + std::to_string(exitCode) + "\n" + lines);
        // The old settings are dropped before new ones are made. In a plain assignment the new
        // object would be built first and the old one destroyed after it, on top of the new value.
        // The reset also lifts an earlier limit to one task when the next call names none.
        script_.reset();
        scriptTask_.reset();
        script_ = std::make_unique<kvtest::ScopedEnv>("KVSIGNER_SCRIPT", root_ / "canned");
        if (task)
            scriptTask_ = std::make_unique<kvtest::ScopedEnv>("KVSIGNER_SCRIPT_TASK", task);
    }

    // Tests compare this with an empty list after successful and failed runs alike: a task file
    // must not outlast its run.
    std::vector<std::string> TempEntries() { return kvtest::FolderEntries(U8(CUtils::GetTempPathKV())); }

    // The settings live as long as the fixture, so a canned answer holds until the end of its test
    // or the next call of Canned.
    std::unique_ptr<kvtest::ScopedEnv> script_;
    std::unique_ptr<kvtest::ScopedEnv> scriptTask_;
};

// Returns what f writes to standard output. f must not throw, because the capture would then stay
// on.
std::string Captured(const std::function<void()>& f)
{
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

// zbarimg's codes of every page of the PDF, rendered by pdftoppm.
std::map<int, std::vector<std::string>> ZbarCodes(const std::string& pdf, const std::string& folder)
{
    // Maps a page number, counted from 1, to the sorted texts of its codes. Pages without a code
    // have no entry, so an empty map means that no code was read in the whole PDF. The folder must
    // exist and hold no page images of another PDF, since all of them are read.
    std::map<int, std::vector<std::string>> codes;
    kvtest::Run({"pdftoppm", "-r", "150", "-png", pdf, folder + "/page"});
    for (const std::string& name : kvtest::FolderEntries(folder)) {
        if (name.rfind("page-", 0) != 0)
            continue;
        // The number starts after the five characters of "page-" and stoi stops at the dot, so
        // page-02.png gives 2, with or without a leading zero.
        const int page = std::stoi(name.substr(5));
        const kvtest::ProcessResult r = kvtest::Run({"zbarimg", "-q", "--raw", folder + "/" + name});
        std::vector<std::string> found = CUtils::Split(r.out, '\n', true, true);
        // The order in which codes on a page are found carries no meaning, so both sides of a
        // comparison are sorted.
        std::sort(found.begin(), found.end());
        if (!found.empty())
            codes[page] = found;
    }
    return codes;
}

std::string PdfSig(const std::string& pdf) { return kvtest::Run({"pdfsig", pdf}).out; }

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    // The search goes on one character after each hit, so overlapping hits count: "aa" occurs
    // twice in "aaa". The part must not be empty, as an empty text is found at each position.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace

TEST_F(RealSigner, AnalyzeFindsTheCodeAndAsksOnce)
{
    const std::string pdf = CodedPdf("a.pdf");
    SignerInterface signer;
    EXPECT_TRUE(signer.IsJavaInstalled());
    std::string result = "start\n";
    // A missing file does not fail the analysis as long as another one can be read. The message is
    // added to the text already in result.
    EXPECT_EQ(signer.Analyze({W(pdf), W(root_ / "missing.pdf")}, result), 1);
    EXPECT_EQ(result, "start\nQR codes successfully detected.\n");
    EXPECT_EQ(TempEntries(), std::vector<std::string>{});

    // Were the signer asked again, this answer would fail the analysis.
    Canned("An error occurred: asked again\n", 1);
    std::string again;
    // The second list is shorter than the first, so the kept answer must not depend on the whole
    // list passed. The line on standard output is the sign that it came from the cache.
    const std::string out = Captured([&] { EXPECT_EQ(signer.Analyze({W(pdf)}, again), 1); });
    EXPECT_EQ(again, "QR codes successfully detected.\n");
    EXPECT_EQ(out, "Cache hit. Returning cached results.\n");
}

TEST_F(RealSigner, AnalyzeAnswersEveryCase)
{
    SignerInterface signer;
    std::string result = "kept";
    // With no files there is nothing to do: the answer is 1 and the text stays untouched.
    EXPECT_EQ(signer.Analyze({}, result), 1);
    EXPECT_EQ(result, "kept");

    // On failure the text is replaced: "kept" is gone afterwards. On success, as with the plain
    // PDF below, the message is appended.
    EXPECT_EQ(signer.Analyze({W(root_ / "missing.pdf")}, result), -30);
    EXPECT_EQ(result, "Error during analysis: Unable to open file.");
    result = "x";
    // A folder exists but is no file, and is answered like a missing one.
    EXPECT_EQ(signer.Analyze({W(root_ / "out")}, result), -30);
    EXPECT_EQ(result, "Error during analysis: Unable to open file.");

    const std::string plain = root_ / "plain.pdf";
    MakeQrPdf(plain, 2, {});
    result = "x\n";
    // 0 means that the analysis worked and found nothing, as opposed to 1 for found codes and -30
    // for an error.
    EXPECT_EQ(signer.Analyze({W(plain)}, result), 0);
    EXPECT_EQ(result, "x\nNo QR codes detected in the PDF.\n");

    kvtest::WriteFile(root_ / "fake.pdf", "this is no PDF at all\n");
    result.clear();
    EXPECT_EQ(signer.Analyze({W(root_ / "fake.pdf")}, result), -30);
    // A find from the back limited to position 0 is a test for the beginning of the text. The
    // words after it come from the program and are not fixed here.
    EXPECT_EQ(result.rfind("Error during analysis: An error occurred: ", 0), 0u) << result;
    EXPECT_EQ(TempEntries(), std::vector<std::string>{});
}

TEST_F(RealSigner, AnalyzeReportsBadResultsAndWarnings)
{
    SignerInterface signer;
    const std::string pdf = CodedPdf("a.pdf");
    // The list in this answer is never closed. The exit code is 0, so the failure has to come from
    // reading the JSON and not from the run.
    Canned("[WARNING] odd xref\r\nQR Code detection results:\n[{\"Page\":1}\n", 0);
    std::string result;
    // Standard error is caught and thrown away for this call, to keep its text out of the test's
    // own output.
    testing::internal::CaptureStderr();
    EXPECT_EQ(signer.Analyze({W(pdf)}, result), -30);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(
        result.rfind("Error during analysis: Failed to parse JSON output: Parsed JSON output is null or invalid: ", 0),
        0u)
        << result;

    Canned("[SEVERE] broken page\nQR Code detection results:\n[]\n", 0);
    result.clear();
    // The same file is analysed again by the same object and the new answer arrives, so the failed
    // analysis before was not cached. An empty list counts as no codes even with a warning in
    // front of it.
    EXPECT_EQ(signer.Analyze({W(pdf)}, result), 0);
    EXPECT_EQ(result, "Warning: [SEVERE] broken pageNo QR codes detected in the PDF.\n");
}

TEST_F(RealSigner, WithoutJavaNothingRuns)
{
    kvtest::ScopedEnv jvm("KORVEL_JVM_FOLDER", root_ / "nothing");
    SignerInterface signer;
    EXPECT_FALSE(signer.IsJavaInstalled());
    std::string result;
    // The file made in this call is used again for Sign below.
    EXPECT_EQ(signer.Analyze({W(CodedPdf("a.pdf"))}, result), -30);
    EXPECT_EQ(result, "Error during analysis: Java executable path is not configured.");
    std::wstring error;
    SignerDummyProgressListener listener;
    // Sign catches the same failure but gives its text a different beginning, and returns false
    // instead of throwing.
    EXPECT_FALSE(signer.Sign({W(root_ / "a.pdf")}, KVConfigPdfParameters(), error, listener));
    EXPECT_EQ(error, L"Failed to sign the PDF using the external Java signer: Java executable path is not configured.");
    EXPECT_EQ(TempEntries(), std::vector<std::string>{});
}

TEST_F(RealSigner, DetectionAgreesWithZbar)
{
    const std::string pdf = root_ / "codes.pdf";
    // The first of the three pages has no code, so the results must carry the true page number and
    // not a running count of pages with codes.
    MakeQrPdf(pdf, 3,
              {{2, "upright", 100, 300, 80, 0}, {2, "turned", 400, 500, 70, 90}, {3, "slant", 300, 150, 90, 30}});
    SignerInterface signer;
    std::wstring warnings;
    const std::vector<ImageDataDump> found = signer.GetFoundImages(W(pdf), warnings);

    // The findings are brought into the shape that ZbarCodes returns, sorted texts by page, so
    // that two independent readers can be compared directly.
    std::map<int, std::vector<std::string>> ours;
    for (const ImageDataDump& d : found)
        ours[d.Page].push_back(d.Identificator);
    for (auto& [page, codes] : ours)
        std::sort(codes.begin(), codes.end());
    CUtils::CreateDirectories(W(root_ / "png"), false);
    EXPECT_EQ(ours, ZbarCodes(pdf, root_ / "png"));
    ASSERT_EQ(found.size(), 3u);

    // Places in points from the lower left; a turned code's box is its
    // bounding box.
    struct Expect
    {
        const char* text;
        float x, y, w, h, angle;
    };
    // A code turns about its lower left corner. At 90 degrees it reaches 70 points to the left, so
    // x is 400 - 70 = 330. At 30 degrees it reaches 90 * sin 30 = 45 to the left, and its box is
    // 90 * (cos 30 + sin 30) = 90 * 1.366, about 123 points, on each side.
    for (const Expect e : {Expect{"upright", 100, 300, 80, 80, 0}, Expect{"turned", 330, 500, 70, 70, 90},
                           Expect{"slant", 300 - 45, 150, 90 * 1.366f, 90 * 1.366f, 30}}) {
        const auto it =
            std::find_if(found.begin(), found.end(), [&](const ImageDataDump& d) { return d.Identificator == e.text; });
        // The iterator is used below, so a code that was not found has to end the test here.
        ASSERT_NE(it, found.end()) << e.text;
        // Detection works on a picture of the page, so edges may be off by 2 points and the angle
        // by 1 degree.
        EXPECT_NEAR(it->QRCodeRectangle.X, e.x, 2) << e.text;
        EXPECT_NEAR(it->QRCodeRectangle.Y, e.y, 2) << e.text;
        EXPECT_NEAR(it->QRCodeRectangle.Width, e.w, 2) << e.text;
        EXPECT_NEAR(it->QRCodeRectangle.Height, e.h, 2) << e.text;
        EXPECT_NEAR(it->Angle, e.angle, 1) << e.text;
        EXPECT_FALSE(it->IsFullImage);
    }
}

TEST_F(RealSigner, SignsThreeFilesThatPdfsigValidates)
{
    KVConfigPdfParameters settings;
    settings.thumbprint =
        AddStoreCertificate("Signer One", {"-addext", "keyUsage=critical,digitalSignature,nonRepudiation"});
    // The output is a folder; each signed file gets the name of its input there.
    settings.output = root_ / "out";
    settings.reason = "Approved";
    settings.location = "Test bench";
    settings.contact = "tests@example.invalid";
    settings.toIncludeSignature = true;
    std::vector<std::wstring> files;
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf"})
        files.push_back(W(CodedPdf(name, std::string("code-") + name)));

    SignerInterface signer;
    SignerDummyProgressListener listener;
    // The starting text shows that a successful run leaves the error string alone.
    std::wstring error = L"untouched";
    ASSERT_TRUE(signer.Sign(files, settings, error, listener)) << U8(error);
    EXPECT_EQ(error, L"untouched");
    ASSERT_EQ(listener.items.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(listener.items[i].code, 0);
        EXPECT_EQ(listener.items[i].message, L"Signed and validated");
        // There is one report per file, in the order in which the files were passed.
        EXPECT_EQ(listener.items[i].fileName, CUtils::GetFileNameFromPath(files[i]));
        const std::string signedPdf = root_ / ("out/" + U8(listener.items[i].fileName));
        const std::string sig = PdfSig(signedPdf);
        EXPECT_EQ(Count(sig, "Signature #"), 1u) << sig;
        // The signature is judged by a program other than the signer. The qpdf check below looks
        // at the structure of the file, which a valid signature alone does not prove.
        EXPECT_NE(sig.find("Signature Validation: Signature is Valid."), std::string::npos) << sig;
        EXPECT_NE(sig.find("Signer Certificate Common Name: Signer One"), std::string::npos) << sig;
        EXPECT_EQ(kvtest::Run({"qpdf", "--check", signedPdf}).exitCode, 0);
    }
    EXPECT_EQ(TempEntries(), std::vector<std::string>{});

    // Signed files are not signed twice.
    std::vector<std::wstring> again = {W(root_ / "out/a.pdf")};
    // The input is now out/a.pdf itself, so another output folder keeps the result from having the
    // same path as the input.
    settings.output = root_ / "out2";
    CUtils::CreateDirectories(W(settings.output), false);
    SignerDummyProgressListener second;
    // A file that is already signed gives code 1 but does not count as unsigned, so the run as a
    // whole succeeds.
    EXPECT_TRUE(signer.Sign(again, settings, error, second)) << U8(error);
    ASSERT_EQ(second.items.size(), 1u);
    EXPECT_EQ(second.items[0].code, 1);
    EXPECT_EQ(second.items[0].message, L"Already signed");
    EXPECT_EQ(second.items[0].fileName, L"a.pdf");
}

TEST_F(RealSigner, CertificatesOfEveryKindSign)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> extra;
        bool pkcs12;
    };
    // Neither a certificate without key usage nor one meant for encipherment is refused. The last
    // row brings its certificate into the store by way of PKCS #12.
    const Case cases[] = {
        {"No Usage", {}, false},
        {"Encipher Only", {"-addext", "keyUsage=keyEncipherment"}, false},
        {"From Pkcs12", {"-addext", "keyUsage=digitalSignature"}, true},
    };
    SignerInterface signer;
    const std::wstring pdf = W(CodedPdf("a.pdf"));
    for (const Case& c : cases) {
        KVConfigPdfParameters settings;
        settings.thumbprint = AddStoreCertificate(c.name, c.extra, c.pkcs12);
        // Each row signs the same a.pdf, so each needs its own folder to keep the results apart.
        // The blanks in the names pass through the output path as well.
        settings.output = root_ / (std::string("out-") + c.name);
        CUtils::CreateDirectories(W(settings.output), false);
        SignerDummyProgressListener listener;
        std::wstring error;
        EXPECT_TRUE(signer.Sign({pdf}, settings, error, listener)) << c.name << ": " << U8(error);
        const std::string sig = PdfSig(settings.output + "/a.pdf");
        EXPECT_NE(sig.find("Signature is Valid."), std::string::npos) << c.name << sig;
    }

    // A thumbprint the store does not hold.
    KVConfigPdfParameters unknown;
    // Forty hexadecimal digits are the length of a SHA-1 thumbprint, so this one is well formed
    // and fails because it is not found.
    unknown.thumbprint = std::string(40, 'a');
    unknown.output = root_ / "out";
    SignerDummyProgressListener listener;
    std::wstring error;
    EXPECT_FALSE(signer.Sign({pdf}, unknown, error, listener));
    ASSERT_EQ(listener.items.size(), 1u);
    EXPECT_EQ(listener.items[0].code, 7);
    EXPECT_EQ(listener.items[0].message, L"Signing error - certificate not found");
    EXPECT_EQ(listener.items[0].fileName, L"a.pdf");
    // The summary names each unsigned file with the message of its report in brackets.
    EXPECT_EQ(error, L"Files not signed: a.pdf (Signing error - certificate not found)");
}

TEST_F(RealSigner, MissingFilesAreLeftOutAndNamed)
{
    const std::string pdf = root_ / "two.pdf";
    // Two codes: the lower one is detected last and takes the signature.
    MakeQrPdf(pdf, 1, {{1, "upper", 100, 600, 60, 0}, {1, "lower", 300, 100, 70, 0}});
    const std::string other = CodedPdf("c.pdf");
    // The task is handed to the signer encrypted. This setting makes it leave a readable copy that
    // the test can parse.
    kvtest::ScopedEnv copy("KVSIGNER_TASK_COPY", root_ / "task.json");
    KVConfigPdfParameters settings;
    settings.thumbprint = AddStoreCertificate("Signer Two");
    settings.output = root_ / "out";
    // The caller's folder must not reach the task; the check of tempdir below expects another one.
    settings.tempdir = "/ignored/";
    SignerInterface signer;
    SignerDummyProgressListener listener;
    std::wstring error;
    // One missing file makes the result false, but the other two are still signed and reported.
    EXPECT_FALSE(signer.Sign({W(pdf), W(root_ / "b.pdf"), W(other)}, settings, error, listener));
    EXPECT_EQ(error, L"Files not signed: b.pdf (file not found)");
    EXPECT_EQ(listener.items.size(), 2u);

    Json::Value task;
    std::string errors;
    const std::string text = kvtest::ReadFile(root_ / "task.json");
    // newCharReader hands over ownership, so the unique_ptr has to delete the reader. The reader
    // does not need the temporary builder afterwards.
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    ASSERT_TRUE(reader->parse(text.data(), text.data() + text.size(), &task, &errors)) << errors;
    ASSERT_EQ(task["documents"].size(), 2u);
    EXPECT_EQ(task["task"].asString(), "sign");
    EXPECT_NE(task["tempdir"].asString(), "/ignored/");
    EXPECT_EQ(task["thumbprint"].asString(), settings.thumbprint);
    // The thumbprint stands once at the top of the task, while input, output, page and place
    // belong to each document. The reference points into task, which must stay unchanged while it
    // is used.
    const Json::Value& first = task["documents"][0];
    EXPECT_EQ(first["input"].asString(), pdf);
    EXPECT_EQ(first["output"].asString(), settings.output);
    // The choice of "lower" shows in the place too: its rectangle starts at 300, 100 and is 70
    // wide, where the upper code would give 100, 600 and 60.
    EXPECT_EQ(first["imageId"].asString(), "lower");
    EXPECT_EQ(first["page"].asInt(), 1);
    EXPECT_NEAR(first["rect"]["x"].asDouble(), 300, 2);
    EXPECT_NEAR(first["rect"]["y"].asDouble(), 100, 2);
    EXPECT_NEAR(first["rect"]["width"].asDouble(), 70, 2);
    // The missing b.pdf leaves no gap: c.pdf moves up to index 1.
    EXPECT_EQ(task["documents"][1]["input"].asString(), other);
}

TEST_F(RealSigner, FailedRunsGiveTheirErrorText)
{
    struct Case
    {
        std::string lines;
        int exitCode;
        std::wstring error;
        int reportedFile; // index of the file the -13 report names; -1: no report
    };
    // Text before "An error occurred" is dropped and what follows is kept, stack lines included.
    // For an uncaught exception the "at" lines are cut off instead, and no -13 report is made.
    // Without output there is a fixed text. With no success line before the error the report names
    // b.pdf, and after one success a.pdf.
    const Case cases[] = {
        {"Starting\nAn error occurred: keystore locked\n\tat kvsigner.Main\n", 1,
         L"An error occurred: keystore locked\n\tat kvsigner.Main\n", 1},
        {"Signed and validated file at: /o/a.pdf\nAn error occurred: disk full\n", 2, L"An error occurred: disk full\n",
         0},
        {"Exception in thread \"main\" java.lang.NullPointerException: empty\n"
         "\tat kvsigner.Signer.run(Signer.java:10)\n  at more\n",
         1, L"Exception in thread \"main\" java.lang.NullPointerException: empty", -1},
        {"", 1, L"Unknown error occurred.", -1},
        {"0 leading zero\n", 1, L"0 leading zero\n", -1},
    };
    const std::vector<std::wstring> files = {W(CodedPdf("a.pdf")), W(CodedPdf("b.pdf", "other"))};
    for (const Case& c : cases) {
        // The answer is limited to the sign task, so the search for codes that comes before it
        // runs for real.
        Canned(c.lines, c.exitCode, "sign");
        SignerInterface signer;
        SignerDummyProgressListener listener;
        std::wstring error;
        EXPECT_FALSE(signer.Sign(files, KVConfigPdfParameters(), error, listener)) << c.lines;
        EXPECT_EQ(error, c.error) << c.lines;
        if (c.reportedFile < 0) {
            // Reports with other codes are allowed here; just the -13 must be absent.
            EXPECT_TRUE(std::none_of(listener.items.begin(), listener.items.end(),
                                     [](const SignerProgressItem& i) { return i.code == -13; }));
            continue;
        }
        // back() needs at least one report.
        ASSERT_FALSE(listener.items.empty());
        EXPECT_EQ(listener.items.back().code, -13);
        EXPECT_EQ(listener.items.back().message, c.error);
        EXPECT_EQ(listener.items.back().fileName, CUtils::GetFileNameFromPath(files[c.reportedFile]));
    }
    EXPECT_EQ(TempEntries(), std::vector<std::string>{});

    // Results that leave a file unsigned fail the run, the reports stay.
    Canned("========== Processing: " + U8(files[0]) +
               " ==========\nError during the signing process: no key\n"
               "Error: The file is already signed: " +
               U8(files[1]) + "\n",
           0, "sign");
    SignerInterface signer;
    SignerDummyProgressListener listener;
    std::wstring error;
    EXPECT_FALSE(signer.Sign(files, KVConfigPdfParameters(), error, listener));
    EXPECT_EQ(error, L"Files not signed: a.pdf (Signing error - no key)");
    ASSERT_EQ(listener.items.size(), 2u);

    EXPECT_FALSE(signer.Sign({}, KVConfigPdfParameters(), error, listener));
    EXPECT_EQ(error,
              L"Failed to sign the PDF using the external Java signer: Document parameters cannot be null or empty.");
    // Missing files are left out before the task is built, so a list of nothing but missing files
    // ends like an empty one.
    EXPECT_FALSE(signer.Sign({W(root_ / "none.pdf")}, KVConfigPdfParameters(), error, listener));
    EXPECT_EQ(error,
              L"Failed to sign the PDF using the external Java signer: Document parameters cannot be null or empty.");
}

TEST_F(RealSigner, TheSignerRefusesDamagedTasks)
{
    const std::string folder = root_ / "task";
    CUtils::CreateDirectories(W(folder), false);
    const std::string path = folder + "/sgncfg_abc123.bin";
    KVConfigPdfParameters doc;
    doc.input = CodedPdf("a.pdf");
    // The same object serves as the general settings and as the single document.
    const std::string json = BuildSignerTask("qrdetect", doc, {doc});
    JavaSignerHelper::EncryptContentToFile(json, W(path));
    const std::string good = kvtest::ReadFile(path);

    SignerDummyProgressListener listener;
    // The undamaged task has to work first; otherwise the refusals below could have another cause
    // than the damage.
    CommandResult r = RunJavaSigner(W(path), listener);
    EXPECT_EQ(r.exitCode, 0) << U8(r.output);
    EXPECT_EQ(ParseQrDetectionResults(r.output).size(), 1u);

    std::string flipped = good;
    // The exclusive or flips a single bit, so the byte is certain to change while the length stays
    // the same.
    flipped[good.size() - 20] ^= 0x10;
    const std::string moved = folder + "/sgncfg_zzz999.bin";
    struct Case
    {
        std::string path;
        std::string bytes;
    };
    // The rows are a short beginning, a loss of the last byte, one flipped bit, the good bytes
    // under another name, and an empty file. The fourth shows that a task is tied to its file
    // name: copied or renamed, it can no longer be read.
    for (const Case& c : {Case{path, good.substr(0, 15)}, Case{path, good.substr(0, good.size() - 1)},
                          Case{path, flipped}, Case{moved, good}, Case{path, ""}}) {
        // Each row writes the whole file anew from its own bytes, so damage does not add up from
        // row to row.
        kvtest::WriteFile(c.path, c.bytes);
        r = RunJavaSigner(W(c.path), listener);
        EXPECT_EQ(r.exitCode, 1) << c.bytes.size();
        EXPECT_EQ(U8(r.output).rfind("An error occurred: the task file cannot be read: ", 0), 0u) << U8(r.output);
    }
    r = RunJavaSigner(W(folder + "/none.bin"), listener);
    EXPECT_EQ(r.exitCode, 1);
}

TEST_F(RealSigner, AnUnwritableOutputIsReported)
{
    KVConfigPdfParameters settings;
    settings.thumbprint = AddStoreCertificate("Signer Three");
    // This folder is never created, and the signer must report that instead of making it.
    settings.output = root_ / "no/such/folder";
    const std::wstring pdf = W(CodedPdf("a.pdf"));
    SignerInterface signer;
    SignerDummyProgressListener listener;
    std::wstring error;
    EXPECT_FALSE(signer.Sign({pdf}, settings, error, listener));
    ASSERT_EQ(listener.items.size(), 1u);
    EXPECT_EQ(listener.items[0].code, 5);
    // The reason after the dash is not fixed here, so just the beginning is compared, and the
    // summary below is built from the message that was reported.
    EXPECT_EQ(listener.items[0].message.rfind(L"Access denied - ", 0), 0u) << U8(listener.items[0].message);
    EXPECT_EQ(listener.items[0].fileName, L"a.pdf");
    EXPECT_EQ(error, L"Files not signed: a.pdf (" + listener.items[0].message + L")");
}

TEST_F(RealSigner, AFullHeapRunsTheSignerAgain)
{
    const std::string pdf = CodedPdf("a.pdf");
    // 27 is the length of the heading, 26 characters and the line feed. That much is cut from the
    // helper's text and the heading is put in front again.
    Canned("QR Code detection results:\n" + ResultsAnswer({1, 1}).substr(27), 0);
    // The file ending in .1 answers the first run, where the Java machine cannot get its memory.
    // The run after it gets the plain canned answer.
    kvtest::WriteFile(root_ / "canned.1", "exit 1\nError occurred during initialization of VM\n"
                                          "Could not reserve enough space for 2097152KB object heap\n");
    SignerInterface signer;
    std::string result;
    EXPECT_EQ(signer.Analyze({W(pdf)}, result), 1);
    // Nothing of the failed first start may show in the text. The count of 2 below proves that the
    // signer was started again, and just once.
    EXPECT_EQ(result, "QR codes successfully detected.\n");
    EXPECT_EQ(kvtest::ReadFile(root_ / "canned.count"), "2");
}

TEST_F(RealSigner, TheSignatureTakesThePlaceOfItsCode)
{
    // Turned codes too: once signed, no code is left to read on the page.
    for (const double turn : {0.0, 30.0, 90.0}) {
        // The name, such as t30, goes into the file, the code, the certificate and the folders, so
        // the three rounds share nothing on disk.
        const std::string name = "t" + std::to_string(static_cast<int>(turn));
        const std::string pdf = root_ / (name + ".pdf");
        MakeQrPdf(pdf, 1, {{1, "place-" + name, 250, 400, 90, turn}});
        KVConfigPdfParameters settings;
        settings.thumbprint = AddStoreCertificate("Placer " + name);
        settings.output = root_ / ("out-" + name);
        settings.toIncludeSignature = true;
        CUtils::CreateDirectories(W(settings.output), false);
        SignerInterface signer;
        SignerDummyProgressListener listener;
        std::wstring error;
        ASSERT_TRUE(signer.Sign({W(pdf)}, settings, error, listener)) << U8(error);
        const std::string png = root_ / ("png-" + name);
        CUtils::CreateDirectories(W(png), false);
        // The unsigned page must show its code first. Without this, an empty result for the signed
        // page could just mean that the code was never readable.
        EXPECT_EQ(ZbarCodes(pdf, png).size(), 1u) << name;
        // A second folder is needed because ZbarCodes reads all page images it finds, and those of
        // the unsigned PDF still show the code.
        const std::string signedPng = root_ / ("signed-png-" + name);
        CUtils::CreateDirectories(W(signedPng), false);
        EXPECT_TRUE(ZbarCodes(settings.output + "/" + name + ".pdf", signedPng).empty()) << name;
        // Covering the code must not come at the cost of the signature, so it is validated as
        // well.
        EXPECT_NE(PdfSig(settings.output + "/" + name + ".pdf").find("Signature is Valid."), std::string::npos);
    }
}
