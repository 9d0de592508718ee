/*
 * Turns a small table of fill, border, text and radius per widget state into the toolkit's look,
 * in two ways. morvel_style writes the table into one style for the whole context, while the
 * themed widgets look up the state of the one widget about to be drawn and push its colours just
 * around that call. The state comes from the toolkit's own context, so nothing is stored here
 * between frames. Whatever a function pushes on the toolkit's style stacks it also pops before it
 * returns, so callers draw on with the style they had.
 */
#include "ui/theme/theme.hpp"

#include <imgui_internal.h>

#include <algorithm>

#include "ui/theme/palette.hpp"

namespace morvel::ui {

namespace {

ImVec4 col(ImU32 c) {
    return palette::to_vec4(c);
}

// Text, border and (for frames) the fill of one widget, for the time it is drawn.
class ScopedVisuals {
  public:
    // `frame_fill` is for widgets that paint their body with ImGuiCol_FrameBg. A button takes its
    // fill from the ImGuiCol_Button colours instead, so it passes false.
    ScopedVisuals(const WidgetVisuals& visuals, bool frame_fill) {
        ImGui::PushStyleColor(ImGuiCol_Text, visuals.text);
        ImGui::PushStyleColor(ImGuiCol_Border, visuals.border);
        count_ = 2;
        if (frame_fill) {
            ImGui::PushStyleColor(ImGuiCol_FrameBg, visuals.fill);
            ++count_;
        }
    }
    // Pops as many colours as were pushed, 2 or 3. The toolkit's stack is last in, first out, so
    // anything pushed during this object's life must be popped before it ends.
    ~ScopedVisuals() { ImGui::PopStyleColor(count_); }
    // A copy would pop the same colours a second time and unbalance the stack.
    ScopedVisuals(const ScopedVisuals&) = delete;
    ScopedVisuals& operator=(const ScopedVisuals&) = delete;

