/*
 * Builds the palette window of command buttons, keeps its state in the preferences and turns
 * clicks into calls on a listener. Show creates the window, the edition constants decide which
 * buttons it gets, and DialogCallback then passes the window's messages to HandleMessage. The
 * host's requests for the registered window arrive in ControlCallback instead. Both callbacks
 * check against gPalette, and both ignore a window other than the one in window_. There, 0 means
 * no window: Msg_Close resets it, so code that closes the window relies on that message getting
 * through.
 */
#include "AddonPalette.h"

#include "Editions.h"
#include "QuestionDialog.h"
#include "UserData/KorvelXMLProperties.h"
#include "host/api/Dialogs.h"
#include "host/api/HostApi.h"
#include "os/DebugOutput.h"

namespace vanteo {
namespace {

// Set by the constructor, so the palette built last is the one the callbacks reach.
AddonPalette* gPalette = nullptr;

constexpr int32_t kShowAsPalette = 0x8000;
constexpr int32_t kPreferencesVersion = 1;

// One row of a button table. The rows below fill either menuId or command and leave the other 0;
// the listener is handed both and tells them apart by that.
struct ButtonDef
{
    // Looked at for kMakerButtons only; the loop over kDrovikButtons adds its rows without testing
    // it.
    bool on;
    int16_t menuId;
    int32_t command;
    LocalizedStringCode text;
    int32_t icon;
};

// The maker's edition: every switch on but data verification.
constexpr bool kButtonDataVerification = false;

// The order of the rows is the order of the buttons, and a row that is off leaves no gap.
const ButtonDef kMakerButtons[] = {
    {true, 0, 2932489, LocalizedStringCode::STR_MENU_BUILDING_MATERIAL, 32100},
    {true, 0, 984373, LocalizedStringCode::STR_MENU_COLOR_PALETTE, 32101},
    {true, 0, 7163747, LocalizedStringCode::STR_MENU_SANDWICH, 32102},
    {true, 0, 23290093, LocalizedStringCode::STR_MENU_OBJECT, 32103},
    {true, 0, 8129215, LocalizedStringCode::STR_MENU_CADASTRAL, 32104},
    {true, 0, 475612, LocalizedStringCode::STR_MENU_CAD_DETAILS, 32105},
    {true, 0, 7456784, LocalizedStringCode::STR_MENU_SETTINGS, 32106},
    {true, 0, 45849363, LocalizedStringCode::STR_MENU_WIND_LOAD, 32107},
    {kButtonDataVerification, 0, 841539, LocalizedStringCode::STR_MENU_DATA_VERIFICATION, 32108},
    {true, 0, 841540, LocalizedStringCode::STR_MENU_REPORTS, 32109},
    {true, kMenuSigning, 0, LocalizedStringCode::STR_MENU_SIGNING, 32120},
};

const ButtonDef kDrovikButtons[] = {
    {true, kMenuPartnerIfcUpload, 0, LocalizedStringCode::STR_MENU_EXPORT_DROVIK, 32118},
    {true, 0, 7456784, LocalizedStringCode::STR_MENU_DROVIK_SETTINGS, 32106},
    {true, 0, 9246790, LocalizedStringCode::STR_MENU_HELP, 32119},
};

// Turns a position and a size into the two corners the host wants: Box(5, 5, 60, 40) gives 5, 5,
// 65, 45.
DG::Rect Box(int x, int y, int w, int h)
{
    return DG::Rect{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + w),
                    static_cast<int16_t>(y + h)};
}

// The key contains the brand, so differently branded builds look up different palette GUIDs in the
// preferences.
std::string GuidKey()
{
    const std::string brand = kBrandName;
    return brand.empty() ? std::string("guid") : "guid_" + brand;
}

} // namespace

AddonPalette* AddonPalette::Instance() { return gPalette; }

AddonPalette::AddonPalette(PaletteCommandListener* listener, const std::string& name, int layoutVersion)
    : listener_(listener), name_(name), layoutVersion_(layoutVersion), preferences_(std::make_unique<KorvelUserData>())
{
    gPalette = this;
}

AddonPalette::~AddonPalette()
{
    // Must happen while gPalette still points here, otherwise DialogCallback would drop the
    // closing message and the window would stay registered.
    if (window_ != 0)
        DG::CloseModeless(window_);
    // A palette constructed later may have taken the pointer over; it must keep it.
    if (gPalette == this)
        gPalette = nullptr;
}

