// A foreign side that takes an undoable operation and never runs it: the
// add-on's main thread waits only as long as a request's callback may take,
// then the operation fails clearly and the kept stand-in runs nothing.
#include "Addon/UndoableOperation.h"
#include "FlatC/AddonCS.h"
#include "FlatC/Completable.h"
#include "Foundation/KVException.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

extern "C" {
void UndoableOperation_PeformAndDelete(void*);
void* AddonBase_Create(bool, bool, int, KVVersion, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*,
                       void*);
void AddonBase_Delete(void*);
void AddonBase_InitAddon(void*, void*, const char*, const char*, const char*, bool);
}

namespace {

struct Counted : UndoableOperation
{
    static inline int runs = 0;
    void Execute() override { ++runs; }
    std::wstring GetName() override { return L"Kept"; }
};

// Takes every operation: keeps its handle, or runs it from another thread.
struct Taker
{
    static inline bool runLater = false;
    static inline void* kept = nullptr;
    static inline std::thread runner;
    static bool Callback(void* operation)
    {
        if (runLater)
            runner = std::thread([operation] { UndoableOperation_PeformAndDelete(operation); });
        else
            kept = operation;
        return true;
    }
};

class LimitScope
{
public:
    explicit LimitScope(int64_t micro) : previous_(FlatC::CompletableBase::GetHttpLimitMicro())
    {
        FlatC::CompletableBase::SetHttpLimitMicro(micro);
    }
    ~LimitScope() { FlatC::CompletableBase::SetHttpLimitMicro(previous_); }

private:
    int64_t previous_;
};

} // namespace

TEST(FlatCUndoBound, AnOperationKeptButNeverRunFailsAfterTheLimit)
{
    void* addon =
        AddonBase_Create(false, false, 3600, KVVersion(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, reinterpret_cast<void*>(&Taker::Callback));
    ASSERT_NE(nullptr, addon);
    AddonBase_InitAddon(addon, nullptr, "archicad", nullptr, nullptr, false);
    auto& core = *static_cast<AddonBase*>(static_cast<FlatC::AddonCS*>(addon));
    {
        LimitScope limit(200000);
        Counted::runs = 0;
        Taker::runLater = false;
        Taker::kept = nullptr;
        {
            Counted operation;
            try {
                core.ExecuteUndoableOperation(&operation);
                ADD_FAILURE() << "returned as if it had run";
            } catch (const KVException& e) {
                EXPECT_EQ(-9, e.GetErrorCode());
                EXPECT_STREQ("Processing of the request timed out", e.what());
            }
            EXPECT_EQ(0, Counted::runs);
        } // the owner frees its operation
        ASSERT_NE(nullptr, Taker::kept);
        // Run late, the stand-in reaches nothing and is released.
        UndoableOperation_PeformAndDelete(Taker::kept);
        EXPECT_EQ(0, Counted::runs);
    }
    {
        // Run in time from another thread, it counts.
        LimitScope limit(60000000);
        Counted::runs = 0;
        Taker::runLater = true;
        Counted operation;
        core.ExecuteUndoableOperation(&operation);
        Taker::runner.join();
        EXPECT_EQ(1, Counted::runs);
    }
    AddonBase_Delete(addon);
}
