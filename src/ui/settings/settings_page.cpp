/*
 * Draws the preferences page for one frame and passes what the open tab asks for, a file dialog or
 * clipboard text, back to the caller. show_preferences_window runs the page from top to bottom:
 * close button, header with actions, status line, confirmation, tabs, tab body. The order matters,
 * because a press in an upper part can change or close the draft that lower parts read, so the
 * editable flag and the draft are checked again on the way down. A failed USB discovery appears as
 * a chip above the page, with the error in a popup or tooltip.
 */
#include "ui/settings/settings_page.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "ui/settings/general_sections.hpp"
#include "ui/settings/settings_form_rows.hpp"
#include "ui/settings/settings_layout.hpp"
#include "ui/settings/usb_device_choices.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/icons.hpp"

namespace morvel::ui {

namespace {

constexpr ImU32 kErrorLine = palette::rgb(238, 129, 144);
constexpr const char* kUsbChipTitle = "USB discovery unavailable";

// What the parts of the page share during one frame. `busy` and `closing` stay fixed, while
// `editable` is set again after the confirmation row. The struct is filled by position, which ties
// its initialiser to this field order.
struct PageState {
    PreferencesWindowState& editor;
    PreferencesStoreState& store;
    bool busy;
    bool closing;
    bool editable;
};

// Keeps the room of the current window's vertical scrollbar while the scrollbar is hidden, so
// that the content is as wide with it as without it: a card does not narrow when the page
// grows past the window. Restores the window's content region when it goes out of scope.
class ScrollbarRoom {
  public:
    // The rectangles are read through window_, which therefore has to stay declared before them:
    // members are initialised in declaration order.
    ScrollbarRoom() : window_(ImGui::GetCurrentWindow()), work_(window_->WorkRect),
                      content_(window_->ContentRegionRect) {
        // A visible scrollbar has already been taken off the work area; subtracting it again would
        // narrow the content twice.
        if (window_->ScrollbarY)
            return;
        // With the right edge at 900 and a scrollbar of 14, content ends at 886; a window narrower
        // than its scrollbar keeps a width of 1. Both rectangles move because ImGui reads the
        // available width from one or the other, depending on the layout in use.
        const float right = window_->WorkRect.Max.x - ImGui::GetStyle().ScrollbarSize;
        window_->WorkRect.Max.x = std::max(right, window_->WorkRect.Min.x + 1.0f);
        window_->ContentRegionRect.Max.x = window_->WorkRect.Max.x;
    }
    ~ScrollbarRoom() {
        window_->WorkRect = work_;
        window_->ContentRegionRect = content_;
    }
    ScrollbarRoom(const ScrollbarRoom&) = delete;
    ScrollbarRoom& operator=(const ScrollbarRoom&) = delete;

