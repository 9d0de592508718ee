/*
 * Measures, paints and handles the rows of projects and recordings and fills their menus. A row
 * measures its text first, reserves that height, then paints with the same fonts and wrap width,
 * so layout and drawing agree. The row button and its menu append commands to the caller's list
 * and carry none out themselves. The row functions act on a menu choice that concerns keyboard
 * focus only after the menu call has returned, using the identity of the "…" button.
 */
#include "ui/collaboration/projects/project_rows.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>

#include "ui/collaboration/projects/browser_decisions.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/accessibility.hpp"
#include "ui/widgets/menu_button.hpp"
#include "ui/widgets/secondary_window.hpp"
#include "ui/widgets/small_widgets.hpp"

namespace morvel::ui {

namespace {

namespace cmd = collaboration_command;

// These sizes serve the font lookup, the measuring and the painting alike; a different size in one
// of them would make the text outgrow its measured box.
constexpr float kTitlePoints = 14.0f;
constexpr float kSubtitlePoints = 12.0f;
constexpr float kMenuButtonReserve = 40.0f;

// A wrap of 0 means no wrapping. The end pointer is passed because a string_view need not be
// null-terminated.
ImVec2 text_size(ImFont* font, float points, std::string_view text, float wrap) {
    return font->CalcTextSizeA(points, FLT_MAX, wrap, text.data(), text.data() + text.size());
}

void paint_text(ImDrawList* draw, ImFont* font, float points, ImVec2 at, ImU32 colour,
                std::string_view text, float wrap) {
    draw->AddText(font, points, at, colour, text.data(), text.data() + text.size(), wrap);
}

// Rows lay out their buttons at the toolkit's minimum interactive size of 32 × 32 points.
struct RowFrame {
    // Half of what the font lacks to 32 goes above and half below: a font size of 16 gives a
    // padding of 8, so 16 + 2 × 8 = 32. A larger padding in the style wins. The push lasts until
    // the destructor, so the object has to outlive the row's buttons.
    RowFrame() {
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                            ImVec2(ImGui::GetStyle().FramePadding.x,
                                   std::max(ImGui::GetStyle().FramePadding.y,
                                            (32.0f - ImGui::GetFontSize()) * 0.5f)));
    }
    ~RowFrame() { ImGui::PopStyleVar(); }
};

// The text of a row button `width` wide: its fonts, the title's box and the row's height.
struct RowText {
    ImFont* title_font = nullptr;
    ImFont* subtitle_font = nullptr;
    float wrap = 0.0f;
    ImVec2 title_box;
    float height = 0.0f;
};

RowText row_text(float width, std::string_view title, std::optional<std::string_view> subtitle) {
    RowText text;
    text.wrap = browser_row_text_width(width);
    text.title_font = find_font(FontFamily::InterMedium, kTitlePoints);
    text.subtitle_font = find_font(FontFamily::Proportional, kSubtitlePoints);
    text.title_box = text_size(text.title_font, kTitlePoints, title, text.wrap);
    // Stays empty without a subtitle, so that browser_row_height can tell a missing subtitle from
    // one of zero height.
    std::optional<float> subtitle_height;
    if (subtitle)
        subtitle_height = text_size(text.subtitle_font, kSubtitlePoints, *subtitle, text.wrap).y;
    text.height = browser_row_height(text.title_box.y, subtitle_height);
    return text;
}

// The width of a row's button: the available width less the "…" button's room.
float row_button_width() {
    // The reserve has to hold the gap that SameLine leaves as well as the "…" button. With 300
    // points available the button gets 260; with 50 it gets 32 rather than 10, so the width never
    // turns negative.
    return std::max(ImGui::GetContentRegionAvail().x - kMenuButtonReserve, 32.0f);
}

// The "…" button with its menu; `menu` draws the items. Gives the button's identity.
template <class Menu>
ImGuiID row_menu_button(const std::string& accessible, const char* hover, Menu menu) {
    // ImGui takes the identity from "###" onwards and shows only what precedes it, so all these
    // buttons read "…" yet differ by their accessible name.
    const std::string label = "\u2026###" + accessible;
    // Taken before the menu begins, because inside the popup the same label would hash to another
    // identity.
    const ImGuiID id = ImGui::GetID(label.c_str());
    if (begin_menu_button(label.c_str(), true, hover, accessible)) {
        menu();
        end_menu_button();
    }
    return id;
}

}  // namespace

