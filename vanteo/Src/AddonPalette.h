#pragma once

#include "Foundation/LocalizedStringCode.h"
#include "UserData/KorvelUserData.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vanteo {

// Receives the palette's button commands (command 0: run the menu command).
class PaletteCommandListener
{
public:
    virtual ~PaletteCommandListener() = default;
    virtual void PaletteCommand(int32_t command, int16_t menuId, intptr_t data) = 0;
};

// The dockable palette of icon buttons. It remembers in the add-on's
// preferences whether the user closed it, the GUID the host keeps its place
// under and the layout version it was last sized for.
class AddonPalette
{
public:
    AddonPalette(PaletteCommandListener* listener, const std::string& name, int layoutVersion);
    ~AddonPalette();
    AddonPalette(const AddonPalette&) = delete;
    AddonPalette& operator=(const AddonPalette&) = delete;

    // Creates the window unless a visible one exists, and shows it unless the user closed it.
    void Show();
    void Toggle(bool create, bool remember);
    bool IsVisible() const;
    int16_t GetWindow() const { return window_; }
    int16_t GetButtonWidth() const { return buttonWidth_; }
    int16_t GetButtonHeight() const { return buttonHeight_; }

    // The one palette the host's callbacks reach; null when there is none.
    static AddonPalette* Instance();

    struct ButtonRecord
    {
        int16_t item = 0;
        int16_t menuId = 0;
        int32_t command = 0;
        LocalizedStringCode text = LocalizedStringCode::STR_OK;
    };
    const std::vector<ButtonRecord>& GetButtons() const { return buttons_; }

    static int32_t DialogCallback(int32_t message, int16_t dialog, int16_t item, intptr_t userData, intptr_t data);
    static int32_t ControlCallback(int32_t referenceId, int32_t message, intptr_t param);

private:
    void ReadPreferences();
    void WritePreferences();
    void CreatePaletteWindow(const std::string& guid);
    void AddIconButton(int16_t menuId, int32_t command, LocalizedStringCode text, int32_t icon);
    int AddCaptionedButton(int x, int32_t command, LocalizedStringCode text, int32_t icon);
    int AddSeparator(int x);
    void ArrangeButtons();
    const ButtonRecord* FindButton(int16_t item) const;
    int32_t HandleMessage(int32_t message, int16_t item, intptr_t data);

    PaletteCommandListener* listener_;
    std::string name_;
    int layoutVersion_;
    std::unique_ptr<KorvelUserData> preferences_;
    int16_t window_ = 0;
    std::vector<ButtonRecord> buttons_;
    int16_t buttonWidth_ = 40, buttonHeight_ = 40;
    int16_t clientWidth_ = 0, clientHeight_ = 0;
};

} // namespace vanteo