  private:
    int count_ = 0;
};

}  // namespace

// Hovered, Active and Open share one fill, so only the border, and for Open the absence of a
// lighter one, tells them apart.
WidgetVisuals widget_visuals(WidgetState state) {
    switch (state) {
        case WidgetState::NonInteractive:
            return {palette::kBarFill, palette::kStroke, palette::kSecondaryText, 2.0f};
        case WidgetState::Inactive:
            return {palette::kInactiveFill, palette::kStroke, palette::kSecondaryText, 4.0f};
        case WidgetState::Hovered:
            return {palette::kHoverFill, palette::kDimText, palette::kLightText, 4.0f};
        case WidgetState::Active:
            return {palette::kHoverFill, palette::kSecondaryText, palette::kLightText, 4.0f};
        case WidgetState::Open:
            return {palette::kHoverFill, palette::kStroke, palette::kLightText, 4.0f};
    }
    // Reached only by a value outside the enumerators. Inactive has its own case, so the call goes
    // one level deep.
    return widget_visuals(WidgetState::Inactive);
}

// The selection colour, 91 at alpha 51, works out at (91 * 255 + 25) / 51 = 455 and is cut to 255,
// which makes it white at alpha 51.
ImU32 straight_alpha_from_premultiplied(int r, int g, int b, int a) {
    // Without alpha there is no colour to recover, and the division below would be by zero.
    if (a <= 0) {
        return IM_COL32(0, 0, 0, 0);
    }
    // Adding half the alpha first rounds to the nearest whole number: 10 at alpha 36 gives 2568 /
    // 36 = 71.
    auto channel = [a](int c) { return std::clamp((c * 255 + a / 2) / a, 0, 255); };
    return IM_COL32(channel(r), channel(g), channel(b), std::min(a, 255));
}

ImGuiStyle morvel_style() {
    ImGuiStyle style;  // the toolkit's default sizes
    // Fills every colour slot, so those not set below keep the dark preset's value. Given a style,
    // it leaves the context's own alone.
    ImGui::StyleColorsDark(&style);
    ImVec4* c = style.Colors;
    const WidgetVisuals plain = widget_visuals(WidgetState::NonInteractive);
    const WidgetVisuals inactive = widget_visuals(WidgetState::Inactive);
    const WidgetVisuals hovered = widget_visuals(WidgetState::Hovered);
    const WidgetVisuals active = widget_visuals(WidgetState::Active);
    const WidgetVisuals open = widget_visuals(WidgetState::Open);

    // Text at rest; the themed widgets light it up when hovered, pressed or open.
    c[ImGuiCol_Text] = col(plain.text);

    // Windows, popups and menus.
    c[ImGuiCol_WindowBg] = col(palette::kBarFill);
    c[ImGuiCol_PopupBg] = col(palette::kBarFill);
    c[ImGuiCol_MenuBarBg] = col(palette::kBarFill);
    c[ImGuiCol_TitleBg] = col(palette::kBarFill);
    c[ImGuiCol_TitleBgActive] = col(palette::kBarFill);
    c[ImGuiCol_TitleBgCollapsed] = col(palette::kBarFill);
    c[ImGuiCol_Border] = col(plain.border);

    // Text edits and scroll areas sit on the extreme background; checkboxes and combo boxes
    // take the inactive fill through their themed widgets.
    c[ImGuiCol_FrameBg] = col(palette::kCentralFill);
    c[ImGuiCol_FrameBgHovered] = col(hovered.fill);
    c[ImGuiCol_FrameBgActive] = col(active.fill);
    c[ImGuiCol_ScrollbarBg] = col(palette::kCentralFill);
    c[ImGuiCol_ScrollbarGrab] = col(inactive.border);
    c[ImGuiCol_ScrollbarGrabHovered] = col(hovered.border);
    c[ImGuiCol_ScrollbarGrabActive] = col(active.border);

    // Buttons: flat grey at rest, lighter when hovered or pressed.
    c[ImGuiCol_Button] = col(inactive.fill);
    c[ImGuiCol_ButtonHovered] = col(hovered.fill);
    c[ImGuiCol_ButtonActive] = col(active.fill);

    // Open and selected items (menus, combo boxes, headers, tabs).
    c[ImGuiCol_Header] = col(open.fill);
    // Open, hovered and pressed have the same fill, so the three header colours come out equal.
    c[ImGuiCol_HeaderHovered] = col(hovered.fill);
    c[ImGuiCol_HeaderActive] = col(active.fill);
    c[ImGuiCol_Tab] = col(inactive.fill);
    c[ImGuiCol_TabHovered] = col(hovered.fill);
    c[ImGuiCol_TabActive] = col(open.fill);
    c[ImGuiCol_TabUnfocused] = col(palette::kBarFill);
    c[ImGuiCol_TabUnfocusedActive] = col(inactive.fill);

    // Rules and grips.
    c[ImGuiCol_Separator] = col(plain.border);
    c[ImGuiCol_SeparatorHovered] = col(hovered.border);
    c[ImGuiCol_SeparatorActive] = col(active.border);
    c[ImGuiCol_ResizeGrip] = col(inactive.border);
    c[ImGuiCol_ResizeGripHovered] = col(hovered.border);
    c[ImGuiCol_ResizeGripActive] = col(active.border);

    // Marks and grabs in the light greys instead of the toolkit's blue.
    c[ImGuiCol_CheckMark] = col(palette::kLightText);
    c[ImGuiCol_SliderGrab] = col(hovered.border);
    c[ImGuiCol_SliderGrabActive] = col(active.border);
    c[ImGuiCol_NavHighlight] = col(palette::kSelectionStroke);

    // Selection: the fill is given premultiplied (91, 91, 91 at alpha 51); the toolkit
    // blends with straight alpha.
    c[ImGuiCol_TextSelectedBg] = col(straight_alpha_from_premultiplied(91, 91, 91, 51));

    // Spacing.
    style.ItemSpacing = ImVec2(8.0f, 6.0f);
    // The toolkit also pads text edits, checkboxes and combo boxes with this, so a change here
    // resizes them too.
    style.FramePadding = ImVec2(10.0f, 6.0f);  // button padding
    style.WindowPadding = ImVec2(14.0f, 12.0f);

    // Strokes: every widget state has a 1-point border; windows too.
    style.FrameBorderSize = 1.0f;
    style.WindowBorderSize = 1.0f;

    // Corner radii: widgets 4, frames 2, windows 12; everything else keeps the toolkit's
    // values.
    style.FrameRounding = inactive.corner_radius;
    style.GrabRounding = inactive.corner_radius;
    style.TabRounding = inactive.corner_radius;
    style.ChildRounding = plain.corner_radius;
    style.WindowRounding = 12.0f;
    return style;
}

// The toolkit reads a window's fill, border and padding as the window begins, so the pushes have
// to come before BeginTooltip.
void show_tooltip(std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_PopupBg, palette::kCardFill);
    ImGui::PushStyleColor(ImGuiCol_Border, palette::kDimText);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8.0f, 6.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, 4.0f);
    ImGui::BeginTooltip();
    // The wrap position counts from the window's left edge, padding included: after 8 points of
    // padding a line has 352 of the 360.
    ImGui::PushTextWrapPos(kTooltipWrapWidth);
    // Passing the end lets the view lack a terminating zero, and a percent sign is drawn as it
    // stands.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
}

