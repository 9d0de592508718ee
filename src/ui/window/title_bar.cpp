/*
 * Draws the fixed bar across the top of the main viewport and reports window requests, such as a
 * drag or close, in the returned outcome for the caller to carry out. A drag area is laid down
 * first; the navigation row and the optional menu go over it from the left, and the window
 * controls from the right edge. The sidebar flag, the recorded view history and the upload queue's
 * open flag are instead changed in place through the inputs. The upload badge is chosen from the
 * status and measured before its button is placed, because its width decides how far left the
 * button begins.
 */
#include "ui/window/title_bar.hpp"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/icons.hpp"

namespace morvel::ui {

namespace {

constexpr float kControlWidth = 40.0f;
constexpr float kNavButton = 24.0f;

// "Back" or "Forward": enabled with its hover text and shortcut, or disabled with its reason.
bool navigation_history_button(IconKind icon, const char* text, const char* shortcut,
                               const std::optional<std::string>& disabled_reason) {
    // A present reason is what disables the button, so there is no separate flag that could
    // disagree with the tooltip.
    ImGui::BeginDisabled(disabled_reason.has_value());
    const IconButtonResponse r = icon_button(icon, text, kNavButton, kNavButton, false, false);
    ImGui::EndDisabled();
    if (disabled_reason) {
        // Asks about the last item, so nothing else may be submitted between the button and this
        // test. The flag is needed because disabled items report no hover by default.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            show_tooltip(*disabled_reason);
        return false;
    }
    if (r.hovered)
        show_tooltip(std::string(text) + "\n" + shortcut);
    return r.clicked;
}

constexpr float kUploadButtonWidth = 32.0f;
constexpr float kUploadButtonHeight = 22.0f;
constexpr float kUploadBadgePoints = 11.0f;
constexpr ImU32 kUploadAlertColour = palette::rgb(238, 129, 144);

// The cloud with its badge: toggles the upload queue window.
ImFont* badge_font() {
    // Measuring and drawing both get their font here, so the fallback to the current font applies
    // to both alike.
    ImFont* font = find_font(FontFamily::InterMedium, kUploadBadgePoints);
    return font ? font : ImGui::GetFont();
}

// The badge's width and 3 points of gap, or 0 without a badge.
float badge_width(const UploadQueueBadge& badge) {
    // The extra 3 points are the gap between the cloud, which reaches 9 points right of its
    // centre, and the text, which starts 12 points right of it.
    if (!badge.text)
        return 0.0f;
    return badge_font()->CalcTextSizeA(kUploadBadgePoints, FLT_MAX, 0.0f, badge.text->c_str()).x +
           3.0f;
}

// `w` has to be the result of badge_width for this same badge: it widens the button and shifts the
// cloud. A click flips the caller's `queue_open` directly.
void upload_queue_button(const UploadStatus& status, const UploadQueueBadge& badge, float w,
                         bool& queue_open) {
    const ImVec2 size(w + kUploadButtonWidth, kUploadButtonHeight);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + size.x, min.y + size.y);
    const bool clicked = ImGui::InvisibleButton("Uploads##upload_queue", size);
    const bool hovered = ImGui::IsItemHovered();
    // Focus is shown only while ImGui's navigation highlight is on, so focus gained by a mouse
    // click draws no outline.
    const bool focused = ImGui::IsItemFocused() && GImGui->NavDisableHighlight == false;
    const bool lit = hovered || focused || queue_open;
    // The alert colour wins over the lit state, so hovering does not hide that something needs
    // attention.
    const ImU32 colour = badge.alert ? kUploadAlertColour
                         : lit       ? palette::kLightText
                                     : palette::kSecondaryText;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    if (lit)
        draw->AddRectFilled(min, max, palette::kHoverFill, 4.0f);
    if (focused)
        draw->AddRect(ImVec2(min.x + 1.0f, min.y + 1.0f), ImVec2(max.x - 1.0f, max.y - 1.0f),
                      palette::kSecondaryText, 4.0f);
    // Centres the cloud in the part without the badge. With `w` 20 the button is 52 wide and the
    // cloud's centre is at 16, the middle of the first 32 points.
    const ImVec2 centre((min.x + max.x) / 2.0f - w / 2.0f, (min.y + max.y) / 2.0f);
    paint_icon(ImVec2(centre.x - 9.0f, centre.y - 9.0f), ImVec2(centre.x + 9.0f, centre.y + 9.0f),
               IconKind::Cloud, colour);
    if (badge.text) {
        ImFont* font = badge_font();
        const ImVec2 text =
            font->CalcTextSizeA(kUploadBadgePoints, FLT_MAX, 0.0f, badge.text->c_str());
        draw->AddText(font, kUploadBadgePoints,
                      ImVec2(centre.x + 12.0f, (min.y + max.y) / 2.0f - text.y / 2.0f), colour,
                      badge.text->c_str());
    }
    if (hovered)
        show_tooltip(upload_queue_hover_text(status));
    if (clicked)
        queue_open = !queue_open;
}

}  // namespace

