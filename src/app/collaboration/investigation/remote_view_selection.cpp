/*
 * Combines the open tab, the monitor flags and the investigation state into one verdict on whether
 * a scope still belongs to the view on display.
 */
#include "app/collaboration/investigation/remote_view_selection.hpp"

namespace morvel {

RemoteViewSelection check_remote_view_selection(const std::optional<RemoteViewTab>& open_view,
                                                bool monitor_open, bool monitor_set_closing,
                                                const InvestigationState& state,
                                                const CollaborationReadState& read,
                                                const SharedInvestigationScope& scope) {
    if (!open_view)
        return {};
    // The null test on scope comes first because the later operands dereference it.
    const bool current = scope && open_view->view_id == scope->view.view_id &&
                         !monitor_set_closing && monitor_open &&
                         scope == state.scope && investigation_scope_is_current(*scope, read);
    return {current, open_view->monitor_id};
}

}  // namespace morvel
