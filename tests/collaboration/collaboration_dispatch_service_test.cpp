// The collaboration commands against the test service: a remote view opened by its command is
// read by the real worker, applied by the read step and shown in the monitor the command made.
#include "app/shell/collaboration/collaboration_dispatch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/collaboration/service_transport.hpp"
#include "app/shell/app_state.hpp"
#include "app/shell/collaboration/collaboration_read_step.hpp"
#include "app/wire/recording.hpp"
#include "collaboration/service_fixture.hpp"

namespace morvel {
namespace {

namespace cmd = collaboration_command;
using testing::CollaborationService;

// Steps the reads by hand, since no frame loop runs in this test. The worker runs on its own
// thread, so each pass only looks for a reply that has arrived and then sleeps 5 ms. The deadline
// of 20 seconds turns a read that never ends into a failure. A failed assertion here returns from
// this helper alone, so the caller still goes on to its own checks.
void pump_until_idle(AppState& app) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (app.collaboration_reads.pending_read && std::chrono::steady_clock::now() < deadline) {
        pump_collaboration_reads(app);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(app.collaboration_reads.pending_read.has_value());
}

TEST(CollaborationDispatchService, OpenRemoteViewShowsTheRecordingInItsNewMonitor) {
    CollaborationService service;
    const std::string organization = service.add_organization("Lab organization");
    const std::string project =
        service.add_project({{"organization_id", organization}, {"name", "Bench"}});
    // The seeded JSON goes through the same decoder as a service reply, so the command gets a real
    // Recording. The text is 11 bytes long, so with a chunk size of 6 it does not fit in one
    // chunk.
    const Recording recording = decode_recording(service
                                                     .add_recording({{"project_id", project},
                                                                     {"title", "Run 1"},
                                                                     {"text", "boot\nready\n"},
                                                                     {"chunk_size", 6}})
                                                     .dump())
                                    .value();

    AppState app;
    apply_monitor_defaults(app.monitor_set, MonitorDefaults{});
    // The address and the credential have to be in place before the command is dispatched, because
    // the read worker is started with both.
    app.collaboration_reads.service_address = validate_service_origin(service.address()).value();
    app.collaboration_reads.sign_in_credential =
        make_shared_access_token(service.static_token()).value();

    dispatch_collaboration_command(app, {cmd::OpenRemoteView{recording}});
    pump_until_idle(app);
    EXPECT_FALSE(app.collaboration_view.account_message.has_value());
    // This and the next pointer check are assertions that stop the test, because the lines after
    // them dereference the tab and the monitor.
    ASSERT_TRUE(app.remote_view_tab.has_value());
    const MonitorSession* monitor = find_monitor(app.monitor_set, app.remote_view_tab->monitor_id);
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(monitor->title, "Shared \u00b7 Run 1");
    // The monitor, the tab and the open view must agree on one view id; this line and the check on
    // the view below tie the three together.
    EXPECT_EQ(monitor->remote_view_id, app.remote_view_tab->view_id);
    const auto& view = app.collaboration_reads.open_remote_view;
    ASSERT_TRUE(view.has_value()) << format_service_error(
        app.collaboration_reads.last_error.value_or(ServiceError{}));
    EXPECT_EQ(view->view_id, app.remote_view_tab->view_id);
    EXPECT_EQ(view->recording.id, recording.id);

    // No pump follows, so closing must clear the tab and the open view within the dispatch itself.
    // The reference view points into the optional that is emptied here and is not used again.
    dispatch_collaboration_command(app, {cmd::CloseRemoteView{view->view_id}});
    EXPECT_FALSE(app.remote_view_tab.has_value());
    EXPECT_FALSE(app.collaboration_reads.open_remote_view.has_value());
}

}  // namespace
}  // namespace morvel