// Unreadable or unparsable preferences are replaced by defaults, so the callers can rely on usable
// data afterwards.
void AddonPalette::ReadPreferences()
{
    int32_t version = kPreferencesVersion;
    std::string bytes;
    if (kvhost::GetPreferences(version, bytes) != 0 || preferences_->ReadFromMemory(bytes.c_str()) != 0)
        preferences_->MakeDefault();
}

void AddonPalette::WritePreferences()
{
    std::string text;
    preferences_->Serialize(text);
    kvhost::SetPreferences(kPreferencesVersion, text);
}

void AddonPalette::Show()
{
    // The sizes have to be set before CreatePaletteWindow, which lays out the buttons with them.
    buttonWidth_ = kPelluraEdition ? 60 : 40;
    buttonHeight_ = 40;
    ReadPreferences();
    KorvelXMLProperties section(preferences_->GetData(name_.c_str()));
    bool resize = false;
    // A visible window is kept as it is; a missing or hidden one is built anew.
    if (window_ == 0 || !IsVisible()) {
        // Read before the next line overwrites it, since the comparison below needs the old value.
        // With nothing stored it is 0.
        const int version = section.GetUniquePropertyValue("version", 0);
        section.SetUniquePropertyValue("version", layoutVersion_);
        const std::string key = GuidKey();
        std::string guidText = section.GetUniquePropertyValue(key.c_str(), "");
        kvhost::Guid guid;
        // A missing, malformed or null GUID is replaced once and stored, so that the next start
        // finds the same one again.
        if (!kvhost::Guid::FromText(guidText, guid) || guid.IsNull()) {
            guidText = kvhost::NewGuid().ToText();
            section.SetUniquePropertyValue(key.c_str(), guidText);
        }
        WritePreferences();
        // A hidden window of an earlier opening goes, so the host never holds two.
        if (window_ != 0)
            DG::CloseModeless(window_);
        CreatePaletteWindow(guidText);
        // DialogCallback refuses messages until window_ holds the new id, so event processing, and
        // with it Msg_Init, has to start after the creation has returned.
        DG::BeginEventProcessing(window_);
        // With version 2 stored and layoutVersion_ 3 the window is sized again after it is shown;
        // with equal versions that step is left out.
        resize = version != layoutVersion_;
    }
    // Without a stored value the palette counts as open. When it is closed, the window exists but
    // stays unshown until Toggle shows it.
    if (section.GetUniquePropertyValue("closed", 0) == 0) {
        DG::ShowModeless(window_, kShowAsPalette);
        if (resize)
            DG::SetClientSize(window_, clientWidth_, clientHeight_, 1, true);
    }
}

// With remember the window is really closed and the new state stored; without it the window is
// just hidden and the preferences stay untouched. After a remembered close, Toggle(true, true)
// finds window_ 0, Show builds the window but leaves it unshown because "closed" is 1, and the
// second part then shows it and stores 0.
void AddonPalette::Toggle(bool create, bool remember)
{
    if (create && window_ == 0)
        Show();
    if (remember) {
        if (IsVisible())
            DG::CloseModeless(window_); // the closing message forgets the id
        else if (window_ != 0)
            DG::ShowModeless(window_, kShowAsPalette);
        KorvelXMLProperties section(preferences_->GetData(name_.c_str()));
        // Asked again after the change: a window just closed has window_ 0 and is stored as 1.
        section.SetUniquePropertyValue("closed", IsVisible() ? 0 : 1);
        WritePreferences();
        return;
    }
    if (IsVisible())
        DG::HideModeless(window_);
    else if (window_ != 0)
        DG::ShowModeless(window_, kShowAsPalette);
}

bool AddonPalette::IsVisible() const { return window_ != 0 && DG::IsDialogVisible(window_); }

