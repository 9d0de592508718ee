// The filtered text export of the remote recording window: the section over the window that
// shows the frozen selection and asks for the export file, and the "Export details" window
// with the running, saved or failed export. The export itself runs on the investigation's
// export worker once the file dialog has answered.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app/collaboration/collaboration_read_state.hpp"
#include "app/collaboration/collaboration_view_state.hpp"
#include "app/collaboration/investigation/investigation_state.hpp"
#include "app/shell/collaboration/remote_view_commands.hpp"
#include "ui/collaboration/remote/remote_tool_rules.hpp"

namespace morvel::ui {

// The summary of a frozen selection.
ExportSelectionFacts export_selection_facts(const LoadedFilterResult& selection);

// The export section, a modal over the window while `state.frozen_export_selection` is present (the
// caller has dropped a selection of another view). "Choose export file…" records
// ChooseExportFile with the selection, noting the remote window as the origin of a refusal;
// it and "Close" release the selection and give keyboard focus back to the control that
// opened the section. `may_export`: the recording may be viewed and downloaded.
void filtered_export_section(CollaborationViewState& state, bool may_export,
                             std::vector<RemoteViewCommand>& commands);

// What the "Export details" window shows for the export in the view `view_serial` of the
// recording `recording_id`, whose state the status line read as `status`; none when the
// export is not of this view and recording.
std::optional<ExportDetailsFacts> export_details_facts(const InvestigationState& investigation,
                                                       const ExportFacts& status,
                                                       std::uint64_t view_serial,
                                                       const std::string& recording_id);

// The "Export details" window while `state.export_details_open` is set; "Cancel export" (while
// the export runs and the window is not locked) records CancelFilteredExport; "Close" and the title
// bar's button clear the flag.
void export_details_window(CollaborationViewState& state, std::uint64_t view_serial,
                           const ExportDetailsFacts& facts, bool locked,
                           std::vector<RemoteViewCommand>& commands);

}  // namespace morvel::ui