bool browser_row_button(float width, std::string_view title,
                        std::optional<std::string_view> subtitle, IconKind icon, bool enabled,
                        const std::string& label) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImU32 text_colour = enabled ? palette::kLightText : palette::kSecondaryText;
    const RowText text = row_text(width, title, subtitle);
    const float wrap = text.wrap;
    const float height = text.height;

    const ImVec2 min = window->DC.CursorPos;
    const ImRect rect(min, ImVec2(min.x + width, min.y + height));
    const ImGuiID id = window->GetID(label.c_str());
    // Advances the layout even for a row that is scrolled out of sight, which keeps the list's
    // length and scroll position steady.
    ImGui::ItemSize(rect);
    // The disabled state must be set before ItemAdd, which records it for the item. EndDisabled
    // comes before the early return so that the pair stays balanced for clipped rows too.
    if (!enabled)
        ImGui::BeginDisabled();
    const bool added = ImGui::ItemAdd(rect, id);
    bool hovered = false;
    bool held = false;
    const bool pressed = added && ImGui::ButtonBehavior(rect, id, &hovered, &held);
    if (!enabled)
        ImGui::EndDisabled();
    if (!added)
        return false;
    // Has to follow directly, while the row is still the last item submitted.
    label_last_item(label);

    const ImGuiContext& g = *ImGui::GetCurrentContext();
    // The accent outline shows only while keyboard navigation is highlighting, not merely because
    // a click left the row as the navigation target.
    const bool focused = g.NavId == id && !g.NavDisableHighlight;
    ImDrawList* draw = window->DrawList;
    const ImVec2 inset_min(rect.Min.x + 0.5f, rect.Min.y + 0.5f);
    const ImVec2 inset_max(rect.Max.x - 0.5f, rect.Max.y - 0.5f);
    draw->AddRectFilled(inset_min, inset_max, hovered ? palette::kHoverFill : palette::kCardFill,
                        8.0f);
    draw->AddRect(inset_min, inset_max, focused ? palette::kAccent : palette::kStroke, 8.0f, 0,
                  1.0f);
    // The icon box spans 12 to 42 points from the row's left edge (27 ± 15), the icon inside it is
    // 18 points square, and the text starts at 54, leaving a gap of 12.
    const ImVec2 centre(rect.Min.x + 27.0f, (rect.Min.y + rect.Max.y) * 0.5f);
    const ImVec2 box_min(centre.x - 15.0f, centre.y - 15.0f);
    const ImVec2 box_max(centre.x + 15.0f, centre.y + 15.0f);
    draw->AddRectFilled(box_min, box_max, palette::kInactiveFill, 7.0f);
    paint_icon(ImVec2(box_min.x + 6.0f, box_min.y + 6.0f), ImVec2(box_max.x - 6.0f, box_max.y - 6.0f),
               icon, enabled ? palette::kAccent : palette::kDimText);
    // The offsets of 12 above the title and 4 before the subtitle belong with the height from
    // browser_row_height; change them together.
    const ImVec2 title_at(rect.Min.x + 54.0f, rect.Min.y + 12.0f);
    paint_text(draw, text.title_font, kTitlePoints, title_at, text_colour, title, wrap);
    if (subtitle) {
        paint_text(draw, text.subtitle_font, kSubtitlePoints,
                   ImVec2(title_at.x, title_at.y + text.title_box.y + 4.0f),
                   palette::kSecondaryText, *subtitle, wrap);
    }
    return pressed && enabled;
}

