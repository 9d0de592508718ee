/*
 * Draws the header, rows and paging buttons of the projects browser from the read state in
 * BrowserListsInputs. A null `project` selects the projects list, and a set one selects that
 * project's recordings. Clicks become commands appended to the caller's list, so nothing is
 * fetched here and a frame shows the lists it was given. The header, the rows and the paging
 * buttons take their enabled state from the same test of a pending install and a busy read.
 */
#include "ui/collaboration/projects/projects_lists.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <string_view>
#include <vector>

#include "ui/collaboration/projects/browser_decisions.hpp"
#include "ui/collaboration/projects/project_rows.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/accessibility.hpp"
#include "ui/widgets/clipped_rows.hpp"
#include "ui/widgets/collaboration_widgets.hpp"
#include "ui/widgets/menu_button.hpp"
#include "ui/widgets/secondary_window.hpp"

namespace morvel::ui {

namespace {

namespace cmd = collaboration_command;

constexpr float kTitleScrollHeight = 52.0f;

bool controls_enabled(const CollaborationReadState& reads, bool install_pending) {
    return read_controls_enabled(install_pending, browser_read_busy(reads));
}

// One project's row in a scope of its own, identified by the project's id.
void project_row_line(const Project& project, bool enabled, ShareCaptureOffer share_capture,
                      CollaborationCommands& commands) {
    // Scoping by id rather than by index or name keeps the widgets of two projects with the same
    // name apart, and keeps a row's identity when its place in the list changes.
    ImGui::PushID(project.id.c_str());
    project_rows(project, enabled, share_capture, commands);
    ImGui::PopID();
}

// One recording's row with its summary line, in a scope identified by the recording's id.
void recording_row_line(const Recording& recording, const std::string& summary, bool enabled,
                        const BrowserListsInputs& in) {
    ImGui::PushID(recording.id.c_str());
    recording_rows(recording, summary, enabled, *in.commands, *in.details_recording_id,
                   *in.details_return_focus);
    ImGui::PopID();
}

}  // namespace

void header_title(const Project* project, float width) {
    const std::string_view title = project ? std::string_view(project->name) : "Projects";
    ImGui::PushFont(find_font(FontFamily::InterMedium, 22.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, palette::kLightText);
    // ImGui takes a wrap position in window coordinates, not a width, so the cursor's x is added:
    // with the cursor at 8 and a width of 300 the text wraps at 308.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    // Passing both ends suits a string_view, which need not be null-terminated, and the
    // unformatted call shows a % in a project's name as it is.
    ImGui::TextUnformatted(title.data(), title.data() + title.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
    // The hover test and the label below both refer to the last submitted item, so no other item
    // may come between them and the title text.
    if (ImGui::IsItemHovered())
        show_tooltip(title);
    label_last_item(std::string("Project title: ") + std::string(title));
}

void header_title_area(const Project* project, float width, float height) {
    // ImGui reads a child width of 0 as all the remaining room, hence the lower bound of 1. A
    // height of 80 becomes 52, while 30 stays 30.
    ImGui::BeginChild("##browser_title",
                      ImVec2(std::max(width, 1.0f), std::min(height, kTitleScrollHeight)));
    // The width is measured again inside the child, because a scrollbar takes part of it when the
    // title overflows.
    header_title(project, ImGui::GetContentRegionAvail().x);
    ImGui::EndChild();
}

void refresh_lists_button(const CollaborationReadState& reads, const Project* project,
                          bool install_pending, CollaborationCommands& commands) {
    // Refresh queues the same commands as the "First projects" and "First recordings" buttons, so
    // refreshing from a later page goes back to the first one.
    if (!secondary_action_button("Refresh", controls_enabled(reads, install_pending)))
        return;
    if (project)
        commands.push_back(cmd::OpenProjectRecordings{*project});
    else
        commands.push_back(cmd::RefreshProjects{});
}

void projects_browser_header(const BrowserListsInputs& in) {
    const CollaborationReadState& reads = *in.reads;
    const BrowserMode mode = in.project ? BrowserMode::Project : BrowserMode::Projects;
    const bool signed_in = browser_signed_in(reads);
    // Measured before the title is drawn, while the whole line is still free. The mode and the
    // sign-in state matter because they decide which control follows the title.
    const float width = header_title_width(ImGui::GetContentRegionAvail().x, mode, signed_in);
    header_title_area(in.project, width, header_title_height(mode));
    if (!in.project) {
        if (signed_in) {
            ImGui::SameLine();
            refresh_lists_button(reads, nullptr, in.install_pending, *in.commands);
        }
        return;
    }
    ImGui::SameLine();
    const bool disabled = !controls_enabled(reads, in.install_pending);
    const char* label = "\u2026###Project actions";
    // Computed in the header's own id scope, before the menu can open another one, because the id
    // is needed again after the menu has ended.
    const ImGuiID button = ImGui::GetID(label);
    bool shared = false;
    if (begin_menu_button(label, true, "Project actions", "Project actions")) {
        shared = project_settings_menu(*in.project, disabled, in.share_capture, *in.commands);
        end_menu_button();
    }
    if (shared)
        focus_widget(button);
}

void project_paging_row(const CollaborationReadState& reads, bool install_pending,
                        CollaborationCommands& commands) {
    const ProjectPaging paging = project_paging(reads);
    const bool enabled = controls_enabled(reads, install_pending);
    // SameLine is issued only when both buttons are drawn; after a lone "Next projects" it would
    // pull the next item of the panel onto this line.
    if (paging.next) {
        if (secondary_action_button("Next projects", enabled))
            commands.push_back(cmd::LoadMoreProjects{});
        if (paging.first)
            ImGui::SameLine();
    }
    // The button call draws as well as tests, so `paging.first` must come first in the condition
    // to leave the button out.
    if (paging.first && secondary_action_button("First projects", enabled))
        commands.push_back(cmd::RefreshProjects{});
}

void recordings_rows_section(const BrowserListsInputs& in) {
    const CollaborationReadState& reads = *in.reads;
    const bool busy = browser_read_busy(reads);
    const bool enabled = read_controls_enabled(in.install_pending, busy);
    const bool has_error = reads.last_error.has_value();
    if (!in.project) {
        // Emptiness alone does not tell an account without projects from a read that is still
        // under way or has failed, so both flags are passed too.
        if (empty_list_text_shown(reads.loaded_projects.empty(), busy, has_error))
            body_label("No projects available for this account");
        const std::vector<Project>& projects = reads.loaded_projects;
        // The first callback gives the height of row i and the second draws it, so a change to the
        // row's layout has to be matched in the height.
        clipped_rows(
            projects.size(),
            [&](std::size_t i) { return browser_row_line_height(projects[i].name, std::nullopt); },
            [&](std::size_t i) {
                project_row_line(projects[i], enabled, in.share_capture, *in.commands);
            });
        project_paging_row(reads, in.install_pending, *in.commands);
        return;
    }
    if (empty_list_text_shown(reads.loaded_recordings.empty(), busy, has_error))
        body_label("No recordings available to this account");
    const std::vector<Recording>& recordings = reads.loaded_recordings;
    std::string measured;  // the summary line of a row being measured
    clipped_rows(
        recordings.size(),
        [&](std::size_t i) {
            // `measured` lives outside the callback so that one string serves all measured rows;
            // its text holds only until the next row is measured.
            write_recording_summary_line(recordings[i], measured);
            return browser_row_line_height(recordings[i].title, measured);
        },
        [&](std::size_t i) {
            const Recording& recording = recordings[i];
            recording_row_line(recording, recording_summary_line(recording), enabled, in);
        });
    const RecordingPaging paging = recording_paging(reads);
    // The cursor is dereferenced without a test, which relies on recording_paging answering
    // NextButton only when a cursor is present.
    if (paging.next == RecordingsNext::NextButton) {
        if (secondary_action_button("Next recordings", enabled))
            in.commands->push_back(
                cmd::LoadMoreRecordings{*in.project, *reads.recordings_next_cursor});
    } else if (paging.next == RecordingsNext::MoreExistLine) {
        wrapped_label("More recordings exist \u00b7 Showing the first page",
                      FontFamily::Proportional, 11.0f, palette::kDimText);
    }
    // There is no SameLine before this button, unlike in the projects paging, so it stands on a
    // line of its own below the next button or the notice.
    if (paging.first && secondary_action_button("First recordings", enabled))
        in.commands->push_back(cmd::OpenProjectRecordings{*in.project});
}

}  // namespace morvel::ui