  private:
    ImGuiWindow* window_;
    ImRect work_;
    ImRect content_;
};

// "Close settings". True when it closed the editor.
bool close_settings_button(PageState& page) {
    ImGui::PushFont(find_font(FontFamily::Proportional, 12.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, palette::kSecondaryText);
    ImGui::BeginDisabled(!close_button_enabled(page.editor, page.busy));
    const bool pressed = themed_button("Close settings");
    ImGui::EndDisabled();
    ImGui::PopStyleColor();
    ImGui::PopFont();
    if (!pressed)
        return false;
    request_leave_settings(page.editor, page.busy);
    // The draft, not the press, decides the result: if the request leaves the draft in place, the
    // rest of the page is still drawn.
    return !page.editor.draft;
}

void header(float width) {
    const float title = settings_header_title_points(width);
    sized_text("Preferences & Configuration", FontFamily::InterBold, title, palette::kLightText);
    if (settings_header_has_subtitle(width)) {
        ImGui::PushFont(find_font(FontFamily::Proportional, 13.0f));
        ImGui::PushStyleColor(ImGuiCol_Text, palette::kSecondaryText);
        // Wrap positions count from the window's left edge, hence the added cursor x. On a shared
        // row this stops the subtitle at the header column instead of letting it run under the
        // actions.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
        ImGui::TextUnformatted("Choose how new monitors connect, send commands, and save logs.");
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        ImGui::PopFont();
    }
}

void action_row(PageState& page) {
    const float row = ImGui::GetContentRegionAvail().x;
    const float spacing = settings_action_spacing(row);
    // SameLine puts this spacing between the two buttons, which is why the fit test below adds the
    // same `spacing`.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(spacing, 8.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 9.0f);
    const float start_x = ImGui::GetCursorPosX();

    ImGui::BeginDisabled(!page.editable);
    if (themed_button("Restore Defaults"))
        restore_default_settings(page.editor);
    // The flag lets the tooltip explain the button while it is disabled too.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("Preview the factory settings. Save to apply them.");
    ImGui::EndDisabled();

    ImFont* medium = find_font(FontFamily::InterMedium, 13.0f);
    ImGui::PushFont(medium);
    // Measured in the font the button is drawn with, or the fit test would work with a wrong
    // width.
    const float save_width =
        ImGui::CalcTextSize("Save Preferences").x + 2.0f * ImGui::GetStyle().FramePadding.x;
    ImGui::PopFont();
    // Both sides of the test count from the window's left edge. For a row starting at 32 and 400
    // wide the end is 432; a first button ending at 160 gives 174 with a spacing of 14, and a save
    // button of 130 ends at 304 and stays on the row. Without enough room it falls to the next
    // line.
    const float used = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x + spacing;
    if (used + save_width <= start_x + row)
        ImGui::SameLine();
    // Asked after the restore button has run, so a draft just reset already counts in this frame.
    ImGui::BeginDisabled(!save_button_enabled(page.editor, page.editable));
    ImGui::PushFont(medium);
    ImGui::PushStyleColor(ImGuiCol_Button, palette::kAccent);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, palette::rgb(96, 214, 188));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, palette::rgb(60, 170, 146));
    ImGui::PushStyleColor(ImGuiCol_Text, palette::rgb(18, 18, 18));
    if (ImGui::Button("Save Preferences"))
        save_settings_draft(page.editor, page.store);
    ImGui::PopStyleColor(4);
    ImGui::PopFont();
    ImGui::EndDisabled();
    ImGui::PopStyleVar(2);
}

void header_and_actions(PageState& page) {
    const float width = ImGui::GetContentRegionAvail().x;
    if (settings_header_shares_row(width)) {
        const float header_width = settings_header_column_width(width);
        const float start = ImGui::GetCursorPosX();
        // The group makes title and subtitle one item; without it SameLine would set the actions
        // beside the subtitle instead of level with the title.
        ImGui::BeginGroup();
        header(header_width);
        ImGui::EndGroup();
        ImGui::SameLine(start + header_width);
        ImGui::BeginGroup();
        action_row(page);
        ImGui::EndGroup();
    } else {
        header(width);
        action_row(page);
    }
}

void status_line(PageState& page) {
    const SettingsStatusLine line = settings_status_line(page.editor, page.store, page.busy);
    switch (line.kind) {
        case SettingsStatusLine::Kind::None:
            // The line keeps its room, so that the page below stays put when a status appears
            // (the first change brings "Unsaved changes").
            ImGui::PushFont(find_font(FontFamily::Proportional, 12.0f));
            ImGui::Dummy(ImVec2(0.0f, ImGui::GetTextLineHeight()));
            ImGui::PopFont();
            return;
        case SettingsStatusLine::Kind::Error:
            ImGui::PushFont(find_font(FontFamily::Proportional, 13.0f));
            ImGui::PushStyleColor(ImGuiCol_Text, kErrorLine);
            break;
        case SettingsStatusLine::Kind::Status:
            ImGui::PushFont(find_font(FontFamily::Proportional, 12.0f));
            ImGui::PushStyleColor(ImGuiCol_Text, palette::kSecondaryText);
            break;
    }
    // A position of 0 wraps at the content's right edge, so a long error takes several lines and
    // moves the page below it down.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(line.text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
    if (!reload_button_shown(line, page.store))
        return;
    ImGui::BeginDisabled(!reload_button_enabled(page.editor, page.busy, page.closing));
    // This press goes through press_reload_saved_preferences; the confirmation row calls
    // reload_saved_preferences directly, as the question has been answered there.
    if (themed_button("Reload saved preferences"))
        press_reload_saved_preferences(page.editor, page.store);
    ImGui::EndDisabled();
}

void confirmation_row(PageState& page) {
    PreferencesWindowState& editor = page.editor;
    if (editor.confirmation == PendingConfirmation::None)
        return;
    // Read before the buttons, because "Keep editing" clears the confirmation while the second
    // button still needs the wording the row began with.
    const bool leaving = editor.confirmation == PendingConfirmation::DiscardAndLeave;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(leaving ? "Discard unsaved changes before leaving?"
                                   : "Replace this draft with saved preferences?");
    ImGui::SameLine();
    if (themed_button("Keep editing"))
        editor.confirmation = PendingConfirmation::None;
    ImGui::SameLine();
    if (themed_button(leaving ? "Discard changes" : "Reload and replace draft")) {
        // Cleared before the action, so that nothing the close or reload sets is overwritten.
        editor.confirmation = PendingConfirmation::None;
        if (leaving)
            close_settings_editor(editor);
        else
            reload_saved_preferences(editor, page.store);
    }
}

void tab_selector(PreferencesWindowState& editor) {
    ImGui::PushStyleColor(ImGuiCol_Header, IM_COL32(72, 197, 170, 41));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, IM_COL32(72, 197, 170, 60));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, IM_COL32(72, 197, 170, 80));
    const struct {
        SettingsTab tab;
        const char* label;
    } tabs[] = {{SettingsTab::General, "General"}, {SettingsTab::DeviceProfiles, "Device profiles"}};
    bool first = true;
    for (const auto& t : tabs) {
        if (!first)
            ImGui::SameLine();
        first = false;
        // Taken before this frame's click, so the highlight moves one frame after the press, while
        // the tab body below already follows the new open_tab.
        const bool selected = editor.open_tab == t.tab;
        // The explicit size keeps a tab as wide as its label; with size 0 a Selectable fills the
        // remaining width and leaves no room for the next tab.
        const ImVec2 size = ImGui::CalcTextSize(t.label);
        ImGui::PushStyleColor(ImGuiCol_Text, selected ? palette::kAccent : palette::kLightText);
        if (ImGui::Selectable(t.label, selected, 0, size))
            editor.open_tab = t.tab;
        ImGui::PopStyleColor();
        if (selected) {
            ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                                palette::kAccent, 0.0f, 0, 1.0f);
        }
    }
    ImGui::PopStyleColor(3);
}

}  // namespace

