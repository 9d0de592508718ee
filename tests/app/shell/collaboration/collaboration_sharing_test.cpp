/*
 * Checks what a share needs before it starts: an account that agrees with the identity the service
 * verified, and a capture that is fit to be published. Both tests walk a table, build a fresh
 * AppState from the flags of the row, call one function and compare its answer. The first function
 * answers with either an account binding or a refusal text, the second with a description of the
 * monitor's capture and its health. The state is filled in by hand, so a row controls exactly the
 * conditions it names.
 */
#include "app/shell/collaboration/collaboration_sharing.hpp"

#include <gtest/gtest.h>

#include <string>

#include "app/collaboration/service_transport.hpp"
#include "app/shell/app_state.hpp"

namespace morvel {
namespace {

constexpr char kSharingIssuer[] = "https://issuer.test";
constexpr char kPrincipal[] = "0123456789abcdef0123456789abcdef";

// The row with neither principal nor service address settles the order of those two checks: it
// expects the waiting text, so the principal is looked at first. The other refusing rows break a
// single condition.
TEST(SharingPrecondition, RefusalsComeInOrderAndTheBindingCopiesTheAccount) {
    struct Case {
        const char* name;
        bool settings;
        bool signed_in;
        std::optional<Principal> principal;
        bool address;
        std::string refusal;  // empty: the binding is answered
    };
    // The mismatch rows keep this principal id and change the subject or the issuer, so the
    // comparison must use those two and cannot rest on the id.
    const Principal alice{kPrincipal, kSharingIssuer, "alice"};
    const Case cases[] = {
        {"no identity settings", false, true, alice, true, "Sign in before sharing."},
        {"not signed in", true, false, alice, true, "Sign in before sharing."},
        {"no verified principal", true, true, std::nullopt, false,
         "Wait for project access to be verified."},
        {"other subject, same issuer", true, true, Principal{kPrincipal, kSharingIssuer, "bob"},
         true, "The verified account does not match the collaboration service identity."},
        {"other issuer", true, true, Principal{kPrincipal, "https://other.test", "alice"}, true,
         "The verified account does not match the collaboration service identity."},
        {"no service address", true, true, alice, false, "Configure the collaboration service."},
        {"all present", true, true, alice, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppState app;
        if (c.settings)
            app.identity.settings = IdentitySettings{kSharingIssuer, "client", {}};
        if (c.signed_in) {
            app.identity.status.kind = SignInStatus::Kind::SignedIn;
            app.identity.status.identity.issuer = kSharingIssuer;
            app.identity.status.identity.subject = "alice";
        }
        app.collaboration_reads.principal = c.principal;
        if (c.address)
            app.collaboration_reads.service_address =
                validate_service_origin("https://service.test").value();
        const auto answer = sharing_precondition_error(app);
        // An empty text marks the row that must yield a binding, so a refusal with an empty
        // message could not be expressed in this table.
        if (c.refusal.empty()) {
            ASSERT_TRUE(std::holds_alternative<AccountBinding>(answer));
            EXPECT_EQ(std::get<AccountBinding>(answer),
                      (AccountBinding{"https://service.test/", kSharingIssuer, "alice", kPrincipal}));
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(answer));
            EXPECT_EQ(std::get<std::string>(answer), c.refusal);
        }
    }
}

TEST(CaptureSource, HealthyOnlyForASavedLocalCaptureWhileTheWorkspaceStaysOpen) {
    // The monitor's publication, if any: of this capture's journal, or of the capture the
    // monitor ran before it (finished, its "Upload complete" not dismissed).
    enum class Published { No, ThisCapture, EarlierCapture };
    // A row's health is expected to change with one condition at a time; the last two differ only
    // in whose journal is published.
    struct Case {
        const char* name;
        MonitorSourceKind kind;
        bool failure;
        bool path;
        bool install_pending;
        bool healthy;
        Published published = Published::No;
    };
    const Case cases[] = {
        {"saved local capture", MonitorSourceKind::LocalSerial, false, true, false, true},
        {"shows a shared recording", MonitorSourceKind::SharedRecording, false, true, false, false},
        {"storage failure", MonitorSourceKind::LocalSerial, true, true, false, false},
        {"journal never created", MonitorSourceKind::LocalSerial, false, false, false, false},
        {"install and close pending", MonitorSourceKind::LocalSerial, false, true, true, false},
        {"already being published", MonitorSourceKind::LocalSerial, false, true, false, false,
         Published::ThisCapture},
        {"an earlier capture of the monitor published", MonitorSourceKind::LocalSerial, false,
         true, false, true, Published::EarlierCapture},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppState app;
        apply_monitor_defaults(app.monitor_set, MonitorDefaults{});
        MonitorSession& monitor = app.monitor_set.monitors.front();
        monitor.source_kind = c.kind;
        monitor.journal_status = make_journal_status();
        // The fields are reached through the lock, and they must be filled before the source is
        // described, since identity, failure and path are read from there.
        monitor.journal_status->with_lock([&](JournalStatusFields& fields) {
            // The first byte 0xab and the zeros after it give the recording id "ab00..." expected
            // below, and the 4 comes back as the epoch.
            fields.identity = JournalIdentity{{0xab}, {0x01}, 4};
            if (c.failure)
                fields.failure_text = "disk full";
            if (c.path)
                fields.journal_path = "/tmp/capture.journal";
        });
        app.software_update.install_on_exit = c.install_pending;
        if (c.published != Published::No) {
            PublicationControllerState& publication = app.publication.emplace();
            publication.monitor = monitor.id;
            // Both publications carry this monitor's id. What tells them apart is the sealed flag
            // and the journal.
            publication.sealed = c.published == Published::EarlierCapture;
            // Sharing the same status object marks the publication as being of this capture; a new
            // status object stands for another capture on the same monitor.
            publication.journal = c.published == Published::ThisCapture ? monitor.journal_status
                                                                        : make_journal_status();
        }
        const auto source = describe_monitor_capture_source(app, monitor.id, false);
        ASSERT_TRUE(source.has_value());
        EXPECT_EQ(source->healthy, c.healthy);
        EXPECT_EQ(source->recording_id, "ab000000000000000000000000000000");
        EXPECT_EQ(source->epoch, 4u);
        // With the last argument true there is no source at all, whatever the row says, instead of
        // one marked unhealthy.
        EXPECT_FALSE(describe_monitor_capture_source(app, monitor.id, true).has_value());
    }
}

}  // namespace
}  // namespace morvel
