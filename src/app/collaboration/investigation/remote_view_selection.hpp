// Whether an investigation scope still belongs to the remote view that is open in a monitor
// tab, and which monitor shows it.
#pragma once

#include <cstdint>
#include <optional>

#include "app/collaboration/collaboration_read_state.hpp"
#include "app/collaboration/investigation/investigation_state.hpp"
#include "app/collaboration/remote_view_tab.hpp"

namespace morvel {

struct RemoteViewSelection {
    bool current = false;
    std::uint64_t monitor_id = 0;  // of the open view's monitor; meaningful only when current
};

// Current when, in this order: a view is open, with the scope's view id; the monitor set is
// not closing; the view's monitor is open; the scope is the state's current scope object; and
// it passes the selection test against the read state.
// monitor_open: the view's monitor is in the set and is not closing.
RemoteViewSelection check_remote_view_selection(const std::optional<RemoteViewTab>& open_view,
                                                bool monitor_open, bool monitor_set_closing,
                                                const InvestigationState& state,
                                                const CollaborationReadState& read,
                                                const SharedInvestigationScope& scope);

}  // namespace morvel
