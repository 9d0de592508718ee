// The widgets the collaboration screens share, so that buttons, captions, headings, text
// fields, avatars and status dots look the same everywhere: the account, team, access,
// live-sharing, sign-in and profile screens. Each is added to the current layout in the frame
// it is called in and keeps no state between frames; inside an open LayoutRow
// (layout_rows.hpp) each places itself in the row. Each notes its accessible label
// (accessibility.hpp).
//
// The decisions they make are pure functions beside them: the Enter rule of
// create_action_button, the invitation check's queueing, the access scope's text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "app/collaboration/collaboration_command.hpp"
#include "app/wire/invitation_values.hpp"
#include "ui/theme/fonts.hpp"

namespace morvel::ui {

// Buttons.

// The accent-filled action button: text in "Inter Medium" 13 points, RGB 18,18,18, fill RGB
// 72,197,170, no outline, corner radius 6, at least 76 × 34 points. The caller decides whether
// it is enabled (ImGui::BeginDisabled). True when clicked or activated from the keyboard.
bool primary_action_button(const char* label);

// A button in the theme's default look with corner radius 6, at least 30 points high,
// disabled unless `enabled`, its label in `text_colour` when one is given. True when clicked
// or activated from the keyboard.
bool secondary_action_button(const char* label, bool enabled,
                             std::optional<ImU32> text_colour = std::nullopt);
// A plain button of the toolkit's frame height in the theme's look (the paging and loading
// buttons of the members and access window), its text noted as its accessible label. True
// when clicked or activated from the keyboard.
bool plain_action_button(const char* label);
// The height of secondary_action_button.
float secondary_action_height();
// How far below a secondary action button's top its label starts, in the current font: text
// lowered by this on the button's line sits on the button label's line.
float secondary_action_label_offset();

// What a single-line text field gave in this frame.
struct TextFieldResponse {
    ImGuiID id = 0;
    bool changed = false;     // the text changed
    bool lost_focus = false;  // the field gave up keyboard focus in this frame
};

// The primary action button of a form, disabled unless `enabled`. True when enabled and either
// clicked, or `field` lost focus in this frame while Enter was pressed in it (the Enter test
// is made before the button is added). A disabled button gives false, Enter included.
bool create_action_button(const char* label, bool enabled, const TextFieldResponse& field);
// The rule: enabled, and clicked or Enter pressed as the field lost focus.
bool create_action_submits(bool enabled, bool clicked, bool enter_as_field_lost_focus);
// Enter (either Enter key) was pressed in this frame.
bool enter_pressed_this_frame();

// Labels.

// Body-size text in RGB 183,183,183, wrapped at the available width.
void muted_label(std::string_view text);
// A caption at 12 points, RGB 183,183,183, wrapped at the available width: the common hint
// and caption line of the collaboration screens.
void small_muted_label(std::string_view text);
// A heading in "Inter Bold" 20 points, RGB 231,231,231.
void window_heading_label(std::string_view text);
// The caption above form fields and pickers: "Inter Medium" 12 points, RGB 183,183,183.
void field_caption_label(std::string_view text);
// A label in a family at a size and colour, wrapped at the available width.
void wrapped_label(std::string_view text, FontFamily family, float points, ImU32 colour);
// A label in the body style and colour, wrapped at the available width.
void body_label(std::string_view text);
// A label in the strong text style: "Inter Bold" 14 points, RGB 231,231,231, wrapped at the
// available width.
void strong_label(std::string_view text);
// A label in the body style in `colour`: the status, notice and error lines of the screens.
// It wraps where the caller's pushed wrap position says, else at the available width.
void coloured_label(std::string_view text, ImU32 colour);

// A small muted label naming where an invitation or grant applies: "Organization only"
// without a project or a level, else the project's name and "Read" or "Write" joined by " · ".
void access_scope_label(const std::optional<std::string>& project_name,
                        std::optional<AccessLevel> level);
std::string access_scope_text(const std::optional<std::string>& project_name,
                              std::optional<AccessLevel> level);

// A 7-point accent status dot and a 12-point caption in RGB 183,183,183, 5 points apart,
// centred on one interactive row height. The dot stays left of the caption in a
// right-to-left row too.
void status_dot_caption_row(std::string_view text);

// Fields.

// The widest a labelled text field gets.
inline constexpr float kLabelledFieldMaxWidth = 440.0f;
// The field's width in a region `available` points wide.
float labelled_field_width(float available);

// field_caption_label with `caption`, then a single-line field over `text` of at most
// `max_chars` characters showing `hint` while empty, its id derived from the caption. The
// field is placed by show_fixed_width_child_ui: min(available width, 440) wide and the body
// line height + 2 × 8 + 2 high, its text 10 points in from left and right and 8 from top and
// bottom. Its response goes to a following create_action_button.
TextFieldResponse labelled_text_field(std::string_view caption, const char* hint, std::string& text,
                                      std::size_t max_chars);

// Avatar.

// A 48-point badge: a disc in the accent at 14 %, a 1-point ring in the accent at 44 %, and
// the initials of `display_name` (avatar_initials) in "Inter Bold" 18 in the accent, or, for a
// name without words, the profile icon in the accent inset by 13 points.
void avatar_initials_badge(std::string_view display_name);
inline constexpr float kAvatarBadgeSide = 48.0f;

// A member card's 33-point disc with the initials of `label` in "Inter Bold" 12: the accent
// at 16 % with accent initials for the signed-in user, else the resting fill with grey ones.
void member_initials_disc(std::string_view label, bool signed_in_user);
inline constexpr float kMemberDiscSide = 33.0f;
inline constexpr float kAvatarIconInset = 13.0f;

// Invitation check.

// The outcome kind of AdministrationState's last handled team request while none was handled
// since the state's reset.
inline constexpr std::uint16_t kNoTeamRequestOutcome = 0xFFFF;

// Loads an invitation list once by itself and afterwards on demand. After an outcome
// (`outcome_kind` not kNoTeamRequestOutcome): the "Check invitations" button, disabled
// unless `enabled`; a click queues `request`. Before: "Checking invitations…", and `request`
// is queued by itself when `enabled` and the frame's input holds no pointer click, Enter or
// Space. Either way it is queued only while the frame holds no other command: `commands` is
// empty and `others_queued` (commands that other screens or sections queued into the frame's
// list before this one) is false; otherwise it is dropped.
void invitation_check_control(std::uint16_t outcome_kind, bool enabled,
                              CollaborationCommands& commands, CollaborationCommand request,
                              bool others_queued);
// Whether the control queues its request.
bool invitation_check_queues(std::uint16_t outcome_kind, bool enabled, bool button_clicked,
                             bool click_enter_or_space_in_frame, bool commands_empty);
// The pointer completed a click, or Enter or Space was pressed, in this frame.
bool click_enter_or_space_this_frame();

inline constexpr char kCheckInvitationsText[] = "Check invitations";
inline constexpr char kCheckingInvitationsText[] = "Checking invitations\u2026";

}  // namespace morvel::ui
