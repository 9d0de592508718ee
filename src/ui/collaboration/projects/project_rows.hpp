// The rows of the projects browser: the painted row button that opens a project or a
// recording, the "…" menu beside it, and the project settings menu that the header uses for
// the open project. Rows keep no state; what they ask for is appended to the command list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "app/collaboration/collaboration_command.hpp"
#include "app/collaboration/collaboration_view_state.hpp"
#include "app/wire/project.hpp"
#include "app/wire/recording.hpp"
#include "ui/collaboration/projects/browser_decisions.hpp"
#include "ui/widgets/icons.hpp"

namespace morvel::ui {

inline constexpr char kShareHintText[] =
    "Requires a healthy active capture and an available upload worker.";
inline constexpr char kDismissStatusHintText[] =
    "The last upload's status is still kept: choose \u201cDismiss status\u201d in Uploads to share "
    "another capture.";

// A large painted button of `width` points: an icon box, the title (wrapped, "Inter Medium"
// 14) and an optional subtitle (12 points), at least 48 points tall. `label` is its identity
// and its accessibility name. True when activated by a primary click or from the keyboard.
bool browser_row_button(float width, std::string_view title,
                        std::optional<std::string_view> subtitle, IconKind icon, bool enabled,
                        const std::string& label);

// The height of a project or recording row line at the cursor: its row button with `title`
// and `subtitle`, or the "…" button when that is taller. Measured without drawing.
float browser_row_line_height(std::string_view title, std::optional<std::string_view> subtitle);

// The items of a project's "…" menu. True when "Share active capture…" was chosen.
bool project_settings_menu(const Project& project, bool disabled, ShareCaptureOffer share_capture,
                           CollaborationCommands& commands);

// The items of a recording's "…" menu. "Details" opens the details dialog on the recording
// and sets `details_chosen`.
void recording_actions_menu(bool row_enabled, const Recording& recording,
                            CollaborationCommands& commands,
                            std::optional<std::string>& details_recording_id,
                            bool& details_chosen);

// One project row: the row button and its "…" menu; keyboard focus moves to the "…" button
// when its menu asked to share the active capture.
void project_rows(const Project& project, bool row_enabled, ShareCaptureOffer share_capture,
                  CollaborationCommands& commands);

// One recording row: the row button (enabled only for a viewable recording) and its "…" menu;
// choosing "Details" records the "…" button as the focus to return to.
void recording_rows(const Recording& recording, const std::string& summary, bool row_enabled,
                    CollaborationCommands& commands,
                    std::optional<std::string>& details_recording_id,
                    std::uint32_t& details_return_focus);

}  // namespace morvel::ui
