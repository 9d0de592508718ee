/*
 * Starts, cancels and closes the reads of the collaboration service and keeps
 * CollaborationReadState consistent around them. A submit starts a worker thread, hands it one
 * request over a one-slot channel and records the reply channel, cancel flag and generation in
 * pending_read. While pending_read or projects_reload is set, no further read starts, and a cancel
 * leaves pending_read in place. A remote view's cursor moves out of parked_cursor into its page
 * request, so a second page read cannot start from the same cursor. The selection, the lists and
 * the view are dropped together with the cursors that belong to them.
 */
#include "app/collaboration/collaboration_read_state.hpp"

#include <limits>
#include <string_view>
#include <utility>

#include "support/url.hpp"

namespace morvel {
namespace {

using Kind = ServiceError::Kind;

// Four dotted decimal parts of 0 to 255 without leading zeros; the first part, or none.
std::optional<unsigned> ipv4_first_octet(std::string_view host) {
    std::optional<unsigned> first;
    for (int part = 0; part < 4; ++part) {
        const std::size_t dot = host.find('.');
        const bool last = part == 3;
        // The first three parts need a dot after them and the fourth must have none: "1.2.3" fails
        // at its third part, "1.2.3.4.5" at its fourth.
        if (last != (dot == std::string_view::npos))
            return std::nullopt;
        const std::string_view digits = host.substr(0, dot);
        // At most three digits also keeps the value at 999 or below, so the sum cannot overflow
        // before the range check. A lone "0" passes, "010" does not.
        if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits[0] == '0'))
            return std::nullopt;
        unsigned value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value > 255)
            return std::nullopt;
        if (!first)
            first = value;
        host = last ? std::string_view() : host.substr(dot + 1);
    }
    return first;
}

// The URL reader writes every IPv6 address in its one compressed form.
bool is_ipv6_loopback(std::string_view host) {
    if (host.find_first_of("[]/?#@") != std::string_view::npos)
        return false;
    auto url = parse_url("http://[" + std::string(host) + "]/");
    // Comparing one text is enough because longer spellings such as "0:0:0:0:0:0:0:1" come back as
    // "[::1]".
    return url && url->host == "[::1]";
}

bool is_loopback_host_text(std::string_view host) {
    while (!host.empty() && host.front() == '[')
        host.remove_prefix(1);
    while (!host.empty() && host.back() == ']')
        host.remove_suffix(1);
    if (host == "localhost")
        return true;
    if (auto first = ipv4_first_octet(host))
        return *first == 127;
    return is_ipv6_loopback(host);
}

// The cursor and the page error belong to the open view and must go with it. A view still being
// opened is marked in addressed_remote_view, which callers clear themselves.
void forget_remote_view(CollaborationReadState& state) {
    state.open_remote_view.reset();
    state.parked_cursor.reset();
    state.remote_page_error.reset();
}

// The list and both cursors are valid for the selected project only, so they are dropped together
// with the selection.
void forget_recordings(CollaborationReadState& state) {
    state.selected_project.reset();
    state.loaded_recordings.clear();
    state.recordings_has_more = false;
    state.recordings_next_cursor.reset();
    state.recordings_page_cursor.reset();
}

// Puts a page request's cursor back into its slot when its read could not start.
void park_unsent(CollaborationReadState& state, CollaborationReadRequest& request) {
    // Only this request type carries a cursor out of the state; losing it would leave the open
    // view unable to read another page.
    if (auto* next = std::get_if<NextRemotePageRequest>(&request))
        state.parked_cursor = std::move(next->cursor);
}

}  // namespace

Result<WorkerHandle<void>, std::string> spawn_collaboration_read_thread(
    std::string name, std::function<void()> body, const WorkerOptions& options) {
    return spawn_worker(std::move(name), std::move(body), options);
}

// A due reload counts as pending, so projects_reload must be cleared before the projects read
// itself is submitted, or the submit refuses it.
bool collaboration_read_pending(const CollaborationReadState& state) {
    return state.pending_read || state.projects_reload;
}

// The refusals up to the credential check return without parking a page request's cursor, so a
// caller that takes the cursor out of the state must make the same checks first.
Result<void, ServiceError> submit_collaboration_read(CollaborationReadState& state,
                                                     CollaborationReadRequest request) {
    if (collaboration_read_pending(state))
        return err(ServiceError::of(Kind::StillFinishing));
    if (!state.service_address)
        return err(kNoServiceAddress);
    if (!state.sign_in_credential)
        return err(ServiceError::of(Kind::SignInRequired));

    // Taken now because the request is handed over below, and close_remote_view_reads later needs
    // to know which view the read serves.
    const std::optional<std::uint64_t> remote_view = remote_view_of(request);
    auto cancel = make_cancel_flag();
    auto [request_sender, request_receiver] = make_channel<CollaborationReadRequest>(1);
    auto [reply_sender, reply_receiver] = make_channel<CollaborationReadReply>(1);
    // The body is copied into the thread's function; the start values are moved out once.
    auto start = std::make_shared<CollaborationReadWorkerStart>(
        CollaborationReadWorkerStart{std::move(request_receiver), std::move(reply_sender),
                                     *state.service_address, state.sign_in_credential, cancel});
    auto thread = state.spawn(
        kCollaborationReadThreadName, [start] { run_collaboration_read_worker(std::move(*start)); },
        WorkerOptions{kCollaborationReadStackBytes});
    // The thread is tested first, so nothing is sent when it did not start. In both failures the
    // request is still held here and its cursor can be parked again.
    if (!thread || request_sender.try_send(request) != SendStatus::Sent) {
        park_unsent(state, request);
        return err(ServiceError::of(Kind::WorkerStopped));
    }
    request_sender.reset();  // the worker answers this one request and ends

    // Stores the generation as of the submit: a read started at 4 still carries 4 after a cancel
    // has moved the state to 5, which marks it as outdated.
    state.pending_read =
        RunningCollaborationRead{std::move(reply_receiver), std::move(cancel),
                                 std::move(thread).value(), state.request_generation, remote_view};
    state.last_error.reset();
    return {};
}

