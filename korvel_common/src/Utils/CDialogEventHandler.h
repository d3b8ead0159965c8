#pragma once

#include "os/UserInterface.h"

#include <atomic>

// The event sink handed to the save-file dialog. It acts on no event; the
// dialog only needs someone to tell. Counted references, 1 when made; the
// last Release deletes it.
class CDialogEventHandler final : public kvos::ui::FileDialogEvents
{
public:
    CDialogEventHandler() = default;
    CDialogEventHandler(const CDialogEventHandler&) = delete;
    CDialogEventHandler& operator=(const CDialogEventHandler&) = delete;

    unsigned long AddRef() override { return ++m_count; }
    unsigned long Release() override
    {
        const unsigned long left = --m_count;
        if (left == 0)
            delete this;
        return left;
    }

    long OnFileOk() override { return 0; }
    long OnFolderChange() override { return 0; }
    long OnSelectionChange() override { return 0; }

private:
    ~CDialogEventHandler() override = default;

    std::atomic<unsigned long> m_count{1};
};
