// The parts of the projects browser that follow its mode: the header with the title and its
// actions, the projects or recordings list with its empty text, and the paging controls.
// Every control that queues a read is enabled only while no install-and-close is pending and
// no read is in flight or due.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/collaboration/collaboration_command.hpp"
#include "app/collaboration/collaboration_read_state.hpp"
#include "app/wire/project.hpp"
#include "ui/collaboration/projects/browser_decisions.hpp"

namespace morvel::ui {

// What the header and the lists read and write besides the read state.
struct BrowserListsInputs {
    const CollaborationReadState* reads = nullptr;
    const Project* project = nullptr;  // the mode's project: none in projects mode
    bool install_pending = false;
    ShareCaptureOffer share_capture;
    CollaborationCommands* commands = nullptr;
    std::optional<std::string>* details_recording_id = nullptr;
    std::uint32_t* details_return_focus = nullptr;
};

// "Projects" or the project's name in "Inter Medium" 22, wrapping at `width`, with the whole
// title as hover text.
void header_title(const Project* project, float width);
// The title inside a scroll area of at most 52 points.
void header_title_area(const Project* project, float width, float height);

// "Refresh": the first recordings page of `project` again, or the first projects page.
void refresh_lists_button(const CollaborationReadState& reads, const Project* project,
                          bool install_pending, CollaborationCommands& commands);

// The title box, then "Refresh" (projects mode, signed in) or the project's "…" menu.
void projects_browser_header(const BrowserListsInputs& in);

// "Next projects" and "First projects" as they apply.
void project_paging_row(const CollaborationReadState& reads, bool install_pending,
                        CollaborationCommands& commands);

// The projects or the recordings with their paging.
void recordings_rows_section(const BrowserListsInputs& in);

}  // namespace morvel::ui
