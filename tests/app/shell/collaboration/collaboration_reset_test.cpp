/*
 * Checks what a change of service address, a full reset and the closing of a remote view do to the
 * shared app state. Three clients, for reads, publishing and downloads, each hold an address, a
 * token and a request generation; a new address visits them in that order, dropping the token and
 * advancing the generation so that older work no longer counts. Reset and close write each step to
 * a trace, which the tests compare as a whole because the order matters. The last tests cover the
 * identity settings and linking address that depend on the service address.
 */
#include "app/shell/collaboration/collaboration_reset.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "app/collaboration/service_transport.hpp"
#include "app/shell/app_state.hpp"

namespace morvel {
namespace {

// Written with its trailing slash, the form validation produces, so the stored text can be
// compared with it directly.
constexpr char kOldAddress[] = "https://old.example.test/";

// Gives each client the old address and a token of its own. The generations 7, 3 and 11 differ, so
// a client that advanced the wrong counter, or advanced twice, would show up in the numbers.
class CollaborationReset : public ::testing::Test {
  protected:
    CollaborationReset() {
        app.collaboration_reads.service_address = validate_service_origin(kOldAddress).value();
        app.collaboration_reads.sign_in_credential = make_shared_access_token("read-token").value();
        app.collaboration_reads.request_generation = 7;
        app.publish_request.service_address = validate_service_origin(kOldAddress).value();
        app.publish_request.session =
            PublishSession{make_shared_access_token("publish-token").value(), nullptr};
        app.publish_request.generation = 3;
        app.download_request.service_address = validate_service_origin(kOldAddress).value();
        app.download_request.credentials = make_shared_access_token("download-token").value();
        app.download_request.generation = 11;
    }

    AppState app;
};

// Validation has to come before the first client is touched. A refusal found halfway would leave
// some clients on a new address and others on the old one.
TEST_F(CollaborationReset, RefusedAddressLeavesEveryClientAsItWas) {
    // Kept to show that the reads still hold the same token afterwards, not merely some token.
    const auto read_token = app.collaboration_reads.sign_in_credential;
    auto answer = set_collaboration_service_address(app, "http://example.test/");
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().kind, ServiceError::Kind::Message);
    EXPECT_EQ(app.collaboration_reads.service_address->text, kOldAddress);
    EXPECT_EQ(app.collaboration_reads.sign_in_credential, read_token);
    EXPECT_EQ(app.collaboration_reads.request_generation, 7u);
    EXPECT_EQ(app.publish_request.service_address->text, kOldAddress);
    EXPECT_TRUE(app.publish_request.session.has_value());
    EXPECT_EQ(app.publish_request.generation, 3u);
    EXPECT_EQ(app.download_request.service_address->text, kOldAddress);
    EXPECT_NE(app.download_request.credentials, nullptr);
    EXPECT_EQ(app.download_request.generation, 11u);
}

// The address is trimmed and given its trailing slash before it is stored. Each client loses its
// token, which was meant for the old service, and advances once: 7 to 8, 3 to 4 and 11 to 12.
TEST_F(CollaborationReset, NewAddressReachesTheClientsAndDropsTheirTokens) {
    ASSERT_TRUE(set_collaboration_service_address(app, "  https://new.example.test  ").ok());
    EXPECT_EQ(app.collaboration_reads.service_address->text, "https://new.example.test/");
    EXPECT_EQ(app.collaboration_reads.sign_in_credential, nullptr);
    EXPECT_EQ(app.collaboration_reads.request_generation, 8u);
    EXPECT_EQ(app.publish_request.service_address->text, "https://new.example.test/");
    EXPECT_FALSE(app.publish_request.session.has_value());
    EXPECT_EQ(app.publish_request.generation, 4u);
    EXPECT_EQ(app.download_request.service_address->text, "https://new.example.test/");
    EXPECT_EQ(app.download_request.credentials, nullptr);
    EXPECT_EQ(app.download_request.generation, 12u);
}

// The clients before the exhausted one keep the new address; it and those after keep the old.
TEST_F(CollaborationReset, ExhaustedGenerationStopsTheAddressAtThatClient) {
    // At this value a generation can't advance: adding one would wrap to 0, and numbers already
    // used would come round again. The client reports an error instead.
    constexpr auto kLast = std::numeric_limits<std::uint64_t>::max();
    constexpr char kNew[] = "https://new.example.test/";
    {
        SCOPED_TRACE("publish client exhausted");
        app.publish_request.generation = kLast;
        auto answer = set_collaboration_service_address(app, kNew);
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error(), kPublishGenerationsExhausted);
        EXPECT_EQ(app.collaboration_reads.service_address->text, kNew);
        EXPECT_EQ(app.publish_request.service_address->text, kOldAddress);
        // The publish client drops its session before it finds that it can't advance. It ends with
        // the old address and no token, while the download client, not reached, keeps both.
        EXPECT_FALSE(app.publish_request.session.has_value());
        EXPECT_EQ(app.download_request.service_address->text, kOldAddress);
        EXPECT_NE(app.download_request.credentials, nullptr);
    }
    {
        SCOPED_TRACE("download client exhausted");
        // Publishing gets a usable generation again so that the change passes it and stops at the
        // download client. The rest of the state carries over from the first block.
        app.publish_request.generation = 3;
        app.download_request.generation = kLast;
        auto answer = set_collaboration_service_address(app, kNew);
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error(), kDownloadGenerationsExhausted);
        EXPECT_EQ(app.publish_request.service_address->text, kNew);
        EXPECT_EQ(app.download_request.service_address->text, kOldAddress);
        EXPECT_EQ(app.download_request.credentials, nullptr);
    }
}

