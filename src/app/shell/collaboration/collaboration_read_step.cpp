/*
 * Takes the answers of the collaboration reads into the state that the screens show, one read at a
 * time. pump_collaboration_reads sends a requested projects reload, takes a finished read out of
 * its slot, drops it if it is stale and otherwise lets apply_reply choose the handler by the
 * reply's type. Only a replaced projects list goes on to the administration part, where it can
 * settle a failed acceptance. pump_remote_view_refresh shares the same read slot and holds its
 * request back until no read is pending.
 */
#include "app/shell/collaboration/collaboration_read_step.hpp"

#include <type_traits>
#include <utility>
#include <variant>

#include "app/authentication/account_messages.hpp"
#include "app/collaboration/administration/administration_results.hpp"
#include "app/shell/collaboration/administration_step.hpp"

namespace morvel {
namespace {

using Kind = ServiceError::Kind;

// The errors after which no list is shown: the account may not read the projects (or must
// sign in again). After any other the list shown stays, under the note that it is the
// previous one.
bool blocks_the_lists(const ServiceError& error) {
    return error.kind == Kind::SignInRequired || error.kind == Kind::AccessDenied ||
           error.kind == Kind::Unavailable;
}

// True when the reply's projects page replaced the list.
bool apply_projects(CollaborationReadState& reads, ProjectsLoaded reply) {
    // A reply for another account must not reach the lists, so this check precedes every store.
    // The mismatch is written after the reset so that it is the error left standing. With no
    // identity held the check is skipped.
    if (reads.identity && account_identity_differs(reply.principal.issuer, reply.principal.subject,
                                                   *reads.identity)) {
        (void)reset_collaboration_reads(reads);
        reads.last_error = kAccountIdentityMismatch;
        return false;
    }
    // The principal and server information are kept even when the page itself failed. Server
    // information that was not provided leaves the earlier one in place.
    reads.principal = std::move(reply.principal);
    if (reply.server_info.kind == ServerInfoOutcome::Kind::Provided && reply.server_info.info)
        reads.server_info = std::move(reply.server_info.info);

    if (!reply.page) {
        if (blocks_the_lists(reply.page.error())) {
            reads.loaded_projects.clear();
            reads.projects_has_more = false;
            reads.projects_cursor.reset();
            reads.projects_page_cursor.reset();
        }
        apply_collaboration_read_error(reads, reply.page.error());
        return false;
    }
    Projects& page = reply.page.value();
    // The next page is read after this page's last id: a page of a, b and c with more to come
    // gives c. An empty page gives no cursor, even if it reports more.
    std::optional<std::string> next_cursor;
    if (page.has_more && !page.projects.empty())
        next_cursor = page.projects.back().id;
    // A listed selection is refreshed from the page, and since the pointer leads into the page,
    // that copy must come before the projects are moved out. A selection not found is dropped with
    // its recordings only when no more pages follow; otherwise it may be listed further on.
    if (reads.selected_project) {
        if (const Project* listed = find_listed_project(page.projects, *reads.selected_project)) {
            reads.selected_project = *listed;
        } else if (!next_cursor && !page.has_more) {
            reads.selected_project.reset();
            reads.loaded_recordings.clear();
            reads.recordings_has_more = false;
            reads.recordings_next_cursor.reset();
            reads.recordings_page_cursor.reset();
        }
    }
    reads.loaded_projects = std::move(page.projects);
    reads.projects_has_more = page.has_more;
    reads.projects_cursor = std::move(next_cursor);
    // This is the cursor the shown page was read with, not the one for the next page.
    reads.projects_page_cursor = std::move(reply.after);
    return true;
}

// The selection is taken from the reply, so the recordings shown belong to the selected project.
void apply_recordings(CollaborationReadState& reads, RecordingsLoaded reply) {
    reads.selected_project = std::move(reply.project);
    reads.loaded_recordings = std::move(reply.page.recordings);
    reads.recordings_has_more = reply.page.has_more;
    reads.recordings_next_cursor = std::move(reply.page.next_after);
    reads.recordings_page_cursor = std::move(reply.after);
}

// These end the view: the page read's cursor is not kept.
bool ends_remote_view(const ServiceError& error) {
    switch (error.kind) {
        case Kind::SignInRequired:
        case Kind::AccessDenied:
        case Kind::Unavailable:
        case Kind::Cancelled:
            return true;
        default:
            return false;
    }
}

void apply_remote_page(CollaborationReadState& reads, RemotePageRead reply) {
    reads.addressed_remote_view.reset();
    reads.remote_page_error.reset();
    // An error that does not end the view is noted twice, as the general read error and as the
    // page's own, and the view is still rebuilt from the returned cursor.
    if (reply.error) {
        apply_collaboration_read_error(reads, *reply.error);
        if (ends_remote_view(*reply.error))
            return;
        reads.remote_page_error = *reply.error;
    }
    // The snapshot is cloned before the cursor is moved away below; the open view keeps the clone
    // while the cursor is parked.
    reads.open_remote_view = OpenRemoteView{reply.cursor.generation, reply.cursor.recording,
                                            clone_remote_view_snapshot(reply.cursor)};
    reads.parked_cursor = std::move(reply.cursor);
}

// True when a projects page replaced the list.
bool apply_reply(CollaborationReadState& reads, CollaborationReadReply reply) {
    // A reply type not named here falls to the last branch and must therefore have an error
    // member.
    return std::visit(
        [&](auto&& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, ProjectsLoaded>) {
                return apply_projects(reads, std::move(r));
            } else if constexpr (std::is_same_v<R, RecordingsLoaded>) {
                apply_recordings(reads, std::move(r));
            } else if constexpr (std::is_same_v<R, RemotePageRead>) {
                apply_remote_page(reads, std::move(r));
            } else {
                apply_collaboration_read_error(reads, r.error);
            }
            return false;
        },
        std::move(reply));
}

}  // namespace

