// Running work and boxes on the main thread for the file routes.
#include "Addon/AddonBase.h"

#include "Foundation/LocalizationManager.h"

int AddonBase::RunInMainThread(const std::function<int()>& f)
{
    if (IsCurrentThreadMain())
        return f();
    return SendMainThreadMessage(kRunFunctionMessage, 0, const_cast<std::function<int()>*>(&f), false);
}

void AddonBase::ShowAlertInMainThread(const std::wstring& message, LocalizedStringCode caption)
{
    RunInMainThread([&] {
        ShowAlert(message, caption);
        return 0;
    });
}