// Fills nearly each part of the state that a reset touches, then checks the order of steps and
// what is left. Work with a running part, such as the publication and the upload, is told to stop
// but its record stays; plain state is dropped.
TEST_F(CollaborationReset, ResetRunsItsStepsInOrderAndRenamesTheViewMonitorFirst) {
    apply_monitor_defaults(app.monitor_set, MonitorDefaults{});
    const auto view_monitor = add_monitor_session(app.monitor_set).value();
    app.remote_view_tab = RemoteViewTab{view_monitor, 5};
    app.identity.settings = IdentitySettings{"https://issuer.test", "client", {}};
    app.collaboration_view.sign_in_error = "old failure";
    app.collaboration_view.view_state_serial = 5;
    // The lambda's own handle ends when it returns, so the review in the app state holds the only
    // strong one. The weak pointer can then expire only if the reset really lets go of the review.
    const std::weak_ptr<JournalStatus> reviewed_journal = [&] {
        auto journal = make_journal_status();
        app.capture_review = CaptureReview{"Bench", {}, "project", journal};
        return journal;
    }();
    // The same check for the frozen selection, whose only owner is the pending export.
    const std::weak_ptr<const LoadedFilterResult> frozen = [&] {
        auto selection = std::make_shared<const LoadedFilterResult>();
        app.pending_export = PendingExportDestination{selection, view_monitor, 1};
        return selection;
    }();
    app.investigation_notice = "Exported 1 of 1 matching records from 1 loaded records to /x.";
    app.publication.emplace().reader.stop = make_cancel_flag();
    app.pending_share_start = PendingShareStart{{}, make_journal_status(), 1, false};
    // Marks the publish request as the upload's own, so stopping the upload also cancels that
    // request and advances the publish generation once more.
    app.upload.emplace().owns_publish_request = true;
    app.download_notice = "Download verified";

    CollaborationResetTrace trace;
    reset_collaboration_state(app, &trace);

    // Renaming comes before closing because the close clears remote_view_tab, which says which
    // monitor belongs to the view. The other way round there would be no monitor left to name.
    const CollaborationResetTrace expected = {
        "stop live sharing",          "clear sign-in error",
        "cancel pending sign-in",     "reset reads",
        "drop pending share start",   "cancel publication",
        "advance publish generation", "advance download generation",
        "forget download notice",     "drop download review",
        "drop capture review",        "reset presence",
        "reset investigation",        "reset view state",
        "drop pending export",        "clear investigation notice",
        "reset administration",       "stop upload operation",
        "rename remote view monitor", "close remote view"};
    EXPECT_EQ(trace, expected);
    // The publication is still present after the reset, only marked as cancelled.
    EXPECT_TRUE(app.publication->cancelled);
    EXPECT_FALSE(app.capture_review.has_value());
    EXPECT_TRUE(reviewed_journal.expired());  // the review's handle went with it
    EXPECT_TRUE(frozen.expired());
    EXPECT_FALSE(app.investigation_notice.has_value());
    EXPECT_FALSE(app.download_notice.has_value());
    // The monitor can still be found after the close, now under the signed-out title.
    EXPECT_EQ(find_monitor(app.monitor_set, view_monitor)->title, kSignedOutViewTitle);
    EXPECT_FALSE(app.remote_view_tab.has_value());
    EXPECT_FALSE(app.collaboration_view.view_state_serial.has_value());
    EXPECT_EQ(app.collaboration_reads.sign_in_credential, nullptr);
    EXPECT_FALSE(app.publish_request.session.has_value());
    EXPECT_FALSE(app.pending_share_start.has_value());
    // The upload isn't erased but waits in Stopping, so its record outlives the reset.
    EXPECT_EQ(app.upload->phase, UploadPhase::Stopping);
    // The publication's cancel, the reset, then the upload part's own request's cancel.
    EXPECT_EQ(app.publish_request.generation, 6u);
    EXPECT_EQ(app.download_request.credentials, nullptr);
    // Downloads have no cancel of their own in this setup, so their generation advances only once,
    // from 11 to 12.
    EXPECT_EQ(app.download_request.generation, 12u);
}

