/*
 * Copies the collaboration session's facts into the login view, resetting the address and the
 * status when their source is absent so that a view filled again keeps nothing of an earlier
 * session.
 */
#include "ui/window/login_view.hpp"

namespace morvel::ui {

void fill_login_view_session(LoginView& view, const AppState& app) {
    view.sign_in_notice = app.collaboration_view.sign_in_notice;
    const CollaborationReadState& reads = app.collaboration_reads;
    if (reads.service_address)
        view.service_address = reads.service_address->text;
    else
        view.service_address.reset();
    const IdentityState& identity = app.identity;
    if (identity.settings)
        view.sign_in_status = identity.status;
    else
        view.sign_in_status.reset();
    view.signed_in = reads.sign_in_credential != nullptr;
    view.configured_google_available =
        identity.settings && identity.settings->account_linking_address.has_value();
}

}  // namespace morvel::ui
