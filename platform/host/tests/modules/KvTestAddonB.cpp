// Test add-on B: calls add-on A through the command channel, the way one
// add-on reaches its companion.
#include "KvTestShared.h"
#include "host/tests/support/TestModuleEntries.h"

#include <string>

using namespace kvhost;
using namespace kvtestaddon;

namespace {

// The "B: " prefix sets this module's lines apart from its companion's in the host's transcript,
// and the tests search for it.
void Report(const std::string& line) { WriteReport(ToHostString("B: " + line), false); }

// A parameter list that is freed whatever happens.
class Params
{
public:
    // A failed creation is kept in rc_, so the additions that follow skip the list and CallGrowing
    // returns that code without making a call.
    Params() { rc_ = ParamListCreate(&list_); }
    ~Params()
    {
        if (list_)
            ParamListFree(list_);
    }
    // Copies are ruled out because two owners would free the same list twice.
    Params(const Params&) = delete;
    Params& operator=(const Params&) = delete;

    Params& Text(const std::string& name, const std::string& value)
    {
        return Add(CommandParam{Param_Text, name, value, 0, 0.0});
    }
    Params& Int(const std::string& name, int32_t value)
    {
        return Add(CommandParam{Param_Integer, name, {}, value, 0.0});
    }
    Params& Bytes(const std::string& name, const std::string& value)
    {
        return Add(CommandParam{Param_Bytes, name, value, 0, 0.0});
    }
    ParamList* get() const { return list_; }
    int32_t rc() const { return rc_; }

private:
    // The first failure sticks: later additions are skipped and rc() still gives the first code,
    // so a chain such as Text().Int().Bytes() needs one check at its end.
    Params& Add(const CommandParam& p)
    {
        if (rc_ == NoError)
            rc_ = ParamListAdd(list_, p);
        return *this;
    }
    ParamList* list_ = nullptr;
    int32_t rc_ = NoError;
};

// Calls with a result block, doubling it while the answer does not fit.
int32_t CallGrowing(const ModuleId& target, uint32_t code, int32_t version, Params& params, std::string& answer,
                    size_t& finalSize)
{
    // A list that could not be built ends here, before any call, and finalSize keeps the value the
    // caller gave it.
    if (params.rc())
        return params.rc();
    size_t size = 65536;
    for (;;) {
        char* block = MemAllocPtr(size);
        if (!block)
            return APIERR_MEMFULL;
        // Makes the block an empty string, so a service that succeeds without writing anything
        // yields an empty answer.
        block[0] = 0;
        int32_t rc = CallCommand(target, code, version, params.get(), block, true);
        // The text is copied up to its first zero byte, and this has to happen before the block is
        // freed below.
        if (rc == NoError)
            answer = block;
        MemFreePtr(block);
        // Only the "does not fit" code leads to another round, and each round runs the service
        // again from the start. Any other code, good or bad, ends the loop with the size of the
        // last block tried. An answer of 70000 bytes fails at 65536 and fits at 131072.
        if (rc != kResultDoesNotFit) {
            finalSize = size;
            return rc;
        }
        size *= 2;
    }
}

// Each item number runs one scenario, and its outcome is told only through Report: the handler
// itself returns NoError even when the call was refused.
int32_t MenuHandler(const MenuParams* params)
{
    std::string answer;
    size_t size = 0;
    switch (params->itemIndex) {
    case 1: {
        Params p;
        // The length 4 has to be given, because the bytes start with a zero, where a plain C
        // string would already end.
        p.Text("text", "caf\xC3\xA9").Int("number", -42).Bytes("blob", std::string("\x00\x01\xFF\x80", 4));
        int32_t rc = CallGrowing(kAddonA, kEcho, kVersion, p, answer, size);
        Report("echo answered " + std::to_string(rc) + ": " + answer);
        break;
    }
    case 2: {
        Params p;
        p.Int("size", 70000);
        int32_t rc = CallGrowing(kAddonA, kSized, kVersion, p, answer, size);
        Report("large answered " + std::to_string(rc) + " with " + std::to_string(answer.size()) +
               " bytes in a block of " + std::to_string(size));
        break;
    }
    case 3: {
        Params p;
        int32_t rc = CallCommand(kNobody, kEcho, kVersion, p.get(), nullptr, true);
        Report("missing target answered " + std::to_string(rc));
        break;
    }
    case 4: {
        Params p;
        int32_t rc = CallGrowing(kAddonA, kRemoteChange, kVersion, p, answer, size);
        Report("remote change answered " + std::to_string(rc) + ": " + answer);
        break;
    }
    case 5: {
        Params p;
        p.Text("text", "x").Int("number", 1);
        // One above the version both modules share, so 3 against 2, to draw the refusal of a newer
        // version.
        int32_t rc = CallCommand(kAddonA, kEcho, kVersion + 1, p.get(), nullptr, true);
        Report("newer version answered " + std::to_string(rc));
        break;
    }
    default: break;
    }
    return NoError;
}

int32_t CheckEnvironment(EnvironmentRecord* env)
{
    GetResourceString(32000, 1, env->addonName);
    GetResourceString(32000, 2, env->addonDescription);
    // In a process of any other application kind the module asks not to be registered.
    return env->applicationKind == ApplicationKind_Host ? AddonType_Preload : AddonType_DontRegister;
}

int32_t RegisterInterface() { return RegisterMenu(32700, 32800, 0, 0); }

int32_t Initialize()
{
    // The handler goes under the same menu id that RegisterInterface registered; the tests select
    // the menu by it.
    InstallMenuHandler(32700, MenuHandler);
    // Announces itself at start, as an add-on does to its companion.
    Params p;
    p.Text("text", "hello").Int("number", 1);
    std::string answer;
    size_t size = 0;
    // The outcome is only reported, so this module still initializes when the companion does not
    // answer.
    int32_t rc = CallGrowing(kAddonA, kEcho, kVersion, p, answer, size);
    Report("announce answered " + std::to_string(rc));
    return NoError;
}

int32_t FreeData() { return NoError; }

} // namespace

// Stands outside the unnamed namespace, since functions defined inside it would have internal
// linkage and could not be looked up by name in the loaded module.
KVHOST_TEST_MODULE_ENTRIES(CheckEnvironment, RegisterInterface, Initialize, FreeData)
