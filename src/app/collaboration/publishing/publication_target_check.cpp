/*
 * Answers whether a share context still describes the selected view and the opened recording, by
 * testing one gathered snapshot of fields against it from the selection through the monitor and
 * presence context to the reads, with the first mismatch giving false.
 */
#include "app/collaboration/publishing/publication_target_check.hpp"

#include <algorithm>

#include "app/collaboration/recording_metadata.hpp"

namespace morvel {

bool check_publication_target_matches(const PublicationTargetFields& state,
                                      const SharedShareContext& context) {
    if (!context)
        return false;
    if (state.selection_kind != kSourceSelectionMonitor || state.selection_id != context->view_id ||
        state.monitor_set_closing) {
        return false;
    }
    const auto monitor = std::find_if(
        state.monitors.begin(), state.monitors.end(),
        [&](const PublicationTargetFields::Monitor& m) { return m.id == state.selection_monitor; });
    // A pending file operation refuses the match even when the monitor is still listed.
    if (monitor == state.monitors.end() || monitor->file_work)
        return false;
    if (state.presence_context != context)
        return false;
    if (context->generation != state.read_generation)
        return false;
    if (!state.opened_recording || state.opened_recording->id != context->recording.id ||
        !state.read_owner || state.read_owner != context ||
        state.read_status == kReadStatusClosed || state.read_id != state.selection_id) {
        return false;
    }
    // The id already matched above, so this comparison catches metadata that changed under the
    // same id.
    return state.opened_recording->can_view &&
           recording_metadata_equals(*state.opened_recording, context->recording);
}

}  // namespace morvel
