// The two questions of the IFC synchronisation.
#include "IFCSync.h"

#include "QuestionDialog.h"

namespace ostrel {

namespace {

// The product icon, the question, an optional check box and two buttons
// whose values are their positions.
int32_t Ask(LocalizedStringCode question, LocalizedStringCode first, LocalizedStringCode second, bool withRemember)
{
    QuestionDialog dialog(true);
    dialog.SetTitle(GetLocalizedText(LocalizedStringCode::STR_IFC_SYNC_TITLE));
    dialog.SetMessage(GetLocalizedText(question));
    dialog.SetIcon(L"korvel_icon.png");
    dialog.SetButtonSet(4); // none of the standard buttons
    if (withRemember)
        dialog.SetCheckBoxText(GetLocalizedText(LocalizedStringCode::STR_IFC_REMEMBER_OPTION));
    dialog.AddButton(first, 0);
    dialog.AddButton(second, 1);
    int32_t value = dialog.Run();
    if (value < 0)
        return -1;
    if (withRemember && dialog.IsCheckBoxChecked())
        value |= static_cast<int32_t>(0x80000000u);
    return value;
}

} // namespace

int32_t AskKeepSynced()
{
    return Ask(LocalizedStringCode::STR_CUSTOMIZED_IFC_PROPERTY_DETECTED_QUESTION, LocalizedStringCode::STR_DESYNC,
               LocalizedStringCode::STR_KEEP_SYNCED, false);
}

int32_t AskDeriveOrDesync()
{
    return Ask(LocalizedStringCode::STR_DECTED_CUSTOMIZED_IFC_PROPERTY_QUESTION, LocalizedStringCode::STR_DESYNC,
               LocalizedStringCode::STR_DERIVE, true);
}

} // namespace ostrel
