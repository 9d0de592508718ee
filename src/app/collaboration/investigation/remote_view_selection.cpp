#include "app/collaboration/investigation/remote_view_selection.hpp"

#include <algorithm>

namespace morvel {

RemoteViewSelection check_remote_view_selection(const std::optional<RemoteViewTab>& open_view,
                                                const SessionManagerState& monitor_set,
                                                const InvestigationState& state,
                                                const CollaborationReadState& read,
                                                const SharedInvestigationScope& scope) {
    if (!open_view)
        return {};
    const RemoteViewSelection not_current{false, open_view->monitor_id};
    if (!scope || open_view->view_id != scope->view.view_id || monitor_set.window_closing)
        return not_current;
    const bool monitor_open = std::any_of(
        monitor_set.monitors.begin(), monitor_set.monitors.end(), [&](const MonitorSession& m) {
            return m.id == open_view->monitor_id && is_open(m.close_state);
        });
    if (!monitor_open || scope != state.scope || !investigation_scope_is_current(*scope, read))
        return not_current;
    return {true, open_view->monitor_id};
}

}  // namespace morvel
