/*
 * Shows the software update section in one of two frames, a strip above the settings page or a
 * floating window, and turns its button into update operations. Both frames draw the same section
 * from a view computed from the update status and the install blocker. The strip needs its height
 * in advance, so a set of measuring functions mirrors the drawing code row by row. A single open
 * flag in the update state governs both frames; the dialog step sets it in response to the frame's
 * actions, and closing either frame clears it.
 */
#include "ui/window/software_update_panel.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "app/shell/panel_layout.hpp"
#include "app/shell/software_update_exit.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/small_widgets.hpp"
#include "ui/window/menu_bar.hpp"

namespace morvel::ui {

namespace {

// Taken off both sides when the strip is measured, so a strip 320 points wide wraps its text at
// 300.
constexpr float kStripMarginX = 10.0f;
constexpr float kStripMarginY = 16.0f;
constexpr float kStrongPoints = 14.0f;

void status_row(const char* text) {
    show_spinner();
    ImGui::SameLine();
    ImGui::TextUnformatted(text);
}

float update_screen_height() {
    return ImGui::GetMainViewport()->Size.y;
}

// Drawing and measuring both take their view from here, so they agree on the row, the note and the
// button.
UpdateSectionView section_view(const AppState& app) {
    return describe_update_section(app.software_update.update_status,
                                   install_blocker(install_blocker_inputs(app)));
}

// ImGui treats a wrap width of 0 or less as no wrapping, so a very narrow panel is held at 1 point
// instead of being measured as a single line.
float wrapped_height(const std::string& text, float width) {
    return ImGui::CalcTextSize(text.c_str(), nullptr, false, std::max(width, 1.0f)).y;
}

// The failure text's height inside its scroll area.
float failure_area_height(const std::string& text, float width) {
    // The text is measured inside the padding on both sides, and the vertical padding is then
    // added back. A short failure gets just the height it needs, a long one the maximum allowed
    // for this screen.
    const float padding = 2.0f * ImGui::GetStyle().WindowPadding.y;
    return std::min(
        wrapped_height(text, width - 2.0f * ImGui::GetStyle().WindowPadding.x) + padding,
        update_failure_max_height(update_screen_height()));
}

// Mirrors draw_software_updates_section and has to change along with it, or the strip is given the
// wrong height. With a 20-point frame height, 4-point spacing and a one-line note of 17, a strong
// row with note and button comes to 20 + 21 + 24 = 65.
float section_height(const UpdateSectionView& view, float width) {
    const ImGuiStyle& style = ImGui::GetStyle();
    float height = 0.0f;
    switch (view.row) {
        case UpdateSectionView::Row::Label:
            height = wrapped_height(view.text, width);
            break;
        case UpdateSectionView::Row::Spinner:
        case UpdateSectionView::Row::Strong:
            height = ImGui::GetFrameHeight();
            break;
        case UpdateSectionView::Row::Scrolling:
            height = failure_area_height(view.text, width);
            break;
    }
    // ImGui puts one item spacing between consecutive items, so each optional part adds its own
    // height plus that gap.
    if (view.note)
        height += style.ItemSpacing.y + wrapped_height(*view.note, width);
    if (view.button)
        height += style.ItemSpacing.y + ImGui::GetFrameHeight();
    return height;
}

}  // namespace

void show_software_updates_window_body(const std::function<void()>& section) {
    if (section)
        section();
}

void show_software_update_panel(bool& window_open, const std::function<void()>& section) {
    const float height = ImGui::GetFrameHeight();
    ImGui::BeginGroup();
    ImGui::PushID("software_update_title");
    // The title row gets a child of exactly one frame height, the amount that
    // software_update_strip_height counts for it. EndChild must follow whatever BeginChild
    // returned.
    ImGui::BeginChild("##title_row", ImVec2(ImGui::GetContentRegionAvail().x, height), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground);
    // May clear window_open, yet the section below is still drawn for the rest of this frame.
    show_update_window_title_row(window_open);
    ImGui::EndChild();
    ImGui::PopID();
    ImGui::EndGroup();
    if (section)
        section();
}

void show_update_checking_status() {
    status_row("Checking for updates…");
}

void show_update_download_status() {
    status_row("Downloading and verifying the update…");
}

void draw_software_updates_section(AppState& app, std::vector<SessionAction>& actions) {
    SoftwareUpdateState& update = app.software_update;
    const UpdateSectionView view = section_view(app);
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::PushID("software_update_section");
    switch (view.row) {
        case UpdateSectionView::Row::Label:
            // A wrap position of 0 wraps at the right edge of the content region.
            ImGui::PushTextWrapPos(0.0f);
            ImGui::TextUnformatted(view.text.c_str());
            ImGui::PopTextWrapPos();
            break;
        case UpdateSectionView::Row::Spinner:
            // Two statuses share the spinner row, so the status kind picks the text; a kind other
            // than Checking shows the download text.
            if (update.update_status.kind == UpdateStatusKind::Checking)
                show_update_checking_status();
            else
                show_update_download_status();
            break;
        case UpdateSectionView::Row::Strong:
            // Lowers the text to line up with framed widgets, in keeping with the full frame
            // height that section_height counts for this row.
            ImGui::AlignTextToFramePadding();
            add_sized_label(view.text, FontFamily::InterMedium, kStrongPoints, palette::kLightText);
            break;
        case UpdateSectionView::Row::Scrolling:
            // A long failure scrolls inside the section instead of growing it.
            ImGui::BeginChild("##update_failure",
                              ImVec2(width, failure_area_height(view.text, width)), false);
            ImGui::PushTextWrapPos(0.0f);
            ImGui::TextUnformatted(view.text.c_str());
            ImGui::PopTextWrapPos();
            ImGui::EndChild();
            break;
    }
    if (view.note) {
        ImGui::PushTextWrapPos(0.0f);
        ImGui::PushStyleColor(ImGuiCol_Text, palette::kSecondaryText);
        ImGui::TextUnformatted(view.note->c_str());
        ImGui::PopStyleColor();
        ImGui::PopTextWrapPos();
    }
    if (view.button) {
        // A blocked button stays visible but greyed out, and the click is tested against the same
        // flag again before it acts.
        ImGui::BeginDisabled(!view.button_enabled);
        const bool clicked = themed_button(view.button->c_str());
        ImGui::EndDisabled();
        if (clicked && view.button_enabled) {
            // The button's effect follows the current status, so the same button starts a download
            // while an update is available and cancels it while one is running. Other kinds do
            // nothing.
            switch (update.update_status.kind) {
                case UpdateStatusKind::Available:
                    start_update_download(update);
                    break;
                case UpdateStatusKind::Downloading:
                    cancel_update_download(update);
                    break;
                case UpdateStatusKind::ReadyToInstall:
                    choose_install_and_close(update, actions);
                    break;
                default:
                    break;
            }
        }
    }
    ImGui::PopID();
}

// Closing only hides the strip; the open flag is kept, so the strip returns if the close is
// cancelled.
bool software_update_strip_shown(const AppState& app) {
    return app.software_update.update_section_open && !app.monitor_set.window_closing;
}

// Adds up the strip from top to bottom: margin, title row, item spacing, section, margin. The
// section is measured at the inner width because wrapping there decides its height.
float software_update_strip_height(const AppState& app, float width) {
    const float inner = width - 2.0f * kStripMarginX;
    const float height = 2.0f * kStripMarginY + ImGui::GetFrameHeight() +
                         ImGui::GetStyle().ItemSpacing.y + section_height(section_view(app), inner);
    return std::max(height, 20.0f);
}

// The open flag is passed by reference, which is how "Close" in the title row reaches the update
// state.
void show_software_update_strip(AppState& app) {
    show_software_update_panel(app.software_update.update_section_open,
                               [&app] { draw_software_updates_section(app, app.frame.actions); });
}

// An area from x 100 to 500 with its top at 40 gives centre 300, top 48, maximum width 368 and
// width 330. If it is only 200 wide, both widths are 168; below 33 they stop at 1.
SoftwareUpdateWindowGeometry software_update_window_geometry(const ScreenRect& area) {
    SoftwareUpdateWindowGeometry at;
    at.centre_x = (area.min_x + area.max_x) * 0.5f;
    at.top = area.min_y + 8.0f;
    at.max_width = std::max(area.max_x - area.min_x - 32.0f, 1.0f);
    at.width = std::min(at.max_width, 330.0f);
    return at;
}

void software_update_dialog_step(AppState& app, const ScreenRect& area) {
    SoftwareUpdateState& update = app.software_update;
    if (!app.monitor_set.window_closing) {
        // This loop finishes before the section is drawn, because drawing may append to the same
        // action list and so invalidate the iteration.
        for (const SessionAction& action : app.frame.actions) {
            if (session_action_kind(action) == SessionActionKind::OpenSoftwareUpdates)
                open_software_updates(update);
        }
    }
    // Nothing new is offered while the window closes; the flag stays for a cancelled close.
    if (!update.update_section_open || app.monitor_set.window_closing ||
        current_window_view(app) == WindowView::PreferencesEditor)
        return;
    // Positioned only when the window appears, so the user can move it afterwards; the pivot (0.5,
    // 0) makes the point its top centre. The height limit is the distance from there to the bottom
    // of the area, held at 32 so that it never drops below the minimum.
    const SoftwareUpdateWindowGeometry at = software_update_window_geometry(area);
    ImGui::SetNextWindowPos(ImVec2(at.centre_x, at.top), ImGuiCond_Appearing, ImVec2(0.5f, 0.0f));
    // Not resizable: the width stays the default one, the height follows the section within
    // the rectangle.
    ImGui::SetNextWindowSizeConstraints(ImVec2(at.width, 32.0f),
                                        ImVec2(at.width, std::max(area.max_y - at.top, 32.0f)));
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                        ImGuiWindowFlags_NoSavedSettings |
                                        ImGuiWindowFlags_AlwaysAutoResize;
    bool open = true;
    if (ImGui::Begin("Software updates##software_update_window", &open, kFlags))
        show_software_updates_window_body(
            [&app] { draw_software_updates_section(app, app.frame.actions); });
    // ImGui requires End even when Begin returns false for a clipped window; only the body is
    // skipped.
    ImGui::End();
    // The title bar's close button clears only the local flag, so the result is copied into the
    // state that decides whether the window is drawn next frame.
    if (!open)
        update.update_section_open = false;
}

}  // namespace morvel::ui
