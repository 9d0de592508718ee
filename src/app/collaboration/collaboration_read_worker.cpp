/*
 * Carries out one collaboration read on the worker thread and turns its outcome into a reply. The
 * loop receives a request, prepares a service call for it and dispatches on the request type; each
 * handler fetches, checks what the service returned and only then builds a success reply. Requests
 * are moved through the handlers, so the values echoed in a reply are moved out last, after the
 * checks that use them. Failures become replies too, and a page request's cursor is returned with
 * its error so that the view can go on from it.
 */
#include "app/collaboration/collaboration_read_worker.hpp"

#include <string_view>
#include <type_traits>
#include <utility>

#include "app/collaboration/project_page_check.hpp"
#include "app/collaboration/recording_metadata.hpp"
#include "app/collaboration/remote_chunk_page.hpp"
#include "app/collaboration/service_endpoints.hpp"
#include "support/text_rules.hpp"

namespace morvel {
namespace {

// The first page is asked for without an "after" parameter, not with an empty one.
ServiceQuery after_query(const std::optional<std::string>& after) {
    if (!after)
        return {};
    return {{"after", *after}};
}

// Bytewise, a proper prefix first.
bool sorts_after(std::string_view id, std::string_view before) {
    // Equal ids give false, so a repeated id is out of order. Digits are compared as text: "10"
    // comes before "9", and "a" before "ab".
    return id.compare(before) > 0;
}

// Reads the account before the projects, for further pages as well. A failure of the account or
// server info fails the whole reply, while a failed or invalid projects page travels inside
// ProjectsLoaded, so the account is still delivered.
CollaborationReadReply read_projects_page(const ServiceCall& call, ProjectsPageRequest request) {
    auto principal = fetch_principal(call);
    if (!principal)
        return ReadFailed{std::move(principal).error()};
    // The issuer and subject come from the service, so their length and text are checked before
    // they are passed on.
    if (!is_bounded_display_text(principal->issuer, kMaxPrincipalIssuerChars) ||
        !is_bounded_display_text(principal->subject, kMaxPrincipalSubjectChars)) {
        return ReadFailed{kInvalidPrincipal};
    }

    ServerInfoOutcome server_info;  // not loaded
    if (!request.after) {
        auto fetched = fetch_server_info(call);
        if (!fetched)
            return ReadFailed{std::move(fetched).error()};
        server_info = std::move(fetched).value();
    }

    auto fetched = send_get_request(call, {"v1", "projects"}, after_query(request.after),
                                    decode_projects_page);
    // The page is checked against the request's cursor, so request.after may be moved into the
    // reply only after this.
    Result<Projects, ServiceError> page =
        fetched ? validate_project_page(request.after, std::move(fetched).value())
                : Result<Projects, ServiceError>(err(std::move(fetched).error()));
    return ProjectsLoaded{std::move(server_info), std::move(principal).value(), std::move(page),
                          std::move(request.after)};
}

// The whole page is refused if one recording fails its check; no partial list is returned.
CollaborationReadReply read_project_recordings(const ServiceCall& call,
                                               ProjectRecordingsRequest request) {
    auto page = send_get_request(call, {"v1", "projects", request.project.id, "recordings"},
                                 after_query(request.after), decode_recordings_page);
    if (!page)
        return ReadFailed{std::move(page).error()};
    if (auto checked = check_recordings_page(*page, request.project, request.after); !checked)
        return ReadFailed{std::move(checked).error()};
    return RecordingsLoaded{std::move(request.project), std::move(page).value(),
                            std::move(request.after)};
}

// The cursor goes back whether or not the read failed, since the worker keeps no copy of it.
CollaborationReadReply page_reply(RemoteCursorPageRead read) {
    std::optional<ServiceError> error;
    if (!read.outcome)
        error = std::move(read.outcome).error();
    return RemotePageRead{std::move(read.cursor), std::move(error)};
}

// Fetches the recording again because the listed copy may be out of date. Failures before the
// cursor exists give ReadFailed; once it exists, even a failed first page gives RemotePageRead
// with the cursor and the error.
CollaborationReadReply open_remote_recording(const ServiceCall& call,
                                             OpenRemoteRecordingRequest request) {
    auto fetched = fetch_recording(call, request.recording.id);
    if (!fetched)
        return ReadFailed{std::move(fetched).error()};
    if (auto valid = validate_recording_metadata(*fetched); !valid)
        return ReadFailed{std::move(valid).error()};
    // Comes before the permission check, so a recording that differs from the chosen one is
    // reported as changed even if it also cannot be viewed.
    if (!recording_metadata_equals(*fetched, request.recording))
        return ReadFailed{kRemoteSourceChanged};
    if (!fetched->can_view)
        return ReadFailed{ServiceError::of(ServiceError::Kind::AccessDenied)};
    // The view is built from the fresh copy, not from the one in the request.
    RemoteViewCursor cursor = open_remote_view_cursor(std::move(fetched).value(), request.generation);
    return page_reply(read_remote_cursor_page(call, std::move(cursor)));
}

}  // namespace

// Must be asked before the request is moved on, as the generation of a page request is read from
// its cursor.
std::optional<std::uint64_t> remote_view_of(const CollaborationReadRequest& request) {
    if (const auto* open = std::get_if<OpenRemoteRecordingRequest>(&request))
        return open->generation;
    if (const auto* next = std::get_if<NextRemotePageRequest>(&request))
        return next->cursor.generation;
    return std::nullopt;
}

// Accepts an empty last page. The checks of the page's shape come first, so the loop runs over at
// most kMaxRecordingsPerPage entries.
Result<void, ServiceError> check_recordings_page(const Recordings& page, const Project& project,
                                                 const std::optional<std::string>& after) {
    const auto& recordings = page.recordings;
    if (recordings.size() > kMaxRecordingsPerPage)
        return err(kInvalidRecordingPage);
    // An empty page that promises more has no last id from which to continue.
    if (recordings.empty() && page.has_more)
        return err(kInvalidRecordingPage);
    // A next cursor must be the id of the last recording: after "a1" and "b2" only "b2" is
    // accepted. It may be absent even when has_more is set.
    if (page.next_after &&
        (!page.has_more || recordings.empty() || *page.next_after != recordings.back().id)) {
        return err(kInvalidRecordingPage);
    }
    // Points at the id that the next recording must sort after, at first the request's cursor if
    // there is one. With a cursor of "b", the ids "c", "d" pass, while "b" or a second "c" is
    // refused. This keeps pages from overlapping or repeating entries.
    const std::string* before = after ? &*after : nullptr;
    for (const Recording& recording : recordings) {
        if (auto valid = validate_recording_metadata(recording); !valid)
            return valid;
        // The organization must match too, not just the project id.
        if (recording.project_id != project.id ||
            recording.organization_id != project.organization_id) {
            return err(kRecordingOutsidePage);
        }
        if (before && !sorts_after(recording.id, *before))
            return err(kRecordingOutsidePage);
        before = &recording.id;
    }
    return {};
}

// The request is visited as an rvalue, so each handler takes over its contents without copying,
// including a remote view's cursor.
CollaborationReadReply serve_collaboration_read(const ServiceCall& call,
                                                CollaborationReadRequest request) {
    return std::visit(
        [&](auto&& r) -> CollaborationReadReply {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, ProjectsPageRequest>) {
                return read_projects_page(call, std::move(r));
            } else if constexpr (std::is_same_v<R, ProjectRecordingsRequest>) {
                return read_project_recordings(call, std::move(r));
            } else if constexpr (std::is_same_v<R, OpenRemoteRecordingRequest>) {
                return open_remote_recording(call, std::move(r));
            } else {
                // The last branch takes whatever type is left, now NextRemotePageRequest; a type
                // added to the variant needs its own branch above.
                return page_reply(read_remote_cursor_page(call, std::move(r.cursor)));
            }
        },
        std::move(request));
}

