// The command channel between two real modules, and its parameter lists.
#include "HostTestSupport.h"

#include "../modules/KvTestShared.h"

using namespace kvhost;
using namespace kvhosttest;
using namespace kvtestaddon;
namespace ctl = kvhost::control;

namespace {

class CommandChannelTest : public HostTest
{
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        // Taken before the project is opened and the modules are loaded, so blocks that either of
        // them leaves behind count as well.
        baseline_ = ctl::LiveBlocks();
        std::string error;
        ASSERT_EQ(ctl::OpenProject(Sample(), error), NoError) << error;
        // A is listed before B, because B already calls A while it initializes.
        for (const auto& r : ctl::LoadModules({Addon("KvTestAddonA"), Addon("KvTestAddonB")}))
            ASSERT_TRUE(r.loaded) << r.message;
    }
    void TearDown() override
    {
        // The test body has returned by now, so its local lists are freed and only real leftovers
        // are counted.
        EXPECT_EQ(ctl::LiveBlocks(), baseline_) << "a block or parameter list was not freed";
        HostTest::TearDown();
    }
    long baseline_ = 0;
};

// Owns one parameter list for the length of a scope. Without the free in its destructor the
// fixture's count of live blocks would not return to its baseline.
struct List
{
    ParamList* list = nullptr;
    List() { EXPECT_EQ(ParamListCreate(&list), NoError); }
    ~List() { ParamListFree(list); }
    int32_t Add(int32_t kind, const std::string& name, const std::string& text = {}, int32_t integer = 0)
    {
        return ParamListAdd(list, CommandParam{kind, name, text, integer, 0.0});
    }
};

} // namespace

TEST_F(CommandChannelTest, TextsIntegersAndBytesReachTheOtherModule)
{
    ASSERT_EQ(ctl::SelectMenu(32700, 1), NoError);
    // The integer keeps its sign and the four raw bytes, a leading zero among them, come back as
    // hex digits; count=3 says that no parameter was dropped or added.
    EXPECT_TRUE(HasReport("B: echo answered 0: text=caf\xC3\xA9;number=-42;blob=0001ff80;count=3"));
    EXPECT_TRUE(ctl::Modules()[0].keptInMemory);
}

TEST_F(CommandChannelTest, ACallerGrowsAResultBlockThatIsTooSmall)
{
    ASSERT_EQ(ctl::SelectMenu(32700, 2), NoError);
    EXPECT_TRUE(HasReport("B: large answered 0 with 70000 bytes in a block of 131072"));

    // The same service called by the host itself with a small block.
    List p;
    ASSERT_EQ(p.Add(Param_Integer, "size", {}, 10), NoError);
    char* block = MemAllocPtr(8);
    // Ten characters and the closing zero need 11 bytes, so a block of 8 is refused with the
    // service's own code, while one of exactly 11 is enough.
    EXPECT_EQ(CallCommand(kAddonA, kSized, kVersion, p.list, block, true), kResultDoesNotFit);
    MemFreePtr(block);
    block = MemAllocPtr(11);
    EXPECT_EQ(CallCommand(kAddonA, kSized, kVersion, p.list, block, true), NoError);
    EXPECT_EQ(std::string(block), std::string(10, 'x'));
    MemFreePtr(block);
}

TEST_F(CommandChannelTest, WrongTargetsCodesAndVersionsAreRefused)
{
    ASSERT_EQ(ctl::SelectMenu(32700, 3), NoError);
    EXPECT_TRUE(HasReport("B: missing target answered " + std::to_string(APIERR_MODULNOTINSTALLED)));
    ASSERT_EQ(ctl::SelectMenu(32700, 5), NoError);
    EXPECT_TRUE(HasReport("B: newer version answered " + std::to_string(APIERR_MODULCMDVERSNOTSUPPORTED)));

    List p;
    // A known module with an unknown code and an unknown module with a known code give different
    // errors, so a caller can tell which of the two was wrong.
    EXPECT_EQ(CallCommand(kAddonA, FourCC("NOPE"), kVersion, p.list, nullptr, true), APIERR_MODULCMDNOTSUPPORTED);
    EXPECT_EQ(CallCommand(kNobody, kEcho, kVersion, p.list, nullptr, true), APIERR_MODULNOTINSTALLED);
    // Older versions are served; the handler refuses the missing parameters itself.
    EXPECT_EQ(CallCommand(kAddonA, kEcho, 1, p.list, nullptr, true), APIERR_BADPARS);
    // A result block must be one the host handed out.
    char foreign[16] = {};
    EXPECT_EQ(CallCommand(kAddonA, kEcho, kVersion, p.list, foreign, true), APIERR_BADPARS);
}

