/*
 * Answers two questions that precede a share: which account it is made under, and what a monitor's
 * journal has to offer. Both answers are built from the present AppState without changing it.
 */
#include "app/shell/collaboration_sharing.hpp"

#include "app/shell/app_state.hpp"
#include "support/hex.hpp"

namespace morvel {

// The checks run in order and the first that fails supplies the text, so a user who is signed out
// is asked to sign in before hearing about project access. An AccountBinding comes back only when
// all of them hold.
std::variant<std::string, AccountBinding> sharing_precondition_error(const AppState& app) {
    const SignInStatus& status = app.identity.status;
    if (!app.identity.settings || status.kind != SignInStatus::Kind::SignedIn)
        return std::string("Sign in before sharing.");
    const auto& principal = app.collaboration_reads.principal;
    if (!principal)
        return std::string("Wait for project access to be verified.");
    // The sign-in and the service's reads report the account separately. Issuer and subject must
    // both agree, or the binding would join one account's identity to another's principal id.
    if (principal->issuer != status.identity.issuer ||
        principal->subject != status.identity.subject)
        return std::string("The verified account does not match the collaboration service identity.");
    const auto& address = app.collaboration_reads.service_address;
    if (!address)
        return std::string("Configure the collaboration service.");
    return AccountBinding{address->text, status.identity.issuer, status.identity.subject,
                          principal->principal_id};
}

std::optional<MonitorCaptureSource> describe_monitor_capture_source(const AppState& app,
                                                                    std::uint64_t monitor_id,
                                                                    bool live_only) {
    const MonitorSession* monitor = nullptr;
    for (const MonitorSession& candidate : app.monitor_set.monitors)
        if (candidate.id == monitor_id)
            monitor = &candidate;
    if (monitor == nullptr || !monitor->journal_status)
        return std::nullopt;
    // One snapshot serves all the tests and fields below, so the identity, the failure and the
    // committed position belong together even while the capture goes on.
    const JournalSnapshot snapshot = snapshot_journal_status(*monitor->journal_status);
    if (live_only && (!monitor->connected || snapshot.finalized))
        return std::nullopt;
    if (!snapshot.identity)
        return std::nullopt;
    // Both ids are turned into lowercase hex and parsed; if either is refused, there is no source.
    auto recording = parse_resource_id(encode_hex_lower(snapshot.identity->recording));
    auto stream = parse_resource_id(encode_hex_lower(snapshot.identity->stream));
    if (!recording || !stream)
        return std::nullopt;
    // An unhealthy journal is still returned as a source with this flag false, which leaves the
    // decision to the caller.
    const bool healthy = monitor->source_kind == MonitorSourceKind::LocalSerial &&
                         !snapshot.failure_text && snapshot.journal_path &&
                         !app.software_update.install_on_exit;
    return MonitorCaptureSource{std::move(recording.value()),
                                std::move(stream.value()),
                                snapshot.identity->epoch,
                                monitor->id,
                                monitor->title,
                                snapshot.committed_position,
                                healthy};
}

}  // namespace morvel
