/*
 * Draws the shared buttons, labels, form field, avatars and status row of the collaboration
 * screens into the current ImGui window. Labels, body_label apart, go through label_in, which
 * pushes the font, measures the text and passes the width to row_item before adding the text.
 * Shapes painted by hand first reserve their room with a Dummy and then draw over it, so the Dummy
 * stays the last item. A form draws labelled_text_field first and hands its response to
 * create_action_button in the same frame. invitation_check_control draws its line, then lets the
 * pure invitation_check_queues decide whether the request joins the frame's commands.
 */
#include "ui/widgets/collaboration_widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>

#include "app/collaboration/administration/administration_state.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/accessibility.hpp"
#include "ui/widgets/icons.hpp"
#include "ui/widgets/layout_rows.hpp"
#include "ui/widgets/limited_text_field.hpp"
#include "ui/widgets/small_widgets.hpp"

namespace morvel::ui {

// The invitation check compares outcome kinds with the widgets' own constant. If the two values
// drifted apart, a state with nothing handled would pass for an outcome, and the list would wait
// for a click instead of loading by itself.
static_assert(kNoTeamRequestOutcome == kNoTeamOutcome);

namespace {

constexpr float kActionRounding = 6.0f;
constexpr float kPrimaryMinWidth = 76.0f;
constexpr float kPrimaryMinHeight = 34.0f;
constexpr float kSecondaryMinHeight = 30.0f;
constexpr float kFieldMarginX = 10.0f;
constexpr float kFieldMarginY = 8.0f;
constexpr float kDotSide = 7.0f;
constexpr float kDotRadius = 3.0f;
constexpr float kDotSpacing = 5.0f;

// Measures in the current font, so the button's font must already be pushed. With a padding of 8,
// a text 30 wide needs 46 and is raised to 76, while one 80 wide gives 96. The text after "##" is
// not counted.
ImVec2 primary_button_size(const char* label) {
    const ImVec2 text = ImGui::CalcTextSize(label, nullptr, true);
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    return ImVec2(std::max(kPrimaryMinWidth, text.x + 2.0f * padding.x),
                  std::max(kPrimaryMinHeight, text.y + 2.0f * padding.y));
}

// The visible part of a label ("Close##prompt" shows "Close").
std::string_view shown_text(const char* label) {
    // The end is the "##" or the terminator, whichever comes first. The view points into `label`
    // and lives no longer than it does.
    const char* end = ImGui::FindRenderedTextEnd(label);
    return std::string_view(label, static_cast<std::size_t>(end - label));
}

// One line of text in a font at a size and colour; `wrap` wraps it at the available width.
// `noted`: the text is its own accessible label (a field's caption names the field instead).
void label_in(std::string_view text, ImFont* font, ImU32 colour, bool wrap, bool noted = true) {
    ImGui::PushFont(font);
    const float width = ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
    // A wrapped text takes at most the room left: 500 points of text in a region of 300 are
    // announced as 300. The floor of 1 covers a region with no room left.
    row_item(wrap ? std::min(width, std::max(1.0f, ImGui::GetContentRegionAvail().x)) : width);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    // Position 0 wraps at the right edge of the content region. Without `wrap` nothing is pushed,
    // so a wrap position the caller has set stays in force; coloured_label relies on this.
    if (wrap)
        ImGui::PushTextWrapPos(0.0f);
    // Passing both ends lets the view go without a terminator, and a "%" in the text is not read
    // as a format.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (wrap)
        ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
    if (noted)
        label_last_item(text);
}

void caption_font_label(std::string_view text, bool noted) {
    label_in(text, find_font(FontFamily::InterMedium, 12.0f), palette::kMutedText, false, noted);
}

}  // namespace

bool primary_action_button(const char* label) {
    ImGui::PushFont(find_font(FontFamily::InterMedium, 13.0f));
    // Measured after the font push, so that the width given to the row equals the width the button
    // is drawn with.
    row_item(primary_button_size(label).x);
    ImGui::PushStyleColor(ImGuiCol_Button, palette::kAccent);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, palette::rgb(96, 214, 188));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, palette::rgb(60, 170, 146));
    ImGui::PushStyleColor(ImGuiCol_Text, palette::kTextOnAccent);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, kActionRounding);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    const bool pressed = ImGui::Button(label, primary_button_size(label));
    // The counts must match the pushes above, two style variables and four colours, or the style
    // leaks into later widgets.
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(4);
    ImGui::PopFont();
    label_last_item(shown_text(label));
    return pressed;
}