void show_usb_discovery_chip(const std::string& error) {
    const float available = ImGui::GetContentRegionAvail().x;
    ImFont* font = find_font(FontFamily::Proportional, 12.0f);
    // The 27 points beyond the title are 2 before it, 7.5 up to the icon, 15 for the icon and 2.5
    // after it. With 300 available a title of 150 gives a chip of 177; with 100 available the
    // title is cut to 73 and the chip fills the 100.
    const float limit = usb_chip_title_limit(available);
    const float full_width = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, kUsbChipTitle).x;
    const float title_width = std::min(full_width, limit);
    const float width = usb_chip_width(title_width, available);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImGuiID popup_id = ImGui::GetID("##usb_discovery_details");
    // ImGui asserts on an invisible button of zero width, hence the minimum of 1.
    ImGui::InvisibleButton("##usb_discovery_chip", ImVec2(std::max(width, 1.0f), 24.0f));
    const bool pressed = ImGui::IsItemClicked();
    const bool open = ImGui::IsPopupOpen(popup_id, ImGuiPopupFlags_None);
    const bool focused = ImGui::IsItemFocused();
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 max(pos.x + width, pos.y + 24.0f);
    if (open || ImGui::IsItemActive() || focused)
        draw->AddRectFilled(pos, max, palette::kHoverFill, 4.0f);
    if (focused)
        draw->AddRect(ImVec2(pos.x + 0.5f, pos.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f),
                      palette::kSecondaryText, 4.0f, 0, 1.0f);
    const ImVec2 text_pos(pos.x + 2.0f, pos.y + (24.0f - font->FontSize) / 2.0f);
    // RenderTextEllipsis takes font and colour from the current style, unlike the AddText call, so
    // both are pushed here.
    ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, palette::kAmber);
    if (full_width <= limit) {
        draw->AddText(font, font->FontSize, text_pos, palette::kAmber, kUsbChipTitle);
    } else {
        const float title_end = text_pos.x + title_width;
        ImGui::RenderTextEllipsis(draw, text_pos, ImVec2(title_end, max.y), title_end, title_end,
                                  kUsbChipTitle, nullptr, nullptr);
    }
    ImGui::PopStyleColor();
    ImGui::PopFont();
    const ImVec2 icon_centre(max.x - 10.0f, pos.y + 12.0f);
    paint_icon(ImVec2(icon_centre.x - 7.5f, icon_centre.y - 7.5f),
               ImVec2(icon_centre.x + 7.5f, icon_centre.y + 7.5f), IconKind::Notice,
               palette::kAmber);

    auto notice = [&] {
        styled_text(kUsbChipTitle, find_font(FontFamily::InterBold, 14.0f), palette::kAmber);
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(error.c_str());
        ImGui::PopTextWrapPos();
    };
    // A click outside closes the popup before the chip sees the click, so the chip
    // remembers whether its popup was open in the last frame.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // Clicking the chip while its popup is open finds `open` false but this flag true, so nothing
    // opens and the click acts as a close. The flag is then stored as false, and the next click
    // opens the popup again.
    const bool was_open = storage->GetBool(popup_id + 1, false);
    if (pressed && !open && !was_open)
        ImGui::OpenPopupEx(popup_id);
    // The popup goes to the side with more room. In a viewport 800 tall, a chip at y 100 has its
    // popup start at 124; for a chip at 600 the pivot of 1 puts the popup's bottom edge at 600.
    const bool upper_half = pos.y + 12.0f < ImGui::GetMainViewport()->Size.y / 2.0f;
    if (ImGui::IsPopupOpen(popup_id, ImGuiPopupFlags_None)) {
        ImGui::SetNextWindowSize(ImVec2(420.0f, 0.0f));
        ImGui::SetNextWindowPos(upper_half ? ImVec2(pos.x, max.y) : pos, ImGuiCond_Always,
                                upper_half ? ImVec2(0.0f, 0.0f) : ImVec2(0.0f, 1.0f));
        if (ImGui::BeginPopupEx(popup_id, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings |
                                              ImGuiWindowFlags_AlwaysAutoResize)) {
            notice();
            ImGui::EndPopup();
        }
    }
    // Stored after the popup code, so a popup opened in this frame is remembered for the next one.
    storage->SetBool(popup_id + 1, ImGui::IsPopupOpen(popup_id, ImGuiPopupFlags_None));
    // An open popup already shows the notice, so the tooltip is left out. Otherwise keyboard focus
    // brings it up just as hovering does.
    if (ImGui::IsPopupOpen(popup_id, ImGuiPopupFlags_None)) {
    } else if (hovered || focused) {
        ImGui::SetNextWindowSize(ImVec2(420.0f, 0.0f));
        ImGui::BeginTooltip();
        notice();
        ImGui::EndTooltip();
    }
}