// Checks everything that submit_collaboration_read would refuse before it takes the cursor,
// because those refusals do not give it back. Only a failed start or send can then fail the
// submit, and that path parks the cursor again.
Result<void, ServiceError> submit_remote_view_read(CollaborationReadState& state,
                                                   std::uint64_t generation) {
    if (collaboration_read_pending(state))
        return err(ServiceError::of(Kind::StillFinishing));
    if (!state.service_address || !state.sign_in_credential)
        return err(ServiceError::of(Kind::SignInRequired));
    if (!state.open_remote_view || state.open_remote_view->view_id != generation)
        return err(kRemoteViewNotOpen);
    // The view is open but its cursor is away, as it is while a page read holds it.
    if (!state.parked_cursor)
        return err(ServiceError::of(Kind::StillFinishing));
    RemoteViewCursor cursor = std::move(*state.parked_cursor);
    // A moved-from optional still counts as set, so it is emptied here to keep "parked_cursor is
    // set" meaning that a usable cursor is there.
    state.parked_cursor.reset();
    auto submitted = submit_collaboration_read(state, NextRemotePageRequest{std::move(cursor)});
    if (submitted)
        state.remote_page_error.reset();
    return submitted;
}

// Submits first, so a refused read leaves the selection and the loaded list as they were.
Result<void, ServiceError> request_project_recordings_page(CollaborationReadState& state,
                                                           const Project& project) {
    if (auto submitted = submit_collaboration_read(state, ProjectRecordingsRequest{project, {}});
        !submitted) {
        return submitted;
    }
    // A project with the same id but a new name counts as another one, and its list is emptied.
    const bool same = state.selected_project && state.selected_project->id == project.id &&
                      state.selected_project->name == project.name;
    if (!same)
        forget_recordings(state);
    state.selected_project = project;
    return {};
}

// Only asks the worker to stop; pending_read stays set, so new reads are still refused with
// StillFinishing after this returns.
Result<void, ServiceError> cancel_collaboration_reads(CollaborationReadState& state) {
    if (state.pending_read)
        request_cancel(*state.pending_read->cancel);
    state.principal.reset();
    state.server_info.reset();
    state.identity.reset();
    state.loaded_projects.clear();
    state.projects_has_more = false;
    state.projects_reload = false;
    state.projects_cursor.reset();
    state.projects_page_cursor.reset();
    forget_recordings(state);
    forget_remote_view(state);
    state.addressed_remote_view.reset();
    state.last_error.reset();
    // Wrapping to 0 could make an old read's generation match a new one. Without the token no
    // further read can be submitted, so the last generation is not used again for one.
    if (state.request_generation == std::numeric_limits<std::uint64_t>::max()) {
        state.sign_in_credential.reset();
        return err(kReadGenerationsExhausted);
    }
    ++state.request_generation;
    return {};
}

Result<void, ServiceError> reset_collaboration_reads(CollaborationReadState& state) {
    state.sign_in_credential.reset();
    auto cancelled = cancel_collaboration_reads(state);
    // Stored after the cancel because the cancel clears last_error.
    if (!cancelled)
        state.last_error = cancelled.error();
    return cancelled;
}

// Does nothing for a generation that is neither open nor being opened, so a late close of an
// earlier view does not disturb the current one.
void close_remote_view_reads(CollaborationReadState& state, std::uint64_t generation) {
    const bool open = state.open_remote_view && state.open_remote_view->view_id == generation;
    const bool opening = state.addressed_remote_view == generation;
    if (!open && !opening)
        return;
    // Only a read of this view is cancelled: a projects or recordings read that runs beside
    // a parked view goes on and is applied.
    if (state.pending_read && state.pending_read->remote_view == generation)
        request_cancel(*state.pending_read->cancel);
    forget_remote_view(state);
    state.addressed_remote_view.reset();
}

// Signing out clears everything, a denied or unreachable service drops the view and recordings but
// keeps the projects and account, and other kinds keep all loaded data.
void apply_collaboration_read_error(CollaborationReadState& state, const ServiceError& error) {
    state.addressed_remote_view.reset();
    switch (error.kind) {
        case Kind::SignInRequired:
            (void)reset_collaboration_reads(state);
            break;
        case Kind::AccessDenied:
        case Kind::Unavailable:
        case Kind::WorkerStopped:
            forget_remote_view(state);
            forget_recordings(state);
            break;
        default:
            break;
    }
    // Set last because the reset above clears last_error and may put its own error there; the
    // error that caused it all is the one kept.
    state.last_error = error;
}

// Without an address, or with an empty host, the answer is false.
bool is_loopback_service_host(const CollaborationReadState& state) {
    if (!state.service_address || state.service_address->url.host.empty())
        return false;
    return is_loopback_host_text(state.service_address->url.host);
}

}  // namespace morvel
