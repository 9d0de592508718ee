/*
 * Captures from the read state what identifies the open remote view, and later tests that capture
 * against a newer read state. The loaded window, by contrast, is a borrowed look at the view's
 * rows, not a copy.
 */
#include "app/collaboration/investigation/investigation_scope.hpp"

namespace morvel {

// The result points into `view`, so it must not be used after the view is gone.
LoadedRemoteWindow loaded_remote_window(const RemoteViewSnapshot& view) {
    return LoadedRemoteWindow{&view.rows, view.cursor, view.evicted_rows, view.loaded_first_offset,
                              view.loaded_next_offset};
}

SharedInvestigationScope make_investigation_scope(const CollaborationReadState& read) {
    // All three are dereferenced below, so a single missing one gives a null scope, which callers
    // must test for.
    if (!read.service_address || !read.sign_in_credential || !read.open_remote_view)
        return nullptr;
    auto scope = std::make_shared<InvestigationScope>();
    scope->view.request_generation = read.request_generation;
    scope->view.service_address = read.service_address->text;
    scope->view.access_token = read.sign_in_credential;
    scope->view.view_id = read.open_remote_view->view_id;
    scope->view.recording = read.open_remote_view->recording;
    scope->service_url = read.service_address->url;
    return scope;
}

bool investigation_scope_is_current(const InvestigationScope& scope,
                                    const CollaborationReadState& read) {
    return is_current_remote_view_scope(scope.view, read);
}

}  // namespace morvel
