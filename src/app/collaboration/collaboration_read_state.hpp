// CollaborationReadState: the application's state of the collaboration reads: the service and
// account they use, the one read that runs, what the operator selected and opened, and the
// loaded lists. Only the GUI thread reads and changes it; a read's worker shares only its
// cancel flag and its two channels with it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/collaboration/access_token_holder.hpp"
#include "app/collaboration/collaboration_read_worker.hpp"
#include "app/collaboration/remote_view_cursor.hpp"
#include "app/collaboration/service_address.hpp"
#include "app/collaboration/service_error.hpp"
#include "app/wire/listing.hpp"
#include "app/wire/principal.hpp"
#include "app/wire/project.hpp"
#include "app/wire/recording.hpp"
#include "support/cancel_flag.hpp"
#include "support/channel.hpp"
#include "support/result.hpp"
#include "support/worker.hpp"

namespace morvel {

inline constexpr ServiceError kNoServiceAddress =
    ServiceError::message("Configure a collaboration service address.");
inline constexpr ServiceError kRemoteViewNotOpen =
    ServiceError::invalid("The addressed remote view is no longer open.");
inline constexpr ServiceError kReadGenerationsExhausted = ServiceError::invalid(
    "Collaboration request generations exhausted. Restart before reconnecting.");

// The remote recording view that is open: its generation (the view's id), the recording it
// shows, and the shareable copy of its cursor as of its last page.
struct OpenRemoteView {
    std::uint64_t view_id = 0;
    Recording recording;
    RemoteViewSnapshot snapshot;
};

// The signed-in account's identity that account replies must name.
struct AccountIdentityPair {
    std::string issuer;
    std::string subject;
};

// The worker of the read that runs.
struct RunningCollaborationRead {
    Receiver<CollaborationReadReply> reply;
    SharedCancelFlag cancel;
    WorkerHandle<void> thread;
    std::uint64_t generation = 0;              // the request generation when it was submitted
    std::optional<std::uint64_t> remote_view;  // the view it opens or pages, if any
};

// Starts a read's thread; the error is the system's text.
using CollaborationReadSpawn = std::function<Result<WorkerHandle<void>, std::string>(
    std::string name, std::function<void()> body, const WorkerOptions& options)>;

Result<WorkerHandle<void>, std::string> spawn_collaboration_read_thread(
    std::string name, std::function<void()> body, const WorkerOptions& options);

struct CollaborationReadState {
    std::optional<ServiceAddress> service_address;
    SharedAccessToken sign_in_credential;  // none while signed out; holds the requests' client
    // Advanced by every cancel and reset; never wraps.
    std::uint64_t request_generation = 0;
    // The generation given to the last remote view opened.
    std::uint64_t remote_view_generation = 0;

    std::optional<RunningCollaborationRead> pending_read;
    // Set when the projects must be read again once no read runs.
    bool projects_reload = false;

    std::optional<Principal> principal;
    std::optional<AccountIdentityPair> identity;
    std::optional<ServerInfo> server_info;

    std::vector<Project> loaded_projects;  // in page order
    bool projects_has_more = false;
    std::optional<std::string> projects_cursor;       // the next page's cursor
    std::optional<std::string> projects_page_cursor;  // the loaded page's own (none: the first)

    std::optional<Project> selected_project;
    std::vector<Recording> loaded_recordings;  // of the selected project
    bool recordings_has_more = false;
    std::optional<std::string> recordings_next_cursor;  // the next page's cursor
    std::optional<std::string> recordings_page_cursor;  // the last page's own cursor

    std::optional<OpenRemoteView> open_remote_view;
    // The generation of the remote view being opened (its opening read runs).
    std::optional<std::uint64_t> addressed_remote_view;
    // The open view's cursor while no page read of it runs.
    std::optional<RemoteViewCursor> parked_cursor;
    // Why the open view's last page read failed; cleared when its next page read starts and
    // when the view is forgotten. The remote window reads no further page on its own while set.
    std::optional<ServiceError> remote_page_error;

    std::optional<ServiceError> last_error;

    CollaborationReadSpawn spawn = spawn_collaboration_read_thread;
};

// Starts one read of `request` on its own worker. StillFinishing while a read runs or a
// projects reload is due, the address message without a service address, SignInRequired
// without a token, WorkerStopped when the worker cannot start (a page request's cursor then
// goes back to its slot). A refused request is dropped.
// The service accepted a sign-in: the reads hold its token.
inline bool collaboration_session_present(const CollaborationReadState& state) {
    return state.sign_in_credential != nullptr;
}

// A session whose account the service has verified (its principal is read).
inline bool account_access_verified(const CollaborationReadState& state) {
    return collaboration_session_present(state) && state.principal.has_value();
}

// A read's worker runs, or a projects read is due for the next frame.
bool collaboration_read_pending(const CollaborationReadState& state);

Result<void, ServiceError> submit_collaboration_read(CollaborationReadState& state,
                                                     CollaborationReadRequest request);

// Reads the next page of the open view `generation` with its parked cursor.
Result<void, ServiceError> submit_remote_view_read(CollaborationReadState& state,
                                                   std::uint64_t generation);

// Reads the first recordings page of `project` and selects it; the loaded list is kept until
// the reply when the project stays the same, else emptied at once.
Result<void, ServiceError> request_project_recordings_page(CollaborationReadState& state,
                                                           const Project& project);

// Cancels the running read and forgets every read's data; advances the request generation.
// At the largest generation the token is dropped instead and the exhaustion error answered.
Result<void, ServiceError> cancel_collaboration_reads(CollaborationReadState& state);

// Drops the token, then cancels; an error of the cancel is also kept as the last error.
Result<void, ServiceError> reset_collaboration_reads(CollaborationReadState& state);

// Ends the remote view `generation` (open or being opened): cancels a read of that view,
// leaves any other read running, and forgets the view and its cursor.
void close_remote_view_reads(CollaborationReadState& state, std::uint64_t generation);

// Records the error of a failed read as the last error and applies its consequences.
void apply_collaboration_read_error(CollaborationReadState& state, const ServiceError& error);

// True when the service address names this computer: "localhost" exactly, an IPv4 address in
// 127.0.0.0/8 or the IPv6 address ::1.
bool is_loopback_service_host(const CollaborationReadState& state);

}  // namespace morvel
