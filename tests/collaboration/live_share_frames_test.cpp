// A live share of a capturing monitor, frame by frame through the collaboration pump against
// the test service: the share start waits for the journal's new boundary, the publication
// registers the live recording, the invitations go out once it is ready and the blocks written
// after the boundary reach the service; closing the monitor stops the share and its
// publication is dropped once idle.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "app/collaboration/live/live_sharing_pump.hpp"
#include "app/collaboration/publishing/publication_controller.hpp"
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

// The sharer signed in with a capturing monitor, and bob to share with.
class LiveShareFrames : public ::testing::Test {
  protected:
    LiveShareFrames()
        : service(options()),
          me(testing::principal_of(service, 0)),
          bob(testing::principal_of(service, 1)),
          organization(service.add_organization()),
          project(service.add_project(
              {{"organization_id", organization},
               {"publishers", {{{"issuer", me.issuer}, {"subject", me.subject}}}}})),
          signed_in(service, {{project, organization, "Bench", true}}) {}

    static ServiceOptions options() {
        ServiceOptions options;
        options.static_principals = {{"https://static-issuer.morvel.test", "sharer"},
                                     {"https://static-issuer.morvel.test", "bob"}};
        return options;
    }

    // The operator's monitor captures into a journal under the local data folder.
    void SetUp() override {
        auto created = create_raw_journal(platform::captures_folder_of(signed_in.local_data),
                                          kJournalMaxQuota, status);
        ASSERT_TRUE(created);
        writer.emplace(std::move(created).value());
        write_block();
        write_block();
        MonitorSession& monitor = app().monitor_set.monitors.emplace_back();
        monitor.id = kMonitor;
        monitor.connected = true;
        monitor.journal_status = status;
    }

    AppState& app() { return signed_in.app; }