// No service call was made, so the cursor goes back just as it came and the same page can be asked
// for again.
CollaborationReadReply refuse_collaboration_read(CollaborationReadRequest request,
                                                 ServiceError error) {
    if (auto* next = std::get_if<NextRemotePageRequest>(&request))
        return RemotePageRead{std::move(next->cursor), std::move(error)};
    return ReadFailed{std::move(error)};
}

void run_collaboration_read_worker(CollaborationReadWorkerStart start) {
    for (;;) {
        CollaborationReadRequest request;
        // Ends the thread once the sender is gone and nothing is queued. submit_collaboration_read
        // drops its sender right after one request, so there the second round ends here.
        if (start.requests.recv(request) != RecvStatus::Received)
            return;
        // Only one of the two paths below runs, so the request is moved once. Each request gets a
        // newly prepared call, and a failure to prepare it is answered like any other error
        // instead of ending the thread silently.
        CollaborationReadReply reply = [&] {
            auto call = prepare_service_call(start.address, start.token, start.cancel);
            if (!call)
                return refuse_collaboration_read(std::move(request), std::move(call).error());
            return serve_collaboration_read(call.value(), std::move(request));
        }();
        // The call, and with it the worker's share of the client, is gone before the reply
        // leaves.
        if (start.replies.send(reply) != SendStatus::Sent)
            return;
    }
}

}  // namespace morvel
