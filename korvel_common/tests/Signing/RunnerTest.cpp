// The signer runner: output lines, real child processes, Java search with
// fake runtimes.
#include "Foundation/Config.h"
#include "Signing/JavaSignerHelper.h"
#include "Signing/OutputProcessor.h"
#include "SigningTestSupport.h"
#include "support/Locale.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "support/Thrown.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace kvsigntest;
using kvtest::ThrownText;

namespace {

// One row of the result-line table: a raw output line and the single report it must lead to. Where
// code is -1, message and file are null, and the loop moves on before it compares them.
struct LineCase
{
    const char* line;
    int code; // -1: no report
    const wchar_t* message;
    const wchar_t* file;
};

class Runner : public kvtest::RootedTest
{};

} // namespace

TEST(OutputLines, ResultLinesGiveReports)
{
    // Codes 0, 1, 5, 6 and 7 are what the listener receives for the kinds of result line. Matching
    // respects case, so the rows in other capitals give no report. Where the line holds a path,
    // the report carries just its last part: /out/b.pdf gives b.pdf.
    const LineCase cases[] = {
        {"Signed and validated file at: C:\\out\\a.pdf", 0, L"Signed and validated", L"a.pdf"},
        {"Signed and validated file at: /out/b.pdf", 0, L"Signed and validated", L"b.pdf"},
        {"Error: The file is already signed: C:\\out\\a.pdf", 1, L"Already signed", L"a.pdf"},
        {"Error: Access denied for output file: C:\\out\\a.pdf: file is locked", 5, L"Access denied - file is locked",
         L"a.pdf"},
        {"Error: Access denied for output file: /o/a.pdf: Permission denied", 5, L"Access denied - Permission denied",
         L"a.pdf"},
        {"Error while copying the file: /o/c.pdf", 6, L"Access denied", L"c.pdf"},
        {"Error during the signing process: certificate not found", 7, L"Signing error - certificate not found",
         L"cur.pdf"},
        // Both patterns: the first row of the table wins.
        {"Error during the signing process: Signed and validated file at: /x/d.pdf", 0, L"Signed and validated",
         L"d.pdf"},
        {"signed and validated file at: /x/e.pdf", -1, nullptr, nullptr},
        {"ERROR: THE FILE IS ALREADY SIGNED: /x/e.pdf", -1, nullptr, nullptr},
        {"just a line", -1, nullptr, nullptr},
        // A colon before position 6 belongs to the path (a drive letter).
        {"Signed and validated file at: C:a.pdf", 0, L"Signed and validated", L"C:a.pdf"},
        // The colon at the very end splits nothing.
        {"Error while copying the file: /x/f.pdf:", 6, L"Access denied - /x/f.pdf:", L"cur.pdf"},
    };
    for (const LineCase& c : cases) {
        // A new listener and processor for each row keep the current file and the reports of one
        // row out of the next.
        SignerDummyProgressListener listener;
        OutputProcessor processor(listener);
        // This header supplies the file name for rows whose line yields no path, such as
        // "certificate not found", which must be reported for cur.pdf.
        processor.ProcessLine("========== Processing: /in/cur.pdf ==========");
        const bool success = processor.ProcessLine(c.line);
        // The return value means signed, not recognised: "already signed" makes a report with code
        // 1 and still returns false.
        EXPECT_EQ(success, c.code == 0) << c.line;
        if (c.code < 0) {
            EXPECT_TRUE(listener.items.empty()) << c.line;
            continue;
        }
        // The assertion ends the test here if there is no report, since items[0] below needs one.
        ASSERT_EQ(listener.items.size(), 1u) << c.line;
        EXPECT_EQ(listener.items[0].code, c.code) << c.line;
        EXPECT_EQ(listener.items[0].message, c.message) << c.line;
        EXPECT_EQ(listener.items[0].fileName, c.file) << c.line;
        EXPECT_TRUE(listener.items[0].text1.empty() && listener.items[0].text2.empty());
    }
}

