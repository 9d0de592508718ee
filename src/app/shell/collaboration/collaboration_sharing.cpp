/*
 * Decides whether the account can share and describes a monitor's local capture as something that
 * can be shared. The capture description is the centre: it copies the journal's facts once under
 * the lock, judges them together with the monitor and publication state, and serves both live
 * sharing and the review. The account check and the descriptions only read AppState. Opening a
 * review is the one operation that changes it, and it does so after its last check has passed.
 */
#include "app/shell/collaboration/collaboration_sharing.hpp"

#include <algorithm>

#include "app/shell/app_state.hpp"
#include "app/shell/collaboration/live_sharing_stop.hpp"
#include "support/hex.hpp"
#include "support/utf8.hpp"

namespace morvel {

namespace {

// The first `limit` characters of `text`.
std::string cut_to_chars(std::string_view text, std::size_t limit) {
    // Counts decoded characters and not bytes, so that the cut falls between characters. With a
    // limit of 2, a text of a one-byte, a two-byte and a one-byte character leaves `end` at 3, and
    // the first two characters are returned whole.
    std::size_t end = 0;
    for (std::size_t count = 0; count < limit && end < text.size(); ++count)
        decode_utf8_at(text, end);
    return std::string(text.substr(0, end));
}

// What a capture source reads of its journal: the few fields, copied under the journal's lock
// without allocating, so that the capture's writer waits no longer than for a copy.
struct CaptureJournalFacts {
    std::optional<JournalIdentity> identity;
    Position committed;
    bool finalized = false;
    bool failed = false;  // a storage failure text is recorded
    bool has_journal_path = false;
};

// All fields are read under one lock and so belong to the same moment; read one by one, the
// committed position and the finished flag could come from either side of a change by the writer.
// The failure text and the path are reduced to whether they exist.
CaptureJournalFacts capture_journal_facts(const JournalStatus& status) {
    return status.with_lock([](const JournalStatusFields& f) {
        return CaptureJournalFacts{f.identity, f.committed_position, f.finalized,
                                   f.failure_text.has_value(), f.journal_path.has_value()};
    });
}

}  // namespace

// The first check that fails gives the text, so the order sets what the user is asked to do first:
// sign in, then wait for verification, and only later configure the service.
std::variant<std::string, AccountBinding> sharing_precondition_error(const AppState& app) {
    const SignInStatus& status = app.identity.status;
    if (!app.identity.settings || status.kind != SignInStatus::Kind::SignedIn)
        return std::string("Sign in before sharing.");
    const auto& principal = app.collaboration_reads.principal;
    if (!principal)
        return std::string("Wait for project access to be verified.");
    // Both parts are compared because a subject identifies an account only within its issuer; the
    // same subject under another issuer is another account.
    if (principal->issuer != status.identity.issuer ||
        principal->subject != status.identity.subject)
        return std::string(
            "The verified account does not match the collaboration service identity.");
    const auto& address = app.collaboration_reads.service_address;
    if (!address)
        return std::string("Configure the collaboration service.");
    return AccountBinding{address->text, status.identity.issuer, status.identity.subject,
                          principal->principal_id};
}

std::optional<MonitorCaptureSource> describe_monitor_capture_source(const AppState& app,
                                                                    std::uint64_t monitor_id,
                                                                    bool live_only) {
    const MonitorSession* monitor = find_monitor(app.monitor_set, monitor_id);
    if (monitor == nullptr || !monitor->journal_status)
        return std::nullopt;
    const CaptureJournalFacts journal = capture_journal_facts(*monitor->journal_status);
    // A caller that asks for live captures only is turned away before any ids are built; the other
    // callers also get stopped and finished captures.
    if (live_only && (!monitor->connected || journal.finalized))
        return std::nullopt;
    if (!journal.identity)
        return std::nullopt;
    // The journal's raw id bytes become lower-case hexadecimal text before parsing, so bytes 0x0a
    // 0xff read "0aff". An id that does not parse makes the whole capture unavailable.
    auto recording = parse_resource_id(encode_hex_lower(journal.identity->recording));
    auto stream = parse_resource_id(encode_hex_lower(journal.identity->stream));
    if (!recording || !stream)
        return std::nullopt;
    // Only this capture's own publication binds it: one of an earlier capture of the monitor
    // (its journal is another) may still show its status, and the live share's own publication
    // leaves the capture ready for that share.
    const bool published = app.publication && app.publication->monitor == monitor->id &&
                           app.publication->journal == monitor->journal_status &&
                           !publication_is_live_shares(app);
    // Leaves out the connection and the finished flag, so a capture that has ended can still be
    // reviewed and published. A disconnected serial monitor with a finished, saved journal is
    // healthy but not ready, provided nothing publishes it and no update waits for exit.
    const bool healthy = monitor->source_kind == MonitorSourceKind::LocalSerial && !published &&
                         !journal.failed && journal.has_journal_path &&
                         !app.software_update.install_on_exit;
    const bool ready = healthy && monitor->connected && !journal.finalized;
    // The values follow the declaration order of MonitorCaptureSource. The epoch and the monitor
    // id are neighbours of the same type, so swapping them would still compile. A monitor without
    // a connection id gets the counter 0.
    return MonitorCaptureSource{std::move(recording.value()),
                                std::move(stream.value()),
                                journal.identity->epoch,
                                monitor->id,
                                monitor->title,
                                journal.committed,
                                healthy,
                                monitor->connection_id.value_or(0),
                                ready};
}

// Leaves out the committed position and the title: both can change while one capture runs, and
// they must not make it look like another.
LiveCaptureSource live_capture_source(const MonitorCaptureSource& source) {
    return LiveCaptureSource{source.recording_id, source.stream_id, source.monitor_id,
                             source.capture_counter, source.ready};
}

std::optional<LiveCaptureSource> describe_live_capture_source(const AppState& app,
                                                              std::uint64_t monitor_id) {
    // Asks for stopped captures too, so a caller that needs a running one has to check `ready`
    // itself.
    const auto source = describe_monitor_capture_source(app, monitor_id, false);
    if (!source)
        return std::nullopt;
    return live_capture_source(*source);
}

Result<void, ServiceError> review_capture_for_sharing(AppState& app, const Project& project) {
    const auto& projects = app.collaboration_reads.loaded_projects;
    // The permission is taken from the loaded list and not from the `project` passed in, whose own
    // can_publish may be out of date.
    const bool publishable = std::any_of(projects.begin(), projects.end(), [&](const Project& p) {
        return p.id == project.id && p.name == project.name && p.can_publish;
    });
    if (!publishable)
        return err(ServiceError::of(ServiceError::Kind::AccessDenied));
    // A share start that waits for its journal is an operation already under way.
    if (!app.publish_request.session || app.publication || app.pending_share_start)
        return err(kSharingOperationBusy);
    auto source = describe_monitor_capture_source(app, app.monitor_set.active_monitor_id, false);
    if (!source || !source->healthy)
        return err(kNoHealthyCapture);
    // The title and the journal are fetched before `source` is moved into the review, since both
    // are reached through it. The monitor was found by the description just above and nothing in
    // between removes it, so the lookup is not null here.
    std::string title = cut_to_chars(source->title, kProposedTitleChars);
    SharedJournalStatus journal = find_monitor(app.monitor_set, source->monitor_id)->journal_status;
    app.capture_review =
        CaptureReview{std::move(title), std::move(*source), project.id, std::move(journal)};
    return {};
}

}  // namespace morvel
