/*
 * Checks how opening a target and requesting a crash video behave under two back-ends. Under the
 * scripted one, calls are recorded and answered without a real opener or library; under the
 * terminal one, a missing opener or library gives a plain false. The back-end, the recorded calls
 * and the queued answers are shared by the process, so each test picks its back-end through a
 * scope object and the scripted parts clear the records before they count.
 */
#include "os/Shell.h"
#include "os/Backend.h"
#include "os/CrashReporter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Switches the back-end for one block. The previous kind is read in the initialiser list, before
// the body changes it, so nested or successive scopes each return to what they found.
class BackendScope
{
public:
    explicit BackendScope(kvos::BackendKind kind) : previous_(kvos::CurrentBackend()) { kvos::SetBackend(kind); }
    ~BackendScope() { kvos::SetBackend(previous_); }

private:
    kvos::BackendKind previous_;
};

TEST(Shell, ScriptedOpenRecordsAndAnswersFromItsQueue)
{
    BackendScope scripted(kvos::BackendKind::Scripted);
    kvos::shell::ClearRecordedCalls();
    // One answer is queued for two calls: the first takes the false, the second finds the queue
    // empty.
    kvos::shell::QueueAnswer(false);
    EXPECT_FALSE(kvos::shell::Open("/tmp/a.pdf", true));
    EXPECT_TRUE(kvos::shell::Open("https://example.com", false)) << "an empty queue answers success";
    const auto calls = kvos::shell::RecordedCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].target, "/tmp/a.pdf");
    EXPECT_TRUE(calls[0].wait);
    EXPECT_EQ(calls[1].target, "https://example.com");
    EXPECT_FALSE(calls[1].wait);
    kvos::shell::ClearRecordedCalls();
    EXPECT_TRUE(kvos::shell::RecordedCalls().empty());
}

TEST(Shell, WithoutAnOpenerNothingOpens)
{
    BackendScope terminal(kvos::BackendKind::Terminal);
    kvtest::TempDir empty;
    // Starts as true so that the final check can pass only on an answer from Open. It is declared
    // outside the block so that PATH is back in place before the check.
    bool opened = true;
    {
        kvtest::ScopedEnv path("PATH", empty.path());
        opened = kvos::shell::Open("/tmp/nothing.pdf", true);
    }
    EXPECT_FALSE(opened);
}

TEST(CrashReporter, AbsentLibraryIsNormalAndScriptedRequestsAreRecorded)
{
    kvtest::TempDir dir;
    kvos::crashreporter::VideoRequest request;
    request.flags = 8;
    request.durationMs = 10000;
    {
        // This scope has to close before the scripted one opens, because the same request gives
        // false here and true there.
        BackendScope terminal(kvos::BackendKind::Terminal);
        EXPECT_FALSE(kvos::crashreporter::RequestVideo(dir.path(), request));
        EXPECT_FALSE(kvos::crashreporter::IsLoaded());
    }
    BackendScope scripted(kvos::BackendKind::Scripted);
    kvos::crashreporter::ClearRecordedRequests();
    EXPECT_TRUE(kvos::crashreporter::RequestVideo(dir.path(), request));
    ASSERT_EQ(kvos::crashreporter::RecordedRequests().size(), 1u);
    EXPECT_EQ(kvos::crashreporter::RecordedRequests()[0].durationMs, 10000);
    kvos::crashreporter::ClearRecordedRequests();
}

} // namespace