TEST(OutputLines, HeadersSetTheCurrentFile)
{
    struct Case
    {
        const char* header;
        const wchar_t* current;
    };
    // The drive letter goes together with its colon, so C:\in\a.pdf is kept as \in\a.pdf. A header
    // with no colon is taken whole, without the equals signs and the blanks beside them.
    const Case cases[] = {
        {"========== Processing: C:\\in\\a.pdf ==========", L"\\in\\a.pdf"},
        {"========== Processing: /in/b.pdf ==========", L"/in/b.pdf"},
        {"========== plain name ==========", L"plain name"},
    };
    for (const Case& c : cases) {
        SignerDummyProgressListener listener;
        OutputProcessor processor(listener);
        processor.ProcessLine(c.header);
        EXPECT_EQ(processor.CurrentFile(), c.current) << c.header;
    }
    {
        // Converted copies carry 60 characters of their own after the name.
        SignerDummyProgressListener listener;
        OutputProcessor processor(listener);
        // The 56 letters and the four characters of ".pdf" make up the 60. Without them and the
        // "converted_" in front, "report" is left, and the expected name has its extension again.
        processor.ProcessLine("========== Processing: converted_report" + std::string(56, 'h') + ".pdf ==========");
        EXPECT_EQ(processor.CurrentFile(), L"report.pdf");
    }
    // The path kept from the header has lost its drive, but the report is unaffected because it
    // uses the last part of the path.
    SignerDummyProgressListener listener;
    OutputProcessor processor(listener);
    processor.ProcessLine("========== Processing: C:\\in\\a.pdf ==========");
    processor.ProcessLine("Error during the signing process: no key");
    ASSERT_EQ(listener.items.size(), 1u);
    EXPECT_EQ(listener.items[0].fileName, L"a.pdf");
}

TEST(OutputLines, ChunksAreJoinedIntoLines)
{
    // The 64 bytes hold a line ended by carriage return and line feed, a success line, a line that
    // is not valid UTF-8, and a tail with no line feed.
    const std::string text = "first\r\nSigned and validated file at: /out/a.pdf\nbad \xff\xfe line\nlast";
    // Every cut of the text into two blocks gives the same lines.
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        SignerDummyProgressListener listener;
        OutputProcessor processor(listener);
        int count = processor.ProcessChunk(text.data(), cut);
        count += processor.ProcessChunk(text.data() + cut, text.size() - cut);
        // "last" has no line feed, so it must still be waiting, wherever the cut was.
        EXPECT_TRUE(processor.HasPending());
        // Flush handles the waiting tail as a line of its own, which is why the expected output
        // ends in "last" and a line feed. The counts of all three calls are added, because the
        // success line may be completed in either block.
        count += processor.Flush();
        EXPECT_EQ(count, 1) << cut;
        EXPECT_EQ(listener.items.size(), 1u) << cut;
        // The carriage return stays; an undecodable line becomes empty.
        EXPECT_EQ(processor.Output(), L"first\r\nSigned and validated file at: /out/a.pdf\n\nlast\n") << cut;
    }
}

TEST_F(Runner, CommandsRunWithOnePipe)
{
    SignerDummyProgressListener listener;
    // Errors and output share the pipe; the last line has no line feed.
    CommandResult r = JavaSignerHelper::ExecuteCommand(
        L"sh -c \"printf 'Signed and validated file at: /o/a.pdf\\n'; printf 'oops\\n' >&2; "
        L"printf 'Signed and validated file at: /o/b.pdf'; exit 3\"",
        true, listener);
    // The exit code and the success count are independent: a command that fails with 3 still has
    // its two signed files counted. The second of them was never ended by a line feed.
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.successCount, 2);
    EXPECT_EQ(r.output, L"Signed and validated file at: /o/a.pdf\noops\nSigned and validated file at: /o/b.pdf\n");
    ASSERT_EQ(listener.items.size(), 2u);
    EXPECT_EQ(listener.items[1].fileName, L"b.pdf");

    // A line that spans the 1024-byte reads is reported once.
    SignerDummyProgressListener second;
    // The result line starts at byte 1001 and is 3042 bytes long, so it runs over the marks at
    // 1024, 2048 and 3072. Handling each block as a line of its own would lose the report or cut
    // the name.
    r = JavaSignerHelper::ExecuteCommand(
        L"python3 -c \"import sys; sys.stdout.write('x' * 1000 + '\\n' + 'Error: The file is already signed: /a/"
        L"' + 'y' * 3000 + '.pdf\\n')\"",
        true, second);
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_EQ(second.items.size(), 1u);
    EXPECT_EQ(second.items[0].code, 1);
    EXPECT_EQ(second.items[0].fileName, std::wstring(3000, L'y') + L".pdf");

    SignerDummyProgressListener none;
    kvtest::LogCapture log;
    // A program that cannot be started is no exception for the caller: it gives exit code -1,
    // empty output and a log entry.
    r = JavaSignerHelper::ExecuteCommand(L"\"" + W(root_ / "no-such-program") + L"\" -version", true, none);
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_TRUE(r.output.empty());
    EXPECT_TRUE(log.Contains("Failed to create process for command: "));

    // The shell kills itself, so it never returns an exit status. The test asks just that this
    // does not look like success.
    r = JavaSignerHelper::ExecuteCommand(L"sh -c \"kill -9 $$\"", true, none);
    EXPECT_NE(r.exitCode, 0);
}