bool account_identity_differs(std::string_view issuer, std::string_view subject,
                              const AccountIdentityPair& identity) {
    return issuer != identity.issuer || subject != identity.subject;
}

// Both id and name must match, so a project renamed since it was selected is not found. The
// pointer is good only while the page's vector is unchanged.
const Project* find_listed_project(const std::vector<Project>& page, const Project& selected) {
    for (const Project& project : page) {
        if (project.id == selected.id && project.name == selected.name)
            return &project;
    }
    return nullptr;
}

void pump_collaboration_reads(AppState& app) {
    CollaborationReadState& reads = app.collaboration_reads;
    // The flag is cleared before sending, so a reload that cannot be sent leaves its error and is
    // not tried again each frame.
    if (!reads.pending_read && reads.projects_reload) {
        reads.projects_reload = false;
        if (auto submitted = submit_collaboration_read(reads, ProjectsPageRequest{}); !submitted)
            apply_collaboration_read_error(reads, submitted.error());
    }

    if (!reads.pending_read || !reads.pending_read->thread.is_finished())
        return;
    // The slot is freed before the reply is looked at, so no early return below can block the next
    // read.
    RunningCollaborationRead read = std::move(*reads.pending_read);
    reads.pending_read.reset();
    // A read sent under generation 4 is dropped silently once the state is at 5, as its answer
    // belongs to what was reset.
    if (read.generation != reads.request_generation || is_cancelled(*read.cancel))
        return;
    CollaborationReadReply reply;
    // A finished thread that left no reply is reported as a stopped worker.
    if (read.reply.try_recv(reply) != RecvStatus::Received) {
        apply_collaboration_read_error(reads, ServiceError::of(Kind::WorkerStopped));
        return;
    }
    if (!apply_reply(reads, std::move(reply)))
        return;
    // A failed acceptance whose proof waits on the projects list is settled by it.
    AdministrationEffects effects;
    prove_acceptance_by_projects(app.administration, reads, effects);
    apply_administration_effects(app, std::move(effects));
}

void pump_remote_view_refresh(AppState& app) {
    CollaborationReadState& reads = app.collaboration_reads;
    // While another read is pending the request flag stays set, so the refresh is delayed, not
    // lost. Once the slot is free the flag is cleared even if no view is open.
    if (!app.refresh_remote_view || collaboration_read_pending(reads))
        return;
    app.refresh_remote_view = false;
    if (!reads.open_remote_view)
        return;
    // A read of the view that is sent ends what an earlier one that could not be sent said.
    const AccountMessageAction read(app.collaboration_view, AccountMessageSource::RemoteViewRead);
    if (auto submitted = submit_remote_view_read(reads, reads.open_remote_view->view_id);
        !submitted) {
        set_account_message_from_service_error(app.collaboration_view, read.source(),
                                               submitted.error());
    }
}

}  // namespace morvel
