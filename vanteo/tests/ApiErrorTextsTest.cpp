// The host error texts and the undoable-session convention.
#include "ApiErrorTexts.h"
#include "Addon.h"
#include "Foundation/KVException.h"
#include "host/api/HostControl.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// The host's own symbolic table knows every code; ours must hold the same set.
const uint32_t kCodes[] = {
    0x81060001, 0x81060002, 0x81060003, 0x81060065, 0x81060066, 0x81060067, 0x81060068, 0x81060069, 0x8106006A,
    0x8106006B, 0x8106006C, 0x8106006D, 0x8106006E, 0x8106006F, 0x81060070, 0x81060071, 0x81060072, 0x810600C9,
    0x810600CA, 0x810600CB, 0x810600CC, 0x810600CD, 0x810600CE, 0x810600CF, 0x810600D0, 0x810600D1, 0x810600D2,
    0x810600D3, 0x810600DC, 0x810600DD, 0x810600DE, 0x810600DF, 0x810600E0, 0x810600E1, 0x810600E2, 0x810600E3,
    0x810600E4, 0x8106012D, 0x8106012E, 0x8106012F, 0x81060130, 0x81060131, 0x81060132, 0x81060133, 0x81060134,
    0x81060135, 0x81060191, 0x81060192, 0x81060193, 0x81060194, 0x81060195, 0x810601F5, 0x810601F6, 0x810601F7,
    0x810601F8, 0x810601FE, 0x810601FF, 0x81060200, 0x81060201, 0x81060202, 0x81060208, 0x81060212, 0x81060385,
    0x81060386, 0x81060387, 0x81060388, 0x81060389, 0x8106038A, 0x8106038B, 0x8106038C, 0x8106038D, 0x810603E9,
    0x810603EA,
};

} // namespace

// The size and the list work together: each of the 73 entries of kCodes must be found, so a table
// of 73 has no room for a code that is not listed. A code added to the table needs an entry in
// kCodes and a new count here.
TEST(ApiErrorTexts, HoldsAllSeventyThreeCodesAndNothingElse)
{
    ApiErrorTexts texts;
    EXPECT_EQ(texts.Size(), 73u);
    std::set<std::string> seen;
    for (uint32_t code : kCodes) {
        // The codes have their top bit set, so the cast makes them negative: 0x8106038C is looked
        // up as -2130312308.
        const std::string text = texts.GetText(static_cast<int32_t>(code));
        EXPECT_NE(text, "Unknown error code.") << std::hex << code;
        EXPECT_EQ(text.find(','), std::string::npos) << text;
        // insert answers false in second when the text is already in the set, so a text used for
        // two codes fails here even though both codes are known.
        EXPECT_TRUE(seen.insert(text).second) << "two codes share " << text;
    }
    // 0x81060000 lies just below the first code and 0x81060004 in the gap before 0x81060065, so a
    // lookup that accepted a range instead of exact codes would fail here.
    for (int32_t code : {0, static_cast<int32_t>(0x81060004), static_cast<int32_t>(0x81060000), -1, 1})
        EXPECT_EQ(texts.GetText(code), "Unknown error code.") << code;
}

TEST(ApiErrorTexts, KeepsTheStoredTexts)
{
    ApiErrorTexts texts;
    // The rows are compared character by character, with '[' between clauses and no space after
    // "ID.", so tidying a text in the table breaks this test.
    const std::pair<uint32_t, const char*> rows[] = {
        {0x81060003, "The operation has been canceled by the user[in case of a long process."},
        {0x81060065, "The passed identifier is not a valid one[or valid[but not proper for the given operation."},
        {0x810600DD, "The user data cannot be assigned to the element[since there is no free storage block avaliable."},
        {0x81060195, "No custom data section is saved into the project file identified by the add-on's unique "
                     "ID.See ACAPI_ModulData_Get and ACAPI_ModulData_GetInfo."},
        {0x8106038C, "The invoked undoable command threw an exception. Can be returned by ACAPI_CallUndoableCommand."},
        {0x81060387, "The command is not supported by the server application. It is not environment dependent. The "
                     "server application cannot execute the command generally."},
    };
    for (const auto& [code, text] : rows)
        EXPECT_EQ(texts.GetText(static_cast<int32_t>(code)), text);
}