// Needs in.editor and in.store to be set; in.discovery may be null, which gives neither chip nor
// device lists. With no draft, or while the editor is hidden, `out` is left untouched.
void show_preferences_window(const PreferencesPageInputs& in, PreferencesPageOutput& out) {
    PreferencesWindowState& editor = *in.editor;
    if (!editor.draft || editor.hidden)
        return;

    std::vector<UsbDeviceChoice> adapters;
    std::vector<DetectedPort> ports;
    if (in.discovery && in.discovery->error) {
        show_usb_discovery_chip(*in.discovery->error);
    } else if (in.discovery) {
        adapters = detected_usb_adapters(*in.discovery);
        ports = in.discovery->detected_ports;
    }

    const bool busy = settings_editor_busy(editor, in.file_picker_open);
    PageState page{editor, *in.store, busy, in.closing,
                   settings_form_editable(editor, *in.store, busy, in.closing)};

    const float width = ImGui::GetContentRegionAvail().x;
    const float side = settings_page_side_margin(width);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(side, 14.0f));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    ImGui::BeginChild("##settings_page", ImVec2(0.0f, 0.0f), false,
                      ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar);
    // Popped once the child has begun, so that its side margins and clear background do not pass
    // on to the child windows inside it.
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();

    if (!close_settings_button(page)) {
        header_and_actions(page);
        status_line(page);
        confirmation_row(page);
        // A confirmation answered above changes what the form allows.
        page.editable = settings_form_editable(editor, *in.store, busy, in.closing);
        ImGui::Dummy(ImVec2(0.0f, 6.0f));
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 6.0f));
        ImGui::Separator();
        ImGui::PopStyleVar();
        tab_selector(editor);
        const ImVec2 area_min = ImGui::GetCursorScreenPos();
        const ImVec2 window_pos = ImGui::GetWindowPos();
        const ImVec2 window_size = ImGui::GetWindowSize();
        // Runs from below the tab selector to the page's bottom right corner, in screen
        // coordinates. It is written even when the confirmation row has just closed the editor,
        // but not when the close button has.
        out.dialog_host_area = ScreenRect{area_min.x, area_min.y, window_pos.x + window_size.x,
                                          window_pos.y + window_size.y};
        ImGui::Spacing();
        // "Discard changes" in the confirmation row may have closed the editor since the test on
        // entry.
        if (editor.draft) {
            // The tab's number is part of the child's id, so each tab keeps its own scroll
            // position.
            const std::string scroll_id =
                "##settings_tab_" + std::to_string(static_cast<int>(editor.open_tab));
            ImGui::BeginChild(scroll_id.c_str(), ImVec2(0.0f, 0.0f), false);
            SettingsTabInputs tab;
            tab.editable = page.editable;
            tab.editor = &editor;
            tab.usb_adapters = std::move(adapters);
            tab.ports = std::move(ports);
            SettingsTabOutput tab_out;
            {
                // Made after BeginChild because it works on the current window; the braces end it
                // before EndChild, which then finds the window's own content region restored.
                const ScrollbarRoom room;
                show_settings_tab_body(tab, tab_out);
            }
            out.file_dialog = tab_out.file_dialog;
            out.clipboard_text = std::move(tab_out.clipboard_text);
            ImGui::EndChild();
        }
    }
    ImGui::EndChild();
}

}  // namespace morvel::ui
