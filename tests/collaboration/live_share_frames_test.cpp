// A live share of a capturing monitor, frame by frame through the collaboration pump against
// the test service: the share start waits for the journal's new boundary, the publication
// registers the live recording, the invitations go out once it is ready and the blocks written
// after the boundary reach the service; closing the monitor stops the share and its
// publication is dropped once idle.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "app/collaboration/live/live_sharing_pump.hpp"
#include "app/shell/app_state.hpp"
#include "app/shell/collaboration/collaboration_publication.hpp"
#include "app/shell/collaboration/collaboration_pump.hpp"
#include "app/wire/principal.hpp"
#include "collaboration/service_fixture.hpp"
#include "collaboration/signed_in_app.hpp"
#include "domain/journal/journal_writer.hpp"
#include "platform/folders.hpp"
#include "platform/temp_folder.hpp"
#include "support/hex.hpp"

namespace morvel {
namespace {

using testing::CollaborationService;
using testing::ServiceOptions;

constexpr std::uint64_t kMonitor = 1;

// Pump frames until `done`, for at most ten seconds.
bool frames_until(AppState& app, const std::function<bool()>& done) {
    return testing::pump_frames_until(app, done, std::chrono::seconds(10));
}

TEST(LiveShareFrames, ACaptureSharedLiveReachesTheServiceAndEndsWithItsMonitor) {
    ServiceOptions options;
    options.static_principals = {{"https://static-issuer.morvel.test", "sharer"},
                                 {"https://static-issuer.morvel.test", "bob"}};
    CollaborationService service(options);
    const Principal me = testing::principal_of(service, 0);
    const Principal bob = testing::principal_of(service, 1);
    const std::string organization = service.add_organization();
    const std::string project = service.add_project(
        {{"organization_id", organization},
         {"publishers", {{{"issuer", me.issuer}, {"subject", me.subject}}}}});

    // Signed in as the sharer; the operator's monitor captures into a journal under the local
    // data folder.
    testing::SignedInApp signed_in(service, {{project, organization, "Bench", true}});
    AppState& app = signed_in.app;
    const auto& data = signed_in.local_data;
    auto status = make_journal_status();
    auto writer = create_raw_journal(platform::captures_folder_of(data), kJournalMaxQuota, status);
    ASSERT_TRUE(writer);
    std::uint64_t written = 0;
    const auto write_block = [&] {
        const std::vector<std::uint8_t> line(40, static_cast<std::uint8_t>('a' + written));
        ASSERT_TRUE(append_raw_block(writer.value(), line, 1'700'000'000'000'000 + written));
        ++written;
    };
    write_block();
    write_block();
    MonitorSession& monitor = app.monitor_set.monitors.emplace_back();
    monitor.id = kMonitor;
    monitor.connected = true;
    monitor.journal_status = status;

    auto& reads = app.collaboration_reads;

    // The "Share live" dialog: the share, a new live boundary in the journal, the waiting start.
    const JournalIdentity identity = *snapshot_journal_status(*status).identity;
    const std::string recording = encode_hex_lower(identity.recording);
    const std::string stream = encode_hex_lower(identity.stream);
    app.live_sharing.members_project_id = project;
    app.live_sharing.members = {StreamMember{bob.principal_id, "Bob"}};
    ASSERT_TRUE(start_live_share(reads, live_sharing_account(reads), app.live_sharing,
                                 {recording, stream, kMonitor, identity.epoch},
                                 {project, organization, "Bench", 0}, {bob.principal_id})
                    .ok());
    const std::uint64_t marker = next_sharing_request_id(*status).value();
    app.pending_share_start =
        PendingShareStart{ShareRequest{recording, stream, kMonitor, identity.epoch, project,
                                       organization, "Rig", true, true},
                          status, marker, true};
    // The capture thread pins the shared range's start where the journal was committed.
    status->with_lock([](JournalStatusFields& f) {
        f.sharing_request->final_position = f.committed_position;
    });
    ASSERT_TRUE(frames_until(app, [&] { return app.publication.has_value(); }))
        << app.collaboration_view.account_message.value_or("");
    EXPECT_FALSE(app.pending_share_start);
    const std::string live_recording = app.live_sharing.share->recording_id;
    EXPECT_EQ(app.live_publication_recording, live_recording);
    EXPECT_EQ(app.publication->first, (Position{2, 80}));

    // Registered, the share's invitations go out; the device's next lines are published.
    write_block();
    write_block();
    write_block();
    ASSERT_TRUE(frames_until(app, [&] {
        return !app.live_sharing.share->sent_invitations.empty() &&
               app.publication->acknowledged.blocks == written;
    })) << app.live_sharing.error_text.value_or("")
        << app.publication->status_text.value_or("");
    EXPECT_EQ(app.live_sharing.status_text, kLiveMonitorSharedText);
    EXPECT_EQ(app.publication->target.recording, live_recording);

    // Closing the monitor stops the share, revokes it and drops its publication once idle.
    app.monitor_set.monitors.clear();
    ASSERT_TRUE(frames_until(app, [&] {
        return !app.live_sharing.share && !app.publication && !app.live_publication_recording;
    })) << app.live_sharing.error_text.value_or("");
    EXPECT_EQ(app.live_sharing.status_text, kLiveSharingStoppedText);

    // The application closes: every worker ends.
    app.monitor_set.window_closing = true;
    EXPECT_TRUE(frames_until(app, [&] { return !has_pending_background_work(app); }));
}

}  // namespace
}  // namespace morvel