float secondary_action_label_offset() {
    // Half the height left over around one text line: a 30-point button and a 16-point line give
    // 7. It never goes negative, even for a line taller than the button.
    return std::max(0.0f, (secondary_action_height() - ImGui::GetTextLineHeight()) * 0.5f);
}

float secondary_action_height() {
    return std::max(kSecondaryMinHeight, ImGui::GetFrameHeight());
}

bool secondary_action_button(const char* label, bool enabled, std::optional<ImU32> text_colour) {
    row_item(button_width(label));
    ImGui::BeginDisabled(!enabled);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, kActionRounding);
    const bool clicked =
        themed_button(label, ImVec2(0.0f, secondary_action_height()), text_colour);
    ImGui::PopStyleVar();
    ImGui::EndDisabled();
    label_last_item(shown_text(label));
    // Testing `enabled` again makes a disabled button give false whatever the button call reports.
    return clicked && enabled;
}

bool plain_action_button(const char* label) {
    const bool clicked = themed_button(label);
    label_last_item(shown_text(label));
    return clicked;
}

bool enter_pressed_this_frame() {
    // ImGui reports key repeats here by default, so an Enter key held down counts again in later
    // frames.
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) ||
           ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter));
}

bool create_action_submits(bool enabled, bool clicked, bool enter_as_field_lost_focus) {
    return enabled && (clicked || enter_as_field_lost_focus);
}

bool create_action_button(const char* label, bool enabled, const TextFieldResponse& field) {
    // A single-line field also loses focus on Tab or on a click elsewhere, so the key is tested
    // too. `field` must come from this same frame, since both signals last for one frame only.
    const bool enter = field.lost_focus && enter_pressed_this_frame();
    ImGui::BeginDisabled(!enabled);
    const bool clicked = primary_action_button(label);
    ImGui::EndDisabled();
    return create_action_submits(enabled, clicked, enter);
}

void wrapped_label(std::string_view text, FontFamily family, float points, ImU32 colour) {
    label_in(text, find_font(family, points), colour, true);
}

void strong_label(std::string_view text) {
    wrapped_label(text, FontFamily::InterBold, 14.0f, palette::kHeadingText);
}

void muted_label(std::string_view text) {
    label_in(text, find_font(TextStyle::Body), palette::kMutedText, true);
}

void coloured_label(std::string_view text, ImU32 colour) {
    // ImGui holds a negative wrap position while none is pushed. Pushing 0 over the caller's
    // position would replace it, so label_in is then told not to wrap by itself.
    const bool wrap_pushed = ImGui::GetCurrentWindow()->DC.TextWrapPos >= 0.0f;
    label_in(text, find_font(TextStyle::Body), colour, !wrap_pushed);
}

void small_muted_label(std::string_view text) {
    label_in(text, find_font(FontFamily::Proportional, 12.0f), palette::kMutedText, true);
}

void window_heading_label(std::string_view text) {
    label_in(text, find_font(FontFamily::InterBold, 20.0f), palette::kHeadingText, false);
}

void field_caption_label(std::string_view text) {
    caption_font_label(text, true);
}

std::string access_scope_text(const std::optional<std::string>& project_name,
                              std::optional<AccessLevel> level) {
    // Either value missing gives the organization text, so a project never appears without its
    // level. A project "Atlas" with Write gives "Atlas · Write".
    if (!project_name || !level)
        return "Organization only";
    return *project_name + " \u00b7 " + (*level == AccessLevel::Write ? "Write" : "Read");
}

