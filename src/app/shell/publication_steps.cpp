/*
 * Advances uploads and publications by one step per call. Both work through the same
 * app.publish_request, so its answer must reach whichever of them owns it. run_upload_step can
 * turn a resumed upload into app.publication, which run_publication_step then drives; that slot
 * holds one publication at a time.
 */
#include "app/shell/publication_steps.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "app/authentication/account_messages.hpp"
#include "app/collaboration/publishing/resumed_publication.hpp"
#include "app/shell/app_state.hpp"
#include "app/shell/collaboration_sharing.hpp"
#include "platform/folders.hpp"

namespace morvel {

std::optional<AccountBinding> current_account_binding(const AppState& app) {
    auto checked = sharing_precondition_error(app);
    // The check yields either a binding or an error; callers here need only the binding, so the
    // error is dropped.
    if (auto* binding = std::get_if<AccountBinding>(&checked)) {
        return std::move(*binding);
    }
    return std::nullopt;
}

std::optional<AccountBinding> upload_account_binding(const AppState& app) {
    // A closing window counts as having no account, so no upload state is created during shutdown.
    if (app.monitor_set.window_closing) {
        return std::nullopt;
    }
    return current_account_binding(app);
}

void run_upload_step(AppState& app) {
    const std::optional<AccountBinding> binding = upload_account_binding(app);
    // The upload state is created once, at the first step with a binding. If the user folders are
    // not found it stays empty, and the next step tries again.
    if (binding && !app.upload) {
        if (auto folders = platform::find_user_folders(app.capture_system.environment)) {
            app.upload.emplace();
            app.upload->storage_folder = folders->local_data;
        } else {
            set_account_message_text(app.collaboration_view, kLocalUploadStorageUnavailable);
        }
    }
    if (!app.upload) {
        return;
    }
    // Runs even without a binding once the upload state exists, so reconcile_upload also sees the
    // account going away.
    std::optional<ResumedUpload> resumed =
        reconcile_upload(*app.upload, binding, app.publish_request);
    if (!resumed) {
        return;
    }
    if (app.publication) {
        set_account_message_text(app.collaboration_view, kUploaderAlreadyOwned);
        return;  // the handed-back publication is dropped; its entry stays saved
    }
    app.publication = resumed_publication(std::move(*resumed));
}

void run_publication_step(AppState& app) {
    if (app.publication) {
        PublicationControllerState& p = *app.publication;
        if (p.monitor && !p.cancelled) {
            const auto& monitors = app.monitor_set.monitors;
            const auto followed = std::find_if(monitors.begin(), monitors.end(),
                                               [&](const MonitorSession& m) {
                                                   return m.id == *p.monitor;
                                               });
            // A publication that follows a monitor is cancelled when that monitor is gone or has
            // file work. run_publication still runs afterwards, so the cancelled state is
            // processed in the same step.
            if (followed == monitors.end() || followed->file_work) {
                cancel_publication_requests(p, app.publish_request);
            }
        }
        run_publication(p, app.publish_request);
        return;
    }
    // With no publication, a leftover answer is taken and discarded, unless the upload owns the
    // request and must receive it itself.
    if (!(app.upload && app.upload->owns_publish_request)) {
        (void)take_publish_answer(app.publish_request);
    }
}

}  // namespace morvel
