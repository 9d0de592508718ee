// Whether an investigation scope still belongs to the remote view that is open in a monitor
// tab, and which monitor shows it.
#pragma once

#include <cstdint>
#include <optional>

#include "app/collaboration/collaboration_read_state.hpp"
#include "app/collaboration/investigation/investigation_state.hpp"

namespace morvel {

// The remote view open in a monitor tab, as the monitor set sees it.
struct RemoteViewTab {
    std::uint64_t monitor_id = 0;
    std::uint64_t view_id = 0;
    bool monitor_open = false;  // the monitor is in the set and is not closing
};

struct RemoteViewSelection {
    bool current = false;
    std::uint64_t monitor_id = 0;  // of the open view's monitor; meaningful only when current
};

// Current when, in this order: a view is open, with the scope's view id; the monitor set is
// not closing; the view's monitor is open; the scope is the state's current scope object; and
// it passes the selection test against the read state.
RemoteViewSelection check_remote_view_selection(const std::optional<RemoteViewTab>& open_view,
                                                bool monitor_set_closing,
                                                const InvestigationState& state,
                                                const CollaborationReadState& read,
                                                const SharedInvestigationScope& scope);

}  // namespace morvel