void access_scope_label(const std::optional<std::string>& project_name,
                        std::optional<AccessLevel> level) {
    small_muted_label(access_scope_text(project_name, level));
}

void status_dot_caption_row(std::string_view text) {
    ImFont* font = find_font(FontFamily::Proportional, 12.0f);
    // Measured with the font given explicitly, since it is not pushed; FLT_MAX means no width
    // limit. The row height below therefore follows the caller's font, not this 12-point one.
    const ImVec2 text_size =
        font->CalcTextSizeA(12.0f, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    const float height = ImGui::GetFrameHeight();
    // One item, the dot at its left: in a right-to-left row the pair moves as a whole.
    const float width = kDotSide + kDotSpacing + text_size.x;
    row_item(width);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(width, height));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // Dot and caption are both centred on this line. In a row 24 high it lies 12 below the top;
    // the dot's centre is 3.5 from the left edge and the caption starts at 7 + 5 = 12.
    const float middle = at.y + height * 0.5f;
    draw->AddCircleFilled(ImVec2(at.x + kDotSide * 0.5f, middle), kDotRadius, palette::kAccent, 12);
    const ImVec2 text_at(at.x + kDotSide + kDotSpacing, middle - text_size.y * 0.5f);
    draw->AddText(font, 12.0f, text_at, palette::kMutedText, text.data(),
                  text.data() + text.size());
    // Text added straight to the draw list bypasses ImGui's log capture, so it is reported here by
    // hand.
    ImGui::LogRenderedText(&text_at, text.data(), text.data() + text.size());
    label_last_item(text);
}

float labelled_field_width(float available) {
    // 600 available gives 440, 300 gives 300, and a zero or negative room gives 1.
    return std::max(1.0f, std::min(available, kLabelledFieldMaxWidth));
}

TextFieldResponse labelled_text_field(std::string_view caption, const char* hint, std::string& text,
                                      std::size_t max_chars) {
    // Not noted as a label of its own, because the caption becomes the field's accessible label
    // below.
    caption_font_label(caption, false);
    // The input's id is the fixed "##field", so the caption is what tells fields apart. Two fields
    // with the same caption in one id scope would share an id.
    ImGui::PushID(caption.data(), caption.data() + caption.size());
    TextFieldResponse response;
    // The shared fixed-width field: min(available, 440) × its height, margins 10 and 8.
    response.changed = show_fixed_width_child_ui(
        labelled_field_width(ImGui::GetContentRegionAvail().x), kFieldMarginX, kFieldMarginY,
        [&](float width) {
            const bool changed = limited_text_input("##field", hint, text, max_chars, width);
            // Both queries speak of the last item, so they must directly follow the input, before
            // anything else is added.
            response.id = ImGui::GetItemID();
            response.lost_focus = ImGui::IsItemDeactivated();
            return changed;
        });
    label_last_item(caption);
    if (hint != nullptr && *hint != '\0')
        describe_last_item(hint);
    ImGui::PopID();
    return response;
}

void member_initials_disc(std::string_view label, bool signed_in_user) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(kMemberDiscSide, kMemberDiscSide));
    const ImVec2 centre(min.x + kMemberDiscSide * 0.5f, min.y + kMemberDiscSide * 0.5f);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // An alpha of 41 out of 255 is the 16 % accent. The radius is half the side, 16.5, so the disc
    // fills the reserved square.
    draw->AddCircleFilled(centre, kMemberDiscSide * 0.5f,
                          signed_in_user ? IM_COL32(72, 197, 170, 41) : palette::kInactiveFill, 32);
    ImFont* font = find_font(FontFamily::InterBold, 12.0f);
    const std::string initials = avatar_initials(label);
    const ImVec2 size = font->CalcTextSizeA(12.0f, FLT_MAX, 0.0f, initials.c_str());
    draw->AddText(font, 12.0f, ImVec2(centre.x - size.x * 0.5f, centre.y - size.y * 0.5f),
                  signed_in_user ? palette::kAccent : palette::kSecondaryText, initials.c_str());
}

