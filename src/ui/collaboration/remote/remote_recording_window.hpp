// The remote recording window: the read-only view of one remote recording opened from the
// projects browser, drawn by the browser while a remote view is shown. A title block, one
// summary line of what is loaded, the status lines of loading, filtering, downloading,
// exporting and collaboration, the provenance section, and the virtualised list of the
// loaded records that match the filter. The window also keeps the view moving: while
// incoming records are enabled it asks for the next page, and when the view is gone it asks
// for the view to be closed.
//
// The window has no state of its own: it reads the application's collaboration states,
// changes the remote-view group of CollaborationViewState (tied to one view serial) and
// returns what the operator asked for in the frame. Every toolkit id inside it is combined
// with the view serial, so two openings of one recording never share widget memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/collaboration/collaboration_read_state.hpp"
#include "app/collaboration/collaboration_view_state.hpp"
#include "app/collaboration/investigation/download_worker.hpp"
#include "app/collaboration/investigation/investigation_state.hpp"
#include "app/collaboration/presence/presence_session.hpp"
#include "app/preferences/setting_enums.hpp"
#include "app/shell/collaboration/remote_view_commands.hpp"
#include "platform/clock.hpp"
#include "ui/collaboration/remote/remote_provenance.hpp"
#include "ui/collaboration/remote/remote_toolbar.hpp"
#include "ui/collaboration/remote/remote_window_rules.hpp"
#include "ui/collaboration/shown_names.hpp"

namespace morvel {
struct AppState;
}

namespace morvel::ui {

// What one call of the window asks for, each list in the order of queuing: the download
// action (`download`), the collaboration commands (`collaboration`), the remote view commands
// (`remote_view`) and the presence commands (`presence`). The workspace carries them out
// after drawing.
using RemoteWindowActions = WorkspaceOutputs;

// What the window reads besides its view state.
struct RemoteWindowInputs {
    const CollaborationReadState* reads = nullptr;
    const InvestigationState* investigation = nullptr;
    const PresenceSessionState* presence = nullptr;
    const DownloadRequestState* downloads = nullptr;
    // A read of the view is queued for the next pump.
    bool read_queued = false;
    // The sender of the accepted live stream shown in this view.
    std::optional<std::string> live_sender;
    // The monitor tab that shows this view is loading: a read runs or is due.
    bool stream_loading = false;
    TimestampFormat timestamp_format = TimestampFormat::LocalTimeMillis;
    // The monotonic clock page reads are paced on.
    const platform::Clock* clock = &platform::system_clock();
    // The view is about to be left, or an install-and-close is pending.
    bool locked = false;
    // How people are named in the recording collaboration window.
    PersonLabelContext labels;
};

// The inputs as the application holds them.
RemoteWindowInputs remote_window_inputs(const AppState& app, bool locked);

RemoteWindowActions remote_recording_window(CollaborationViewState& state,
                                            const RemoteWindowInputs& in);

// The provenance section's open state, kept in the toolkit's collapsing-state memory for the
// view serial under the current id stack; closed by default. The toolbar toggles it.
bool remote_provenance_open(std::uint64_t view_serial);
void set_remote_provenance_open(std::uint64_t view_serial, bool open);

// The facts of the provenance section for the open view.
ProvenanceFacts remote_provenance_facts(const OpenRemoteView& view,
                                        const std::optional<ServiceError>& page_error,
                                        const std::optional<InvestigationError>& filter_error);

// The loaded-record filter as the window sees it: a current result for the view's filter, and
// a filter job running or queued.
struct FilterFacts {
    bool current_result = false;
    bool job_active = false;
};
FilterFacts remote_filter_facts(const CollaborationViewState& state,
                                const InvestigationState& investigation, std::uint64_t view_serial);

// The toolbar's facts and the view's source as the window sees them in this frame.
ToolbarContext remote_toolbar_context(const CollaborationViewState& state,
                                      const RemoteWindowInputs& in, const OpenRemoteView& view);

// The status-line facts of the open view; `incoming_records_enabled` as the view state holds it.
StatusFacts remote_status_facts(const RemoteWindowInputs& in, const OpenRemoteView& view,
                                const FilterFacts& filter, bool incoming_records_enabled);

}  // namespace morvel::ui