float browser_row_line_height(std::string_view title, std::optional<std::string_view> subtitle) {
    // Needed for GetFrameHeight to give the "…" button's height as the real rows have it; without
    // it the measured line could be shorter than the drawn one.
    RowFrame frame;
    return std::max(row_text(row_button_width(), title, subtitle).height, ImGui::GetFrameHeight());
}

bool project_settings_menu(const Project& project, bool disabled, ShareCaptureOffer share_capture,
                           CollaborationCommands& commands) {
    const ProjectMenuItems items = project_menu_items(project, disabled, share_capture);
    if (closing_menu_item("Project settings", items.settings_enabled)) {
        commands.push_back(
            cmd::OpenProjectAdministration{project.id, project.name, project.organization_id});
    }
    bool shared = false;
    // The test of share_shown comes first, so a hidden item is not even submitted.
    if (items.share_shown &&
        closing_menu_item("Share active capture\u2026", items.share_enabled)) {
        commands.push_back(cmd::ReviewCaptureForSharing{project});
        shared = true;
    }
    if (items.hint_shown) {
        // The wrap position is local to the window, hence the cursor's own x plus 260 points;
        // without it the hint would stretch the menu to one long line.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 260.0f);
        ImGui::PushStyleColor(ImGuiCol_Text, palette::kSecondaryText);
        ImGui::TextUnformatted(kShareHintText);
        if (items.dismiss_hint_shown)
            ImGui::TextUnformatted(kDismissStatusHintText);
        ImGui::PopStyleColor();
        ImGui::PopTextWrapPos();
    }
    return shared;
}

void recording_actions_menu(bool row_enabled, const Recording& recording,
                            CollaborationCommands& commands,
                            std::optional<std::string>& details_recording_id,
                            bool& details_chosen) {
    const RecordingMenuItems items = recording_menu_items(row_enabled);
    if (closing_menu_item("Access", items.access_enabled))
        commands.push_back(cmd::OpenRecordingAdministration{recording});
    // Stores the id rather than a pointer, since the dialog looks the recording up again each
    // frame. details_chosen is only ever set to true here, so the caller must start it at false.
    if (closing_menu_item("Details", items.details_enabled)) {
        details_recording_id = recording.id;
        details_chosen = true;
    }
}

void project_rows(const Project& project, bool row_enabled, ShareCaptureOffer share_capture,
                  CollaborationCommands& commands) {
    RowFrame frame;
    const float width = row_button_width();
    if (browser_row_button(width, project.name, std::nullopt, IconKind::Folder, row_enabled,
                           "Open project " + project.name)) {
        commands.push_back(cmd::OpenProjectRecordings{project});
    }
    ImGui::SameLine();
    bool shared = false;
    // The "…" button stays enabled on a disabled row; only the items inside follow the flag,
    // inverted here because project_settings_menu takes "disabled".
    const ImGuiID button = row_menu_button(
        "Project actions for " + project.name, "Project actions",
        [&] { shared = project_settings_menu(project, !row_enabled, share_capture, commands); });
    if (shared)
        focus_widget(button);
}

void recording_rows(const Recording& recording, const std::string& summary, bool row_enabled,
                    CollaborationCommands& commands,
                    std::optional<std::string>& details_recording_id,
                    std::uint32_t& details_return_focus) {
    RowFrame frame;
    const float width = row_button_width();
    // The row button also needs a viewable recording, while the menu below gets the plain
    // row_enabled, so access and details remain reachable for a recording that cannot be opened.
    if (browser_row_button(width, recording.title, summary, IconKind::Page,
                           recording_row_enabled(row_enabled, recording),
                           recording_row_label(recording, summary))) {
        commands.push_back(cmd::OpenRemoteView{recording});
    }
    ImGui::SameLine();
    bool details_chosen = false;
    const ImGuiID button =
        row_menu_button("Recording actions for " + recording.title, "Recording actions", [&] {
            recording_actions_menu(row_enabled, recording, commands, details_recording_id,
                                   details_chosen);
        });
    // Kept for close_details in the browser panel, which hands the focus back to this button in
    // the rows' window when the dialog closes.
    if (details_chosen)
        details_return_focus = button;
}

}  // namespace morvel::ui
