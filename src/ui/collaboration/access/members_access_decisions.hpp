// What the members and access window decides before it draws: its title and heading, its
// geometry over the dialog area, which buttons are enabled, the line that reports the last
// access change, and the footer's status. Pure functions of the view and administration
// states.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/collaboration/administration/administration_state.hpp"
#include "app/collaboration/collaboration_view_state.hpp"

namespace morvel::ui {

inline constexpr char kMembersAccessHeading[] = "Members & access";
inline constexpr char kRefreshAccessText[] = "Refresh";
inline constexpr char kCloseAccessText[] = "Close";
inline constexpr char kRetryChangeText[] = "Retry change";
inline constexpr char kRetryAccessText[] = "Retry access";
inline constexpr char kUpdatingAccessText[] = "Updating access\u2026";
inline constexpr char kUnsavedChangesText[] = "Unsaved changes";
inline constexpr char kResultUnknownText[] =
    "Result unknown. Retry this change to check its receipt.";

// The window's title by the administration context: organization administration, the
// settings of one project, or the access of one recording.
std::string_view members_access_window_title(const AdministrationState& state);

// The header's heading: the selected scope's name in organization administration, the
// context's title in a project or recording context, else "Members & access" (`named`
// false). The "Members & access" caption goes under a named heading only.
struct MembersAccessHeading {
    std::string text;
    bool named = false;
};
MembersAccessHeading members_access_heading(const AdministrationState& state);

// Geometry in points. The window is as wide as the dialog area less 32, within 80..680; its
// rows are 6 points apart in an area lower than 600 points, else 10; the header stacks
// "Refresh" under the heading with less than 360 points of width.
inline constexpr float kAccessItemSpacingX = 10.0f;
float members_access_window_width(float area_width);
float members_access_item_spacing_y(float area_height);
bool members_access_header_stacks(float available_width);
// The content's scroll area: the room down to the dialog area's bottom, less the window's
// bottom margin and the footer (two item spacings, a button row and 6 points), within
// 48..620.
float members_access_scroll_height(float room_to_bottom, float bottom_margin, float item_spacing_y,
                                   float button_row_height);
// A button row: the button text plus its padding, or the toolkit's row, whichever is higher.
float access_button_row_height(float text_height, float padding_y, float interactive_height);

// The window's states of the frame: a prompt is up (a reviewed change or a parked request),
// work is in flight, and idle (nothing in flight, no change awaiting its receipt, no prompt).
struct MembersAccessFlags {
    bool prompt_open = false;
    bool busy = false;
    bool idle = false;
};
MembersAccessFlags members_access_flags(const CollaborationViewState& view,
                                        const AdministrationState& state);

// "Refresh": enabled with no prompt up, nothing in flight and no change awaiting its receipt.
bool access_refresh_enabled(const MembersAccessFlags& flags, const AdministrationState& state);

// The line about the last access change, decided in order: the conflict's own sentence;
// without an error "Loading members & access…" while busy with no grants page, else the
// receipt's outcome; any other error's text. After an error line, with nothing in flight and
// a change awaiting its receipt, "Result unknown…" with "Retry change"; otherwise "Retry
// access", enabled only with nothing in flight.
struct AccessChangeResult {
    enum class Tone : std::uint8_t { Plain, Failure };
    enum class Retry : std::uint8_t { None, RetryChange, RetryAccess };
    std::optional<std::string> line;
    Tone tone = Tone::Plain;
    Retry retry = Retry::None;
    bool retry_enabled = false;
};
inline constexpr char kAccessConflictText[] = "Access changed. Refresh before trying again.";
inline constexpr char kLoadingMembersAccessText[] = "Loading members & access\u2026";
inline constexpr char kAccessUpdatedText[] = "Access updated";
inline constexpr char kPermissionsAlreadyMatchedText[] =
    "Change recorded; permissions already matched";
AccessChangeResult access_change_results(const AdministrationState& state);

// What the change result block says, as a mark to tell one frame's block from the next: 0 when
// it says no failure; else a mark of its line, its retry button (and whether that is enabled)
// and, beside "Retry change", the opening that the change held.
std::uint32_t access_result_mark(const AccessChangeResult& result,
                                 const std::optional<std::string>& held_opening);
// The block stands at the top of the content, above the lists that the operator scrolls:
// a failure is brought into view in the frame it is first said (its mark differs from the
// frame before's), so that neither it nor its retry stays out of sight above the list.
bool access_result_comes_into_view(std::uint32_t said_before, std::uint32_t said_now);

// The footer's status beside "Close".
enum class AccessFooterStatus : std::uint8_t { None, Updating, Unsaved };
AccessFooterStatus access_footer_status(const CollaborationViewState& view,
                                        const MembersAccessFlags& flags);

}  // namespace morvel::ui
