#pragma once

// An undoable operation as the foreign side receives it: it forwards to the
// core's operation, which its owner keeps and frees. Performing it wakes the
// add-on that waits for the foreign side to run it.
#include "Addon/UndoableOperation.h"
#include "Foundation/Allocator.h"

#include <memory>
#include <mutex>

namespace FlatC {

struct HandedState
{
    std::mutex mutex;
    UndoableOperation* operation = nullptr; // null once its owner went on
    bool performed = false;
    bool deleted = false;
    int id = 0;
};

class HandedOperation : public UndoableOperation, public KVAllocated
{
public:
    explicit HandedOperation(std::shared_ptr<HandedState> state) : state_(std::move(state)) {}
    ~HandedOperation() override;
    void Execute() override;
    std::wstring GetName() override;

private:
    std::shared_ptr<HandedState> state_;
};

} // namespace FlatC