// The first match wins, and `alert` is set for just the first two cases. The flag hides the count:
// three items needing attention give "!3", but "!" if `attention` is set as well. With nothing to
// report the text stays empty and the button gets no badge.
UploadQueueBadge upload_queue_badge(const UploadStatus& status) {
    UploadQueueBadge badge;
    badge.alert = status.attention || status.attention_count > 0;
    if (status.attention)
        badge.text = "!";
    else if (status.attention_count > 0)
        badge.text = "!" + std::to_string(status.attention_count);
    else if (status.uploading)
        badge.text = "\u2191";
    else if (status.loading)
        badge.text = "\u2026";
    else if (status.resumable_uploads > 0)
        badge.text = std::to_string(status.resumable_uploads);
    return badge;
}

// Unlike the badge, this puts the count before the flag; when both are set, the flag gets a
// sentence of its own further on. With a count of 2 and 5 resumable uploads it starts "Uploads — 2
// need attention. 5 saved uploads."
std::string upload_queue_hover_text(const UploadStatus& status) {
    std::string text = "Uploads \u2014 ";
    if (status.attention_count > 0)
        text += std::to_string(status.attention_count) + " need attention.";
    else if (status.attention)
        text += "Queue needs attention.";
    else
        text += "No uploads need attention.";
    text += " " + std::to_string(status.resumable_uploads) + " saved uploads. ";
    if (status.uploading)
        text += "Work in progress.";
    else if (status.loading)
        text += "Checking saved uploads.";
    if (status.attention_count > 0 && status.attention)
        text += " A queue request also needs attention.";
    text += " Open the queue for progress or source review.";
    return text;
}

NavigationShortcuts read_navigation_shortcuts() {
    NavigationShortcuts s;
    const ImGuiIO& io = ImGui::GetIO();
    // While a text field takes input, the keys belong to it and no shortcut is reported.
    if (io.WantTextInput)
        return s;
    // The toolkit indexes letter keys by the window system's key codes.
    s.toggle_sidebar = io.KeyCtrl && !io.KeyAlt && ImGui::IsKeyPressed(GLFW_KEY_B, false);
    // Excluding Ctrl here, and Alt for the sidebar, means Ctrl+Alt combinations trigger none of
    // the shortcuts. Key repeat is off, so holding the arrow moves one step.
    s.back = io.KeyAlt && !io.KeyCtrl &&
             ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_LeftArrow), false);
    s.forward = io.KeyAlt && !io.KeyCtrl &&
                ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_RightArrow), false);
    return s;
}