    void write_block() {
        const std::vector<std::uint8_t> line(40, static_cast<std::uint8_t>('a' + written));
        ASSERT_TRUE(append_raw_block(*writer, line, 1'700'000'000'000'000 + written));
        ++written;
    }

    // The "Share live" dialog: the share, a new live boundary in the journal where it is
    // committed now, the waiting start.
    void share_live() {
        auto& reads = app().collaboration_reads;
        const JournalIdentity identity = *snapshot_journal_status(*status).identity;
        const std::string recording = encode_hex_lower(identity.recording);
        const std::string stream = encode_hex_lower(identity.stream);
        app().live_sharing.members_project_id = project;
        app().live_sharing.members = {StreamMember{bob.principal_id, "Bob"}};
        ASSERT_TRUE(start_live_share(reads, live_sharing_account(reads), app().live_sharing,
                                     {recording, stream, kMonitor, identity.epoch},
                                     {project, organization, "Bench", 0}, {bob.principal_id})
                        .ok());
        const std::uint64_t marker = next_sharing_request_id(*status).value();
        app().pending_share_start =
            PendingShareStart{ShareRequest{recording, stream, kMonitor, identity.epoch, project,
                                           organization, "Rig", true, true},
                              status, marker, true};
        // The capture thread pins the shared range's start where the journal was committed.
        status->with_lock([](JournalStatusFields& f) {
            f.sharing_request->final_position = f.committed_position;
        });
    }

    CollaborationService service;
    const Principal me;
    const Principal bob;
    const std::string organization;
    const std::string project;
    testing::SignedInApp signed_in;
    SharedJournalStatus status = make_journal_status();
    std::optional<RawJournalWriter> writer;
    std::uint64_t written = 0;
};

TEST_F(LiveShareFrames, ACaptureSharedLiveReachesTheServiceAndEndsWithItsMonitor) {
    ASSERT_NO_FATAL_FAILURE(share_live());
    ASSERT_TRUE(frames_until(app(), [&] { return app().publication.has_value(); }))
        << app().collaboration_view.account_message.value_or("");
    EXPECT_FALSE(app().pending_share_start);
    const std::string live_recording = app().live_sharing.share->recording_id;
    EXPECT_EQ(app().live_publication_recording, live_recording);
    EXPECT_EQ(app().publication->first, (Position{2, 80}));

    // Registered, the share's invitations go out; the device's next lines are published.
    write_block();
    write_block();
    write_block();
    ASSERT_TRUE(frames_until(app(),
                             [&] {
                                 return !app().live_sharing.share->sent_invitations.empty() &&
                                        app().publication->acknowledged.blocks == written;
                             }))
        << app().live_sharing.error_text.value_or("")
        << app().publication->status_text.value_or("");
    EXPECT_EQ(app().live_sharing.status_text, kLiveMonitorSharedText);
    EXPECT_EQ(app().publication->target.recording, live_recording);

    // Closing the monitor stops the share, revokes it and drops its publication once idle.
    app().monitor_set.monitors.clear();
    ASSERT_TRUE(frames_until(app(), [&] {
        return !app().live_sharing.share && !app().publication && !app().live_publication_recording;
    })) << app().live_sharing.error_text.value_or("");
    EXPECT_EQ(app().live_sharing.status_text, kLiveSharingStoppedText);

    // The application closes: every worker ends.
    app().monitor_set.window_closing = true;
    EXPECT_TRUE(frames_until(app(), [&] { return !has_pending_background_work(app()); }));
}

// The service makes the live recording and cuts the creation's reply short, then stores a run
// of blocks (whole, or its first blocks when they go one at a time) and cuts that reply short
// too. Each request sent again is refused as already done; the share reads back what the
// service holds, takes the recording and the run's held blocks as acknowledged and sends the
// rest: the service holds every shared byte once.
class LiveShareCutReplies : public LiveShareFrames,
                            public ::testing::WithParamInterface<const char*> {};

TEST_P(LiveShareCutReplies, AreFoundHeldAndTheShareGoesOn) {
    const bool batch = std::string(GetParam()) == "batch";
    ASSERT_EQ(service.control("PUT", "upload", {{"batch", batch}}).status, 200);
    service.add_fault({{"kind", "truncate"},
                       {"method", "POST"},
                       {"path", "/v1/projects/*/recordings"},
                       {"count", 1}});
    service.add_fault({{"kind", "truncate"},
                       {"method", batch ? "POST" : "PUT"},
                       {"path", batch ? "/v1/recordings/*/batch" : "/v1/recordings/*/chunks/2"},
                       {"count", 1}});
    ASSERT_NO_FATAL_FAILURE(share_live());
    for (int i = 0; i < 5; ++i)
        write_block();
    ASSERT_TRUE(frames_until(app(), [&] {
        const auto& p = app().publication;
        return p && (p->acknowledged.blocks == written || (p->status_text && !p->retry_at));
    })) << app().live_sharing.error_text.value_or("");
    const PublicationControllerState& p = *app().publication;
    ASSERT_FALSE(p.status_text) << *p.status_text;

    const nlohmann::json log = service.request_log();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const nlohmann::json& r) {
                                return r.value("fault", std::string()) == "truncate";
                            }),
              2)
        << log.dump();
    const auto chunks =
        service.call_v1(service.static_token(), "GET",
                        "recordings/" + p.target.recording + "/chunks?after=0&wait_ms=0");
    ASSERT_EQ(chunks.status, 200);
    const nlohmann::json receipts = chunks.body["chunks"];
    ASSERT_EQ(receipts.size(), 5u) << chunks.body.dump();
    for (std::size_t i = 0; i < receipts.size(); ++i) {
        EXPECT_EQ(receipts[i]["sequence"], std::to_string(3 + i));
        EXPECT_EQ(receipts[i]["offset"], std::to_string(40 * (2 + i)));
    }
}

INSTANTIATE_TEST_SUITE_P(LiveShareFrames, LiveShareCutReplies,
                         ::testing::Values("batch", "one_by_one"));

}  // namespace
}  // namespace morvel