TEST_F(Runner, CommandLinesSplitTheWindowsWay)
{
    // A backslash before a quote makes the quote part of the argument, while backslashes before
    // other characters stay as they are, so both in x\\y remain. An empty pair of quotes still
    // counts as an argument.
    EXPECT_EQ(JavaSignerHelper::SplitCommandLine(L"\"/a b/java\" -jar \"c d\\\"e\" x\\\\y \"\""),
              (std::vector<std::wstring>{L"/a b/java", L"-jar", L"c d\"e", L"x\\\\y", L""}));
    // Blanks alone give no argument at all, not one empty argument.
    EXPECT_EQ(JavaSignerHelper::SplitCommandLine(L"  "), std::vector<std::wstring>{});
}

TEST_F(Runner, ACommandThatOutlivesTheTimeOutIsKilled)
{
    // The limit is 300 milliseconds against a child that sleeps for 30 seconds.
    kvtest::UseConfig("[Vanteos]\njavasignertimeoutms=300\n");
    {
        // The setting is read back first, so that a configuration that did not arrive fails here
        // and not later as a puzzling slow run.
        Config config;
        ASSERT_EQ(config().GetIntProperty("javasignertimeoutms", 0), 300);
    }
    SignerDummyProgressListener listener;
    const auto start = std::chrono::steady_clock::now();
    const CommandResult r = JavaSignerHelper::ExecuteCommand(L"sh -c \"echo started; sleep 30\"", true, listener);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.exitCode, -1);
    // What the child wrote before it was killed is kept, although the exit code is the same -1 as
    // for a command that never started.
    EXPECT_EQ(r.output, L"started\n");
    // The bound is far above 300 milliseconds to allow for a busy machine, and below the 30
    // seconds of the sleep, so waiting for the child to finish would fail it.
    EXPECT_LT(took, std::chrono::seconds(20));
}

TEST_F(Runner, JavaSearchTakesTheFirstCompatibleRuntime)
{
    const std::string jvm = root_ / "jvm";
    WriteExecutable(jvm + "/old/bin/java", FakeJavaScript("java version \"1.7.0_80\""));
    // The one runtime there is too old, and the search answers with an empty string.
    EXPECT_EQ(JavaSignerHelper::FindJavaInDirectory(W(jvm)), L"");
    // This entry and the next report a good version but have the wrong file name, so a result
    // other than empty would show that names are matched too loosely.
    WriteExecutable(jvm + "/capital/bin/Java", FakeJavaScript("openjdk version \"17.0.2\""));
    WriteExecutable(jvm + "/windows/bin/java.exe", FakeJavaScript("openjdk version \"17.0.2\""));
    // This version has no number to read. The exception it causes must end in a log entry for that
    // folder and not leave the search.
    WriteExecutable(jvm + "/broken/bin/java", FakeJavaScript("openjdk version \"_\""));
    WriteExecutable(jvm + "/silent/bin/java", "#!/bin/sh\necho nothing\n");
    WriteExecutable(jvm + "/failing/bin/java", "#!/bin/sh\nexit 1\n");
    kvtest::LogCapture log;
    // None of the six folders qualifies. The broken, the silent and the failing runtime each leave
    // a log line of their own, which tells the three cases apart.
    EXPECT_EQ(JavaSignerHelper::FindJavaInDirectory(W(jvm)), L"");
    EXPECT_TRUE(log.Contains("Error scanning directory: " + jvm + "/broken/bin, Exception: "));
    EXPECT_TRUE(log.Contains("Java version not found in output: nothing"));
    EXPECT_TRUE(log.Contains("Failed to execute Java command: \"" + jvm + "/failing/bin/java\" -version"));

    // The unsuitable entries stay in place, so the good one has to be found among them.
    WriteExecutable(jvm + "/new/bin/java", FakeJavaScript("java version \"1.8.0_361\""));
    EXPECT_EQ(JavaSignerHelper::FindJavaInDirectory(W(jvm)), W(jvm + "/new/bin/java"));

    struct Case
    {
        const char* text;
        bool ok;
        const wchar_t* version;
    };
    // The version text is filled in for a refused runtime too, and ends at the closing quote, so
    // the date after 17.0.2 is left out. The last row begins like 1.7 but is accepted, which a
    // comparison of leading text would get wrong.
    for (const Case c :
         {Case{"java version \"1.7.0_80\"", false, L"1.7.0_80"}, Case{"java version \"1.8.0_361\"", true, L"1.8.0_361"},
          Case{"openjdk version \"17.0.2\" 2022-01-18", true, L"17.0.2"},
          Case{"openjdk version \"1.79\"", true, L"1.79"}}) {
        // Each row writes its script to the same path, so an answer remembered by path would give
        // the result of the row before.
        WriteExecutable(root_ / "one/java", FakeJavaScript(c.text));
        std::wstring version;
        EXPECT_EQ(JavaSignerHelper::IsVersionCompatible(W(root_ / "one/java"), version), c.ok) << c.text;
        EXPECT_EQ(version, c.version);
    }
}