namespace {

// The navigation row at the cursor: records the current view, then the sidebar toggle,
// "Back" and "Forward"; a requested move goes to `out.move_to`.
void show_navigation_bar(TitleBarInputs& in, TitleBarOutcome& out) {
    WorkspaceNavigation& nav = *in.navigation;
    // Recorded before the reasons are worked out below, so that "Back" and "Forward" already take
    // this frame's view into account.
    if (in.current_view)
        record_workspace_view(nav, *in.current_view);
    const NavigationShortcuts keys = read_navigation_shortcuts();
    const char* toggle_text = nav.sidebar_hidden ? "Show sidebar" : "Hide sidebar";
    const IconButtonResponse toggle = icon_button(IconKind::SidebarToggle, toggle_text, kNavButton,
                                                  kNavButton, !nav.sidebar_hidden, false);
    if (toggle.hovered)
        show_tooltip(std::string(toggle_text) + "\nCtrl+B");
    // A click and the shortcut in the same frame count as one toggle, not two that cancel out.
    if (toggle.clicked || keys.toggle_sidebar)
        nav.sidebar_hidden = !nav.sidebar_hidden;

    // Worked out once and used for both the buttons and the shortcuts, so they agree on whether a
    // move is possible.
    const auto back_reason = navigation_disabled_reason(nav, in.context, NavigationDirection::Back);
    const auto forward_reason =
        navigation_disabled_reason(nav, in.context, NavigationDirection::Forward);
    ImGui::SameLine();
    const bool back = navigation_history_button(IconKind::Back, "Back", "Alt+Left", back_reason);
    ImGui::SameLine();
    const bool forward =
        navigation_history_button(IconKind::Forward, "Forward", "Alt+Right", forward_reason);
    // The shortcuts bypass the disabled buttons and so need their own test of the reason. If both
    // directions are asked for in one frame, "Back" wins.
    if ((back || (keys.back && !back_reason)))
        out.move_to = back_target(nav, in.context);
    else if (forward || (keys.forward && !forward_reason))
        out.move_to = forward_target(nav, in.context);
}

}  // namespace

