// The collaboration read worker: the read-only requests of the collaboration screens (a page of
// projects with the account, a page of one project's recordings, opening a remote recording
// and every further page of it), one request in and one reply out over one-slot channels. The
// worker keeps nothing between requests: a remote view's cursor travels in the request and
// comes back in the reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "app/collaboration/access_token_holder.hpp"
#include "app/collaboration/remote_view_cursor.hpp"
#include "app/collaboration/server_info.hpp"
#include "app/collaboration/service_address.hpp"
#include "app/collaboration/service_error.hpp"
#include "app/collaboration/service_transport.hpp"
#include "app/wire/listing.hpp"
#include "app/wire/principal.hpp"
#include "app/wire/project.hpp"
#include "app/wire/recording.hpp"
#include "support/cancel_flag.hpp"
#include "support/channel.hpp"
#include "support/result.hpp"

namespace morvel {

inline constexpr const char* kCollaborationReadThreadName = "morvel-collaboration-read";
inline constexpr std::size_t kCollaborationReadStackBytes = std::size_t{2} << 20;
inline constexpr std::size_t kMaxRecordingsPerPage = 16;
inline constexpr std::size_t kMaxPrincipalIssuerChars = 2048;
inline constexpr std::size_t kMaxPrincipalSubjectChars = 1024;

inline constexpr ServiceError kInvalidPrincipal =
    ServiceError::invalid("The service returned invalid principal metadata.");
inline constexpr ServiceError kInvalidRecordingPage =
    ServiceError::invalid("The service returned an invalid recording page.");
inline constexpr ServiceError kRecordingOutsidePage =
    ServiceError::invalid("The service returned a recording outside the requested page.");
inline constexpr ServiceError kRemoteSourceChanged =
    ServiceError::invalid("The remote recording source changed.");

// ---- Requests ----------------------------------------------------------------------------

// The account, the server's description (first page only) and one page of projects.
struct ProjectsPageRequest {
    std::optional<std::string> after;  // the id of the last project shown; none: first page
};

// One page of a project's recordings.
struct ProjectRecordingsRequest {
    Project project;                   // as it was listed
    std::optional<std::string> after;  // next_after of the page before; none: first page
};

// The recording, checked against the one chosen, and the first page of its stream.
struct OpenRemoteRecordingRequest {
    Recording recording;
    std::uint64_t generation = 0;  // the remote view generation of the new view
};

// The next page of an open remote view.
struct NextRemotePageRequest {
    RemoteViewCursor cursor;
};

using CollaborationReadRequest = std::variant<ProjectsPageRequest, ProjectRecordingsRequest,
                                              OpenRemoteRecordingRequest, NextRemotePageRequest>;

// The remote view generation that a request serves: the view being opened or paged; none
// for the account, projects and recordings reads.
std::optional<std::uint64_t> remote_view_of(const CollaborationReadRequest& request);

// ---- Replies -----------------------------------------------------------------------------

struct ProjectsLoaded {
    ServerInfoOutcome server_info;  // NotLoaded when the request had an `after`
    Principal principal;
    Result<Projects, ServiceError> page;  // a failed projects request does not fail the reply
    std::optional<std::string> after;     // the request's, echoed
};

struct RecordingsLoaded {
    Project project;  // the request's, echoed
    Recordings page;
    std::optional<std::string> after;  // the request's, echoed
};

struct RemotePageRead {
    RemoteViewCursor cursor;  // with every row of the page that was applied
    std::optional<ServiceError> error;
};

struct ReadFailed {
    ServiceError error;
};

using CollaborationReadReply =
    std::variant<ReadFailed, ProjectsLoaded, RecordingsLoaded, RemotePageRead>;

// ---- The worker --------------------------------------------------------------------------

// What a worker thread is started with; it owns all of it until it ends.
struct CollaborationReadWorkerStart {
    Receiver<CollaborationReadRequest> requests;
    Sender<CollaborationReadReply> replies;
    ServiceAddress address;
    SharedAccessToken token;
    SharedCancelFlag cancel;
};

// The thread body: answers each request in order until the request channel is closed and
// empty, or until a reply finds its receiver gone.
void run_collaboration_read_worker(CollaborationReadWorkerStart start);

// One request's work with a prepared call, and the reply to a request for which no call
// could be prepared. Both run on the worker thread.
CollaborationReadReply serve_collaboration_read(const ServiceCall& call,
                                                CollaborationReadRequest request);
CollaborationReadReply refuse_collaboration_read(CollaborationReadRequest request,
                                                 ServiceError error);

// The checks of a recordings page read for `project` after `after`: its shape, then each
// recording's metadata, project and order.
Result<void, ServiceError> check_recordings_page(const Recordings& page, const Project& project,
                                                 const std::optional<std::string>& after);

}  // namespace morvel