// What the close forgets, in order, and whether it reaches the view's reads and monitor.
TEST_F(CollaborationReset, CloseRemoteViewForgetsTheViewThenClosesItsReadsAndMonitor) {
    // These six steps run whether or not a view is open; the cases differ only in what follows
    // them.
    const CollaborationResetTrace forget = {
        "drop live stream record", "reset presence",      "reset investigation",
        "reset view state",        "drop pending export", "clear investigation notice"};
    struct Case {
        const char* name;
        bool view_open;
        bool window_closing;
        std::vector<std::string_view> then;  // the steps after the forgetting
    };
    // A closing window still ends the view's reads but leaves the monitor alone. With no view open
    // neither step runs, so the traces have eight, six and seven entries.
    const Case cases[] = {
        {"a view open", true, false, {"close view reads", "close view monitor"}},
        {"no view open", false, false, {}},
        {"the window closing", true, true, {"close view reads"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh state instead of the fixture's, so a close in one case can't hide
        // what the next one should do.
        AppState world;
        apply_monitor_defaults(world.monitor_set, MonitorDefaults{});
        const auto view_monitor = add_monitor_session(world.monitor_set).value();
        world.monitor_set.window_closing = c.window_closing;
        // Set even when no view is open. In that case it must survive, which shows that the close
        // left the reads untouched.
        world.collaboration_reads.addressed_remote_view = 5;
        if (c.view_open)
            world.remote_view_tab = RemoteViewTab{view_monitor, 5};
        world.live_sharing.open_stream_invitation = LiveInvitation{};
        world.investigation.filter.search_text = "error";
        world.investigation.export_run = ExportRun{};
        world.investigation.export_progress = std::make_shared<std::atomic<std::uint64_t>>(3);
        // Two places own this selection, the view state and the pending export. The weak pointer
        // expires only when both have let go, so forgetting one of them would fail the test.
        const std::weak_ptr<const LoadedFilterResult> frozen = [&] {
            auto selection = std::make_shared<const LoadedFilterResult>();
            world.collaboration_view.frozen_export_selection = selection;
            world.pending_export = PendingExportDestination{selection, view_monitor, 1};
            return selection;
        }();
        world.investigation_notice = "The investigation worker stopped. Retry the action.";

        CollaborationResetTrace trace;
        close_remote_view(world, &trace);

        CollaborationResetTrace expected = forget;
        expected.insert(expected.end(), c.then.begin(), c.then.end());
        EXPECT_EQ(trace, expected);
        EXPECT_FALSE(world.live_sharing.open_stream_invitation.has_value());
        EXPECT_EQ(world.investigation.filter.search_text, "");
        EXPECT_FALSE(world.investigation.export_run.has_value());
        EXPECT_EQ(world.investigation.export_progress, nullptr);
        EXPECT_FALSE(world.pending_export.has_value());
        EXPECT_TRUE(frozen.expired());
        EXPECT_FALSE(world.investigation_notice.has_value());
        EXPECT_FALSE(world.remote_view_tab.has_value());
        EXPECT_EQ(world.collaboration_reads.addressed_remote_view.has_value(), !c.view_open);
        // The close asks for the monitor to be closed rather than removing it at once. No request
        // may appear without an open view or while the window is closing.
        EXPECT_EQ(find_close_request(world.monitor_set, view_monitor) != nullptr,
                  c.view_open && !c.window_closing);
        // Closing a view is not a failure, so it leaves no message for the account.
        EXPECT_FALSE(world.collaboration_view.account_message.has_value());
    }
}

// The identity settings follow only an address that was taken.
TEST_F(CollaborationReset, ConnectionSettingsInstallTheIdentityOnlyWithTheAddress) {
    // A lookup that finds no value for any name, so the outcome depends only on the arguments
    // passed here.
    const auto no_broker = [](const char*) -> std::optional<std::string> { return std::nullopt; };
    const IdentitySettings settings{"https://issuer.test", "client", {}};
    // The address is refused, so the settings passed with it must not be installed either;
    // otherwise sign-in would be set up for a service that isn't in use.
    apply_collaboration_connection_settings(app, "http://example.test/", settings, no_broker);
    EXPECT_FALSE(app.identity.settings.has_value());
    EXPECT_EQ(app.collaboration_reads.service_address->text, kOldAddress);

    // Starts from SignedIn so that the change to Idle is visible: a sign-in made under earlier
    // settings must not carry over to the new ones.
    app.identity.status.kind = SignInStatus::Kind::SignedIn;
    apply_collaboration_connection_settings(app, "https://new.example.test", settings, no_broker);
    EXPECT_EQ(app.collaboration_reads.service_address->text, "https://new.example.test/");
    ASSERT_TRUE(app.identity.settings.has_value());
    EXPECT_EQ(app.identity.settings->client_id, "client");
    EXPECT_EQ(app.identity.status.kind, SignInStatus::Kind::Idle);
}

// The linking address is derived again on each refresh. It needs identity settings that contain
// one and also a service address; if either is missing, the old value is cleared.
TEST_F(CollaborationReset, LinkingAddressIsKeptOnlyWithSettingsAndAServiceAddress) {
    struct Case {
        const char* name;
        bool settings;
        bool linking;
        bool address;
        bool kept;
    };
    // `linking` may be true only where `settings` is too, because the loop writes the linking
    // address into the settings without checking that they exist.
    const Case cases[] = {
        {"all present", true, true, true, true},
        {"no service address", true, true, false, false},
        {"settings without a linking address", true, false, true, false},
        {"no settings", false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old value shows that the refresh acts in both directions: it must be replaced in the
        // first case and removed in the other three.
        app.google_broker_issuer = "stale";
        app.identity.settings.reset();
        if (c.settings)
            app.identity.settings = IdentitySettings{"https://issuer.test", "client", {}};
        if (c.linking)
            app.identity.settings->account_linking_address = "https://issuer.test/link";
        if (c.address)
            app.collaboration_reads.service_address = validate_service_origin(kOldAddress).value();
        else
            app.collaboration_reads.service_address.reset();
        refresh_collaboration_account_text(app);
        EXPECT_EQ(app.google_broker_issuer.has_value(), c.kept);
        if (c.kept) {
            // The kept value is the linking address from the settings, neither the service address
            // nor the earlier text.
            EXPECT_EQ(*app.google_broker_issuer, "https://issuer.test/link");
        }
    }
}

}  // namespace
}  // namespace morvel