TEST_F(Runner, TheFoundRuntimeIsKeptAndRunsTheJar)
{
    const std::string fake = InstallFakeJava();
    // The fake runtime prints this file as its output when it is run with the jar.
    kvtest::WriteFile(fake + "/answer", "Signed and validated file at: /o/a.pdf\n");
    const std::wstring first = FindJavaExecutable();
    EXPECT_EQ(first, W(fake + "/java"));
    SignerDummyProgressListener listener;
    kvtest::LogCapture log;
    // The blank in the folder name checks the quoting: the fake writes one argument per line, and
    // the path must come back as a single line.
    const CommandResult r = RunJavaSigner(L"/tmp/some dir/sgncfg_abcdef.bin", listener);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.successCount, 1);
    EXPECT_EQ(kvtest::ReadFile(fake + "/args"), "-Dfile.encoding=UTF-8\n-Djava.awt.headless=true\n-jar\n" +
                                                    U8(GetSignerJarPath()) + "\n/tmp/some dir/sgncfg_abcdef.bin\n");
    EXPECT_EQ(GetSignerJarPath(), CUtils::GetModuleDirPath() + L"/kvsigner.jar");
    EXPECT_TRUE(log.Contains("Command exit code: 0"));
    EXPECT_TRUE(log.Contains("Command output: Signed and validated file at: /o/a.pdf"));
    // Later searches neither walk nor ask the runtime again.
    EXPECT_EQ(FindJavaExecutable(), first);
    RunJavaSigner(L"/tmp/t.bin", listener);
    // The fake adds an x each time it is asked for its version. One x after two searches and two
    // runs shows that the first answer was kept.
    EXPECT_EQ(kvtest::ReadFile(fake + "/version_runs"), "x\n");
}

TEST_F(Runner, WithoutJavaTheRunIsRefused)
{
    // The search is sent to a folder that was never made, so a Java installed on the machine
    // cannot be picked up.
    kvtest::ScopedEnv jvm("KORVEL_JVM_FOLDER", root_ / "nothing");
    SignerDummyProgressListener listener;
    EXPECT_EQ(FindJavaExecutable(), L"");
    // The search itself reports a missing runtime by an empty string; running the signer turns
    // that into an exception.
    EXPECT_EQ(ThrownText([&] { RunJavaSigner(L"/tmp/t.bin", listener); }), "Java executable path is not configured.");
}

TEST_F(Runner, VersionsAreReadWhateverTheLocale)
{
    kvtest::CommaLocale comma;
    // Without such a locale the test would pass and show nothing, so it is skipped.
    if (!comma.active())
        GTEST_SKIP() << "no locale with a decimal comma";
    WriteExecutable(root_ / "one/java", FakeJavaScript("java version \"1.8.0_361\""));
    std::wstring version;
    // Number reading that follows the locale would stop at the point and take 1.8 for 1. The
    // refused 1.7 below makes sure that the check does not simply accept everything here.
    EXPECT_TRUE(JavaSignerHelper::IsVersionCompatible(W(root_ / "one/java"), version));
    WriteExecutable(root_ / "two/java", FakeJavaScript("java version \"1.7.0_80\""));
    EXPECT_FALSE(JavaSignerHelper::IsVersionCompatible(W(root_ / "two/java"), version));
}