void AddonPalette::CreatePaletteWindow(const std::string& guidText)
{
    // The result of the parsing is not checked, because Show passes a text it has either parsed
    // already or made itself.
    kvhost::Guid guid;
    kvhost::Guid::FromText(guidText, guid);
    clientHeight_ = static_cast<int16_t>(buttonHeight_ + 5);
    // The item numbers belong to the previous window and mean nothing in the new one.
    buttons_.clear();
    if (kPelluraEdition) {
        window_ = DG::CreateBlankPalette(420, 42, 3, 4, 0, 0, DialogCallback, reinterpret_cast<intptr_t>(this), guid);
        // x is the left edge of the next item. Buttons 60 wide and separators taking 10 bring it
        // from 5 to 395, which makes the client area 400 wide.
        int x = 5;
        x = AddCaptionedButton(x, 841541, LocalizedStringCode::STR_MENU_PELLURA_LOGIN, 32110);
        x = AddSeparator(x);
        x = AddCaptionedButton(x, 841547, LocalizedStringCode::STR_MENU_PELLURA_TAKEOFF_RULE, 32112);
        x = AddCaptionedButton(x, 841544, LocalizedStringCode::STR_MENU_PELLURA_ASSIGN_TYPE, 32113);
        x = AddSeparator(x);
        x = AddCaptionedButton(x, 841545, LocalizedStringCode::STR_MENU_PELLURA_EXPORT_ESTIMATION, 32114);
        x = AddSeparator(x);
        // The remote-support button sends the take-off rule's command.
        x = AddCaptionedButton(x, 841547, LocalizedStringCode::STR_MENU_PELLURA_REMOTE_SUPPORT, 32116);
        x = AddCaptionedButton(x, 841548, LocalizedStringCode::STR_MENU_PELLURA_MYSUPPORT, 32116);
        DG::SetTitle(window_, u"Pellura");
        clientHeight_ = static_cast<int16_t>(buttonHeight_ * 3 / 2 + 10);
        clientWidth_ = static_cast<int16_t>(x + 5);
    } else {
        window_ = DG::CreateBlankPalette(42, 42, 3, 4, 0, 0, DialogCallback, reinterpret_cast<intptr_t>(this), guid);
        const std::string brand = kBrandName;
        DG::SetTitle(window_, brand.empty() ? u"Korvel" : kvhost::ToHostString(brand));
        if (kDrovikEdition) {
            for (const ButtonDef& b : kDrovikButtons)
                AddIconButton(b.menuId, b.command, b.text, b.icon);
        } else {
            for (const ButtonDef& b : kMakerButtons)
                if (b.on)
                    AddIconButton(b.menuId, b.command, b.text, b.icon);
        }
        // The ten maker's buttons that are on give 10 * 40 + 5 = 405.
        clientWidth_ = static_cast<int16_t>(buttons_.size() * buttonWidth_ + 5);
    }
    DG::SetMinClientSize(window_, clientWidth_, clientHeight_);
    DG::SetClientSize(window_, clientWidth_, clientHeight_, 1, false);
    DG::SetClientPosition(window_, 300, 200, 1);
    // Comes after the sizing, as it reads the client size to place the buttons.
    ArrangeButtons();
    DG::ShowAllItems(window_);
}

void AddonPalette::AddIconButton(int16_t menuId, int32_t command, LocalizedStringCode text, int32_t icon)
{
    // Every icon button starts in the corner; ArrangeButtons gives it its real place.
    const int16_t item = DG::AppendItem(window_, DG::Item_IconButton, 2, 0, Box(0, 0, buttonWidth_, buttonHeight_));
    DG::SetItemIcon(window_, item, icon);
    buttons_.push_back({item, menuId, command, text});
}

int AddonPalette::AddCaptionedButton(int x, int32_t command, LocalizedStringCode text, int32_t icon)
{
    const int16_t item = DG::AppendItem(window_, DG::Item_IconButton, 2, 16, Box(x, 5, buttonWidth_, buttonHeight_));
    DG::SetItemIcon(window_, item, icon);
    buttons_.push_back({item, 0, command, text});
    // The caption is not recorded in buttons_, so a click on it finds no button. The return value
    // is the left edge for the next item.
    const int16_t caption =
        DG::AppendItem(window_, DG::Item_LeftText, 256, 0, Box(x, buttonHeight_ + 5, buttonWidth_, buttonHeight_));
    DG::SetItemFont(window_, caption, 8);
    DG::SetItemText(window_, caption, GetLocalizedText(text));
    return x + buttonWidth_;
}

