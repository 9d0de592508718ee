/*
 * Decides from a set of flags which toolbar controls show and are enabled, then draws them and
 * turns presses into work. remote_toolbar first asks remote_toolbar_controls and draws from its
 * answer, so the rules stay apart from the drawing. Pause, download, collaborate and search change
 * only the view state; export, page read and close append commands that carry the serial of the
 * view being drawn.
 */
#include "ui/collaboration/remote/remote_toolbar.hpp"

#include <imgui.h>

#include "ui/collaboration/refusal_line.hpp"
#include "ui/collaboration/remote/remote_lines.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/accessibility.hpp"
#include "ui/widgets/collaboration_widgets.hpp"
#include "ui/widgets/layout_rows.hpp"
#include "ui/widgets/menu_button.hpp"
#include "ui/widgets/small_widgets.hpp"

namespace morvel::ui {

namespace cmd = collaboration_command;

ToolbarControls remote_toolbar_controls(const ToolbarFacts& f) {
    ToolbarControls c;
    const bool open = !f.locked;
    const bool may_download = f.can_view && f.can_download;

    c.pause_shown = !f.final_extent_verified;
    c.pause_enabled = open && !f.following;
    c.pause_label = f.incoming_records_enabled ? kPauseButton : kResumeButton;
    c.pause_accessible =
        f.incoming_records_enabled ? "Pause incoming records" : "Resume incoming records";

    c.download_label = f.download_request_for_view ? kDownloadDetailsButton : kDownloadButton;
    const bool download_reachable = may_download && f.download_connection;
    // Hidden only for an invited live stream with no request and no reachable download. Any other
    // view without permission or connection still shows the button, but disabled.
    c.download_shown =
        !f.live_stream_invitation || f.download_request_for_view || download_reachable;
    // An existing request keeps the button enabled without permission or connection, so its
    // details can still be opened; the lock disables it all the same.
    c.download_enabled = open && (f.download_request_for_view || download_reachable);

    c.collaborate_enabled = open;
    c.collaborate_amber = f.presence_error;

    c.search_whole_enabled = open;
    c.export_enabled = may_download && open && !f.export_running && f.current_result_has_matches;
    c.export_permission_label = !may_download;
    c.read_next_enabled = open && !f.read_pending && !f.last_page_reached;
    c.close_enabled = open;
    return c;
}

void remote_toolbar(CollaborationViewState& state, const ToolbarContext& context,
                    bool& details_open, WorkspaceOutputs& actions) {
    const ToolbarControls c = remote_toolbar_controls(context.facts);
    const std::uint64_t serial = context.source.view_serial;

    if (c.pause_shown) {
        // The label was chosen before the press, so the frame of the press still shows the old one
        // and the next call picks the other.
        if (secondary_action_button(c.pause_label, c.pause_enabled))
            state.incoming_records_enabled = !state.incoming_records_enabled;
        label_last_item(c.pause_accessible);
        hover_text(kPauseHover);
    }

    if (c.download_shown) {
        // Copies the four values that is_same_remote_view_source compares, so a target left from
        // another source can be recognised.
        if (secondary_action_button(c.download_label, c.download_enabled))
            state.download_review_target =
                DownloadReviewTarget{context.source.recording_id, context.source.stream_text,
                                     context.source.filter_text, serial};
        hover_text(kDownloadHover);
    }

    const std::optional<ImU32> collaborate_colour =
        c.collaborate_amber ? std::optional<ImU32>(line_colour(LineColour::Amber)) : std::nullopt;
    if (secondary_action_button(kCollaborateButton, c.collaborate_enabled, collaborate_colour))
        state.collaboration_panel_open = true;

    if (begin_menu_button(kMoreButton)) {
        if (closing_menu_item(kSearchWholeRecordingItem, c.search_whole_enabled))
            state.whole_recording_search_query = std::string();
        if (closing_menu_item(kExportFilteredItem, c.export_enabled)) {
            // This command does not pass through record_collaboration_command, which is given the
            // window, so the window is noted separately.
            note_refusal_origin(state, CollaborationWindow::RemoteRecording);
            actions.remote_view.push_back(PrepareFilteredExport{serial});
        }
        if (c.export_permission_label)  // one line: the menu grows to hold it
            add_sized_label(kExportPermissionLabel, FontFamily::Proportional, 12.0f,
                            palette::kMutedText);
        if (closing_menu_item(kDetailsItem, true))
            details_open = !details_open;
        if (closing_menu_item(kReadNextPageItem, c.read_next_enabled)) {
            record_collaboration_command(state, CollaborationWindow::RemoteRecording,
                                         actions.collaboration, cmd::ReadNextRemotePage{serial});
            // The automatic reads are paced from such an instant, so a manual read also counts as
            // the latest request.
            state.last_read_request_at = context.now;
        }
        if (closing_menu_item(kCloseViewItem, c.close_enabled)) {
            // The target names the source of the view being closed, so it goes with it.
            state.download_review_target.reset();
            record_collaboration_command(state, CollaborationWindow::RemoteRecording,
                                         actions.collaboration, cmd::CloseRemoteView{serial});
        }
        end_menu_button();
    }
}

}  // namespace morvel::ui