void avatar_initials_badge(std::string_view display_name) {
    row_item(kAvatarBadgeSide);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(kAvatarBadgeSide, kAvatarBadgeSide));
    const ImVec2 max(min.x + kAvatarBadgeSide, min.y + kAvatarBadgeSide);
    const ImVec2 centre(min.x + kAvatarBadgeSide * 0.5f, min.y + kAvatarBadgeSide * 0.5f);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddCircleFilled(centre, 24.0f, palette::kAvatarDisc, 48);
    // A 1-point line at radius 23.5 covers 23 to 24, so the ring's outer edge meets the edge of
    // the disc.
    draw->AddCircle(centre, 23.5f, palette::kAvatarOutline, 48, 1.0f);
    const std::string initials = avatar_initials(display_name);
    // No initials means a name without words. The icon then fills the square left by the insets,
    // 48 - 2 × 13 = 22 points a side.
    if (initials.empty()) {
        paint_icon(ImVec2(min.x + kAvatarIconInset, min.y + kAvatarIconInset),
                   ImVec2(max.x - kAvatarIconInset, max.y - kAvatarIconInset), IconKind::Profile,
                   palette::kAccent);
    } else {
        ImFont* font = find_font(FontFamily::InterBold, 18.0f);
        const ImVec2 size = font->CalcTextSizeA(18.0f, FLT_MAX, 0.0f, initials.c_str());
        draw->AddText(font, 18.0f, ImVec2(centre.x - size.x * 0.5f, centre.y - size.y * 0.5f),
                      palette::kAccent, initials.c_str());
    }
    label_last_item(display_name);
}

// With an outcome only the button counts, and the frame's other input is ignored. Without one the
// answer is true in every quiet frame while `enabled` holds and no command is queued. Nothing here
// remembers an earlier request, so the caller must clear `enabled` while one is under way.
bool invitation_check_queues(std::uint16_t outcome_kind, bool enabled, bool button_clicked,
                             bool click_enter_or_space_in_frame, bool commands_empty) {
    if (!enabled || !commands_empty)
        return false;
    if (outcome_kind != kNoTeamRequestOutcome)
        return button_clicked;
    return !click_enter_or_space_in_frame;
}

bool click_enter_or_space_this_frame() {
    const ImGuiIO& io = ImGui::GetIO();
    // Squared because ImGui keeps the squared drag distance: a threshold of 6 compares against 36.
    // A release after the pointer moved that far or farther ends a drag and is no click.
    const float threshold = io.MouseDragThreshold * io.MouseDragThreshold;
    for (int button = 0; button < ImGuiMouseButton_COUNT; ++button) {
        if (io.MouseReleased[button] && io.MouseDragMaxDistanceSqr[button] < threshold)
            return true;
    }
    return enter_pressed_this_frame() || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Space));
}

void invitation_check_control(std::uint16_t outcome_kind, bool enabled,
                              CollaborationCommands& commands, CollaborationCommand request,
                              bool others_queued) {
    bool clicked = false;
    if (outcome_kind != kNoTeamRequestOutcome)
        clicked = secondary_action_button(kCheckInvitationsText, enabled);
    else
        small_muted_label(kCheckingInvitationsText);
    // The emptiness test runs before the push, so the request can only become the first command of
    // the frame. When it is refused, `request` is simply discarded with the call.
    if (invitation_check_queues(outcome_kind, enabled, clicked, click_enter_or_space_this_frame(),
                                commands.empty() && !others_queued))
        commands.push_back(std::move(request));
}

void body_label(std::string_view text) {
    // Font and colour are left as the caller has them; position 0 wraps at the right edge of the
    // content region.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
}

}  // namespace morvel::ui