int AddonPalette::AddSeparator(int x)
{
    // Five units of space, a line three wide and two more units: 65 becomes 75.
    x += 5;
    DG::AppendItem(window_, DG::Item_Separator, 1, 0, Box(x, 5, 3, buttonHeight_ * 4 / 3));
    return x + 5;
}

void AddonPalette::ArrangeButtons()
{
    // Captioned buttons keep the places they were created at.
    if (kPelluraEdition || window_ == 0)
        return;
    const int cw = DG::GetClientWidth(window_);
    const int ch = DG::GetClientHeight(window_);
    int x = 3, y = 1;
    DG::BeginMoveGrowItems(window_);
    for (const ButtonRecord& b : buttons_) {
        DG::MoveItem(window_, b.item, static_cast<int16_t>(x), static_cast<int16_t>(y));
        x += buttonWidth_;
        // Wraps when the next button would cross the right edge, provided the window is higher
        // than two rows. At 125 by 85 the buttons stand at 3, 43 and 83, and the fourth starts a
        // new row at y 41; at height 45 the row simply runs on.
        if (cw < x + buttonWidth_ && ch > 2 * buttonHeight_) {
            x = 3;
            y += buttonHeight_;
        }
    }
    DG::EndMoveGrowItems(window_);
}

// The pointer goes into buttons_ and is valid until the window is built again. Null for items that
// are not buttons.
const AddonPalette::ButtonRecord* AddonPalette::FindButton(int16_t item) const
{
    for (const ButtonRecord& b : buttons_)
        if (b.item == item)
            return &b;
    return nullptr;
}

int32_t AddonPalette::HandleMessage(int32_t message, int16_t item, intptr_t data)
{
    switch (message) {
    case DG::Msg_Init:
        DG::SetFocus(window_, -1);
        // The window id doubles as the reference id that ControlCallback compares. A failed
        // registration is logged and the palette still opens.
        if (DG::RegisterModelessWindow(window_, ControlCallback, 0x1F7, kvhost::Guid{}) != 0)
            kvos::DebugOutput::Write("Test:: ACAPI_RegisterModelessWindow failed\n");
        return 0;
    case DG::Msg_Close:
        // Needs the id, so it comes before the reset.
        DG::UnregisterModelessWindow(window_);
        window_ = 0;
        return 0;
    case DG::Msg_Click:
        if (item == -1) {
            Toggle(false, true);
        } else if (const ButtonRecord* b = FindButton(item)) {
            // A copy, because the command may rebuild the palette and clear buttons_ while it
            // runs.
            const ButtonRecord record = *b;
            if (listener_)
                listener_->PaletteCommand(record.command, record.menuId, data);
        }
        return 0;
    case DG::Msg_Grow: ArrangeButtons(); return 0;
    case DG::Msg_ToolTip: {
        auto* request = reinterpret_cast<DG::ToolTipRequest*>(data);
        const ButtonRecord* b = FindButton(item);
        if (!request || request->kind != 0 || !b)
            return 0;
        // The 1 returned below reports that a text was supplied; other requests get 0.
        request->text = GetLocalizedText(b->text);
        return 1;
    }
    default: return 0;
    }
}

int32_t AddonPalette::DialogCallback(int32_t message, int16_t dialog, int16_t item, intptr_t userData, intptr_t data)
{
    auto* palette = reinterpret_cast<AddonPalette*>(userData);
    // The pointer is compared with gPalette before it is used, so a late message for a destroyed
    // palette is dropped without touching its memory.
    if (!palette || palette != gPalette || dialog != palette->window_)
        return 0;
    return palette->HandleMessage(message, item, data);
}

int32_t AddonPalette::ControlCallback(int32_t referenceId, int32_t message, intptr_t param)
{
    // This callback gets no user data, so the object has to come from gPalette.
    AddonPalette* palette = gPalette;
    if (!palette || palette->window_ == 0 || referenceId != palette->window_)
        return 0;
    switch (message) {
    case 2: palette->Toggle(false, false); break;
    case 3: palette->Toggle(true, false); break;
    case 4: DG::DisableItem(palette->window_, 0); break;
    case 5: DG::EnableItem(palette->window_, 0); break;
    case 7:
        // For this message param is the address of a bool that receives the answer.
        if (param)
            *reinterpret_cast<bool*>(param) = palette->IsVisible();
        break;
    default: break;
    }
    return 0;
}

} // namespace vanteo