TEST_F(CommandChannelTest, AServiceCanChangeTheProjectInItsOwnStep)
{
    ASSERT_EQ(ctl::SelectMenu(32700, 4), NoError);
    EXPECT_TRUE(HasReport("B: remote change answered 0: done"));
    // Exactly one undo step, under the service's name for it: the calling module adds none of its
    // own.
    EXPECT_EQ(ctl::UndoSteps(), std::vector<std::u16string>{u"Remote slab"});
    // The module data went to the module that stored it, not to the caller.
    const Json::Value project = ctl::ProjectAsJson();
    ASSERT_EQ(project["module_data"].size(), 1u);
    EXPECT_EQ(project["module_data"][0]["local"].asUInt(), kAddonA.local);
    EXPECT_EQ(project["module_data"][0]["name"].asString(), "last");
}

TEST_F(CommandChannelTest, ParameterListsKeepTheirRules)
{
    List p;
    // 63 characters is the longest name that a parameter may have; the next line goes one beyond.
    EXPECT_EQ(p.Add(Param_Text, std::string(63, 'n'), "ok"), NoError);
    EXPECT_EQ(p.Add(Param_Text, std::string(64, 'n'), "too long a name"), APIERR_BADPARS);
    EXPECT_EQ(p.Add(Param_Text, "", "no name"), APIERR_BADPARS);
    // A text may not hold a zero byte but a bytes parameter may. The length 3 is given because the
    // literal would otherwise end after the a.
    EXPECT_EQ(p.Add(Param_Text, "zero", std::string("a\0b", 3)), APIERR_BADPARS);
    EXPECT_EQ(p.Add(Param_Bytes, "zero", std::string("a\0b", 3)), NoError);
    // Names are unique across kinds, so the integer clashes with the bytes parameter above. The
    // refused text of the same name had not taken it.
    EXPECT_EQ(p.Add(Param_Integer, "zero", {}, 1), APIERR_NAMEALREADYUSED);
    EXPECT_EQ(p.Add(9, "kind"), APIERR_BADPARS);

    int32_t count = 0;
    EXPECT_EQ(ParamListCount(p.list, count), NoError);
    // Of the seven additions only the two that answered NoError are in the list.
    EXPECT_EQ(count, 2);
    CommandParam got;
    // Indices start at 1, so with two parameters 2 is the last, and 0 and 3 lie just outside.
    EXPECT_EQ(ParamListGetByIndex(p.list, 2, got), NoError);
    EXPECT_EQ(got.name, "zero");
    EXPECT_EQ(got.text, std::string("a\0b", 3));
    EXPECT_EQ(ParamListGetByIndex(p.list, 0, got), APIERR_BADINDEX);
    EXPECT_EQ(ParamListGetByIndex(p.list, 3, got), APIERR_BADINDEX);
    EXPECT_EQ(ParamListGetByName(p.list, "absent", got), APIERR_BADNAME);
}

// Runs without the fixture, so it takes its own count of live blocks at the start.
TEST(HostMemory, BlocksAreCountedAndSized)
{
    long before = ctl::LiveBlocks();
    char* p = MemAllocPtr(100, true);
    char** h = MemAllocHandle(10, true);
    ASSERT_TRUE(p && h);
    EXPECT_EQ(MemPtrSize(p), 100u);
    // The second argument of the allocation asks for cleared memory, and the last byte shows that
    // it was cleared to the end.
    EXPECT_EQ(p[99], 0);
    EXPECT_EQ(MemHandleSize(h), 10u);
    // Growing may move the data, but the handle stays the same, which is why the next line goes
    // through *h again.
    ASSERT_TRUE(MemReallocHandle(h, 5000));
    (*h)[4999] = 'z';
    EXPECT_EQ(MemHandleSize(h), 5000u);
    // One pointer and one handle; the handle counts once although it was reallocated.
    EXPECT_EQ(ctl::LiveBlocks(), before + 2);
    char stack[4];
    EXPECT_EQ(MemPtrSize(stack), 0u);
    MemFreePtr(stack); // not the host's: ignored, nothing freed
    MemFreePtr(p);
    MemFreeHandle(h);
    EXPECT_EQ(ctl::LiveBlocks(), before);
}