// `in.navigation` must not be null; the menu, the upload status and the invitation are optional.
// The panel takes its position and width from the viewport each frame, so it follows a resized
// window.
TitleBarOutcome show_title_bar(TitleBarInputs& in) {
    TitleBarOutcome out;

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(ImVec2(viewport->Size.x, kTitleBarHeight));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, palette::kCardFill);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(6.0f, 2.0f));
    constexpr ImGuiWindowFlags kPanel =
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
        ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin("##title_bar", nullptr, kPanel);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 bar_min = ImGui::GetWindowPos();
    const ImVec2 bar_max(bar_min.x + ImGui::GetWindowWidth(), bar_min.y + kTitleBarHeight);
    // The half-point offset puts the 1-point line inside the bar's last row; on the edge itself,
    // half of it would be clipped.
    draw->AddLine(ImVec2(bar_min.x, bar_max.y - 0.5f), ImVec2(bar_max.x, bar_max.y - 0.5f),
                  palette::kStroke, 1.0f);

    // The free area first, so every control drawn later takes its own clicks.
    ImGui::SetCursorScreenPos(bar_min);
    ImGui::InvisibleButton("##drag_area", ImVec2(bar_max.x - bar_min.x, kTitleBarHeight));
    ImGui::SetItemAllowOverlap();
    // Controls drawn above the area take the hover from it; the previous frame tells which.
    const bool area_hovered =
        ImGui::IsItemHovered() && GImGui->HoveredIdPreviousFrame == ImGui::GetItemID();
    // The double click is tested before the drag, so the press that maximizes or restores does not
    // also start a move in that frame.
    if (area_hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        out.window.set_maximized = !in.maximized;
    } else if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 2.0f)) {
        ImGuiStorage* storage = ImGui::GetStateStorage();
        const ImGuiID started = ImGui::GetID("##drag_started");
        // Reports the drag once per press: the first frame past the 2-point threshold sets the
        // flag, and later frames of the same drag find it set.
        if (!storage->GetBool(started)) {
            storage->SetBool(started, true);
            out.window.start_drag = true;
        }
    } else if (!ImGui::IsItemActive()) {
        // Rearms the drag once the area is released. The id must be formed in the same scope as
        // above, or the stored flag would not be found.
        ImGui::GetStateStorage()->SetBool(ImGui::GetID("##drag_started"), false);
    }

    // The navigation row, vertically centred.
    const float row_y = bar_min.y + (kTitleBarHeight - kNavButton) / 2.0f;
    ImGui::SetCursorScreenPos(ImVec2(bar_min.x + 8.0f, row_y));
    show_navigation_bar(in, out);

    if (in.menu_bar) {
        ImGui::SameLine(0.0f, 12.0f);
        // The menu titles are one text line high, centred in the row.
        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x,
                                         row_y + (kNavButton - ImGui::GetTextLineHeight()) / 2.0f));
        // Gives the menu titles no background of their own when idle, so the bar's colour shows
        // through; both overrides end right after the callback.
        ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
        in.menu_bar();
        ImGui::PopStyleColor(2);
    }

    // The window controls, from the right edge leftwards.
    const float controls_y = bar_min.y;
    // `x` is the left edge of the control being placed and moves left by each width. With the bar
    // ending at 1000, close starts at 952, maximize at 912 and minimize at 872.
    float x = bar_max.x - 8.0f - kControlWidth;
    ImGui::SetCursorScreenPos(ImVec2(x, controls_y));
    if (icon_button(IconKind::Close, "Close", kControlWidth, kTitleBarHeight, false).clicked)
        out.close_clicked = true;
    x -= kControlWidth;
    ImGui::SetCursorScreenPos(ImVec2(x, controls_y));
    if (icon_button(IconKind::MaximizeRestore, "Maximize or restore", kControlWidth,
                    kTitleBarHeight, false)
            .clicked)
        out.window.set_maximized = !in.maximized;
    x -= kControlWidth;
    ImGui::SetCursorScreenPos(ImVec2(x, controls_y));
    if (icon_button(IconKind::Minimize, "Minimize", kControlWidth, kTitleBarHeight, false).clicked)
        out.window.minimize = true;
    // Needs both the status to show and the flag to toggle; without either one the button is left
    // out and takes no space.
    if (in.upload && in.upload_queue_open) {
        const UploadQueueBadge badge = upload_queue_badge(*in.upload);
        const float w = badge_width(badge);
        // Moves past a 4-point gap as well. From 872 with a 20-point badge, `x` becomes 816 and
        // the button ends at 868.
        x -= 4.0f + kUploadButtonWidth + w;
        ImGui::SetCursorScreenPos(
            ImVec2(x, controls_y + (kTitleBarHeight - kUploadButtonHeight) / 2.0f));
        upload_queue_button(*in.upload, badge, w, *in.upload_queue_open);
    }
    if (in.review_invitation) {
        constexpr char kReviewInvitation[] = "Review invitation";
        // The width is worked out here because `x` must move left before the button is drawn. The
        // padding is the 6 points pushed above, counted on both sides.
        const ImVec2 size(
            ImGui::CalcTextSize(kReviewInvitation).x + 2.0f * ImGui::GetStyle().FramePadding.x,
            kUploadButtonHeight);
        x -= 4.0f + size.x;
        ImGui::SetCursorScreenPos(
            ImVec2(x, controls_y + (kTitleBarHeight - kUploadButtonHeight) / 2.0f));
        if (ImGui::Button(kReviewInvitation, size))
            out.review_invitation_clicked = true;
    }

    // End is due whatever Begin returned. The pops below must match the five style variables and
    // one colour pushed at the top, or the overrides would leak into windows drawn later.
    ImGui::End();
    ImGui::PopStyleVar(5);
    ImGui::PopStyleColor();
    return out;
}

}  // namespace morvel::ui