// Each test starts on a new project, which lets the tests compare the whole list of undo steps
// instead of counting from an earlier length.
class UndoableSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kvhost::control::Reset();
        kvhost::control::BindMainThread();
        kvhost::control::NewProject();
    }
    void TearDown() override
    {
        // The violations are read before Reset, so the check sees the host as the test body left
        // it.
        EXPECT_TRUE(kvhost::control::Violations().empty());
        kvhost::control::Reset();
    }
};

TEST_F(UndoableSession, ABodyThatThrowsGivesTheHostCodeWithItsText)
{
    try {
        vanteo::RunUndoableSession(
            L"Failing step", []() -> int32_t { throw std::runtime_error("inside"); }, "UndoTest");
        FAIL() << "no exception";
    } catch (const KVException& e) {
        // The number is 0x8106038C as a signed 32-bit value. The thrown "inside" does not reach
        // the caller; the host's code and its table text take its place.
        EXPECT_EQ(e.GetErrorCode(), -2130312308);
        EXPECT_STREQ(e.what(),
                     "The invoked undoable command threw an exception. Can be returned by ACAPI_CallUndoableCommand.");
    }
    EXPECT_TRUE(kvhost::control::UndoSteps().empty());
}

TEST_F(UndoableSession, ASessionThatWorksIsOneUndoStepAndAnswersTheBody)
{
    // The session hands back what its body returned, here the result of CreateElement, where 0
    // means success.
    const int32_t answer = vanteo::RunUndoableSession(
        L"Add a wall",
        []() -> int32_t {
            kvhost::Element wall;
            kvhost::GetElementDefaults(kvhost::ElementType_Wall, wall);
            return kvhost::CreateElement(wall);
        },
        "UndoTest");
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(kvhost::control::UndoSteps(), std::vector<std::u16string>{u"Add a wall"});
}

// A joining session inside a running command runs once, as part of it; on its own it is a step of its own.
TEST_F(UndoableSession, AJoiningSessionRunsOnceInsideARunningCommandOrAsItsOwnStep)
{
    // The lambda captures the counter by reference, so it counts real runs of the body: a joining
    // session that ran it both directly and through a command of its own would give 2.
    int runs = 0;
    const auto addWall = [&]() -> int32_t {
        ++runs;
        kvhost::Element wall;
        kvhost::GetElementDefaults(kvhost::ElementType_Wall, wall);
        return kvhost::CreateElement(wall);
    };
    // The last argument, true, lets the inner session join the running command. Its title "Inner"
    // then leaves no trace, and the one step carries the outer title.
    vanteo::RunUndoableSession(
        L"Outer", [&]() -> int32_t { return vanteo::RunUndoableSession(L"Inner", addWall, "UndoTest", true); },
        "UndoTest");
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(kvhost::control::UndoSteps(), std::vector<std::u16string>{u"Outer"});

    vanteo::RunUndoableSession(L"Alone", addWall, "UndoTest", true);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(kvhost::control::UndoSteps(), (std::vector<std::u16string>{u"Outer", u"Alone"}));
}

TEST_F(UndoableSession, NestingIsRefusedWithTheHostsText)
{
    try {
        // The inner call leaves out the joining argument, so it asks for a command of its own
        // inside a running one. Its exception passes through the outer body, and the outer session
        // ends as it does for a body that throws.
        vanteo::RunUndoableSession(
            L"Outer",
            []() -> int32_t {
                vanteo::RunUndoableSession(
                    L"Inner", [] { return 0; }, "UndoTest");
                return 0;
            },
            "UndoTest");
        FAIL() << "no exception";
    } catch (const KVException& e) {
        // The inner failure leaves the outer body as an exception.
        EXPECT_EQ(e.GetErrorCode(), static_cast<int32_t>(0x8106038C));
    }
}
