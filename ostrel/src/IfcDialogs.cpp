// The two questions of the IFC synchronisation.
#include "IFCSync.h"

#include "Foundation/LocalizationManager.h"
#include "Foundation/LocalizedStringCode.h"

using namespace kvhost;

namespace ostrel {

namespace {

constexpr int32_t kFirstButton = 10;  // value 0
constexpr int32_t kSecondButton = 11; // value 1
constexpr int32_t kRememberBox = 3;

std::u16string Text(LocalizedStringCode code)
{
    const std::wstring text = LocalizationManager::GetW(code);
    return std::u16string(text.begin(), text.end());
}

// A modal question: the product icon, the question, an optional check box
// and two buttons whose values are their positions.
int32_t Ask(LocalizedStringCode question, LocalizedStringCode first, LocalizedStringCode second, bool withRemember)
{
    DialogDesc dialog;
    dialog.title = Text(LocalizedStringCode::STR_IFC_SYNC_TITLE);
    dialog.items.push_back({1, DialogItemKind::Icon, u"32555"});
    dialog.items.push_back({2, DialogItemKind::Text, Text(question)});
    if (withRemember)
        dialog.items.push_back({kRememberBox, DialogItemKind::CheckBox, Text(LocalizedStringCode::STR_IFC_REMEMBER_OPTION)});
    dialog.items.push_back({kFirstButton, DialogItemKind::Button, Text(first)});
    dialog.items.push_back({kSecondButton, DialogItemKind::Button, Text(second)});
    DialogResult result;
    if (RunModalDialog(dialog, result) != NoError)
        return -1;
    int32_t value = result.pressed == kFirstButton ? 0 : result.pressed == kSecondButton ? 1 : -1;
    if (withRemember && value >= 0)
        for (const DialogItem& item : result.items)
            if (item.id == kRememberBox && item.text == u"1")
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