// At scale 2, a 1600 by 1200 display with framebuffer scale 1 becomes 800 by 600 with framebuffer
// scale 2, so the pixel size stays the same. Call it once for each fill by the backend, since a
// second call would scale the values again.
void express_frame_in_points(ImGuiIO& io, float scale) {
    if (scale <= 0.0f || scale == 1.0f)
        return;
    io.DisplaySize = ImVec2(io.DisplaySize.x / scale, io.DisplaySize.y / scale);
    io.DisplayFramebufferScale =
        ImVec2(io.DisplayFramebufferScale.x * scale, io.DisplayFramebufferScale.y * scale);
    // The toolkit marks a missing pointer with -FLT_MAX, which is no position and is left as it
    // is.
    if (ImGui::IsMousePosValid(&io.MousePos))
        io.MousePos = ImVec2(io.MousePos.x / scale, io.MousePos.y / scale);
}

std::vector<ImWchar> install_fonts_and_theme() {
    install_fonts();
    // Replaces the context's whole style, so earlier changes to it are lost.
    ImGui::GetStyle() = morvel_style();
    return uncovered_fixed_text_characters();
}

// Meant to be asked before the widget is drawn, when this frame's hover is not yet known; hence
// the previous frame's id. Pressed is tested first, as a pressed widget is usually hovered too.
WidgetState interactive_state(ImGuiID id) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    // The toolkit uses 0 for no active or hovered widget, so an id of 0 would match whenever
    // nothing is.
    if (id != 0 && g.ActiveId == id) {
        return WidgetState::Active;
    }
    if (id != 0 && g.HoveredIdPreviousFrame == id) {
        return WidgetState::Hovered;
    }
    return WidgetState::Inactive;
}

// GetID must run under the same id stack as the button itself, or the state would be another
// widget's. `text_colour` holds in every state, so such a label does not light up on hover.
bool themed_button(const char* label, ImVec2 size, std::optional<ImU32> text_colour) {
    WidgetVisuals look = widget_visuals(interactive_state(ImGui::GetID(label)));
    if (text_colour)
        look.text = *text_colour;
    ScopedVisuals visuals(look, false);
    return ImGui::Button(label, size);
}

// Pushes the fill because the style's resting frame fill is the darker one of text edits.
bool themed_checkbox(const char* label, bool* value) {
    ScopedVisuals visuals(widget_visuals(interactive_state(ImGui::GetID(label))), true);
    return ImGui::Checkbox(label, value);
}

// The popup keeps the padding it began with, so the pop can follow at once, open or not, and
// windows begun inside it get the usual padding.
bool begin_menu_with_margin(const char* label, bool enabled) {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kMenuMargin, kMenuMargin));
    const bool open = ImGui::BeginMenu(label, enabled);
    ImGui::PopStyleVar();
    return open;
}

bool begin_popup_with_margin(const char* id) {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kMenuMargin, kMenuMargin));
    const bool open = ImGui::BeginPopup(id);
    ImGui::PopStyleVar();
    return open;
}

// Belongs to the last item drawn, so call it right after that item; pushing a style variable adds
// no item in between.
bool begin_context_menu_with_margin(const char* id) {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kMenuMargin, kMenuMargin));
    const bool open = ImGui::BeginPopupContextItem(id);
    ImGui::PopStyleVar();
    return open;
}

bool themed_begin_combo(const char* label, const char* preview, ImGuiComboFlags flags) {
    const ImGuiID id = ImGui::GetID(label);
    // The toolkit names a combo box's list after the box.
    const ImGuiID list_id = ImHashStr("##ComboPopup", 0, id);
    // Asked before the box is drawn, so the Open look starts in the frame after the click that
    // opens the list.
    const WidgetState state = ImGui::IsPopupOpen(list_id, ImGuiPopupFlags_None)
                                  ? WidgetState::Open
                                  : interactive_state(id);
    bool opened = false;
    {
        // The inner scope ends before the caller draws the entries, which therefore get the
        // style's own text and frame colours.
        ScopedVisuals visuals(widget_visuals(state), true);
        opened = ImGui::BeginCombo(label, preview, flags);
    }
    return opened;
}

}  // namespace morvel::ui
