// The publication's pump steps on an AppState without a service: the upload part's creation
// and its refusals, and which publications a monitor's fate cancels.
#include "app/shell/publication_steps.hpp"

#include <gtest/gtest.h>

#include "../../platform/temp_folder.hpp"
#include "app/shell/app_state.hpp"
#include "app/shell/signed_in_uploads.hpp"

namespace morvel {
namespace {


// Only HOME is answered and every other variable counts as unset, so the settings of the machine
// running the tests have no effect. The value is captured by copy because the lookup is stored in
// the application and outlives this call.
platform::EnvironmentLookup home_at(std::optional<std::string> home) {
    return [home](const char* name) -> std::optional<std::string> {
        return std::string_view(name) == "HOME" ? home : std::nullopt;
    };
}

// The same application goes through the step again and again with one condition changed each time,
// so the order of the blocks matters: every refusal must leave no upload part behind for the next.
TEST(UploadStep, CreatesTheUploadPartOnlyForABoundAccountWithALocalDataFolder) {
    testing::TempFolder folder;
    AppState app;
    app.capture_system.environment = home_at(folder.path().string());
    run_upload_step(app);
    EXPECT_FALSE(app.upload);  // nobody signed in

    testing::sign_in_for_uploads(app);
    // The account is still signed in, but a closing window yields no binding, and without one the
    // step creates nothing.
    app.monitor_set.window_closing = true;
    EXPECT_FALSE(upload_account_binding(app));
    run_upload_step(app);
    EXPECT_FALSE(app.upload);

    app.monitor_set.window_closing = false;
    app.capture_system.environment = home_at(std::nullopt);
    run_upload_step(app);
    EXPECT_FALSE(app.upload);
    EXPECT_EQ(app.collaboration_view.account_message, kLocalUploadStorageUnavailable);

    // The earlier refusal does not stick: once a home folder is known, the next step creates the
    // upload part.
    app.capture_system.environment = home_at(folder.path().string());
    run_upload_step(app);
    ASSERT_TRUE(app.upload);
    EXPECT_EQ(app.upload->storage_folder, folder.path() / ".local/share/Morvel/data");
    EXPECT_EQ(app.upload->account, upload_account_binding(app));  // the list is being loaded
    // Closing: reconciled without a binding, which stops the upload part's work.
    app.monitor_set.window_closing = true;
    // The step itself has to run in every round, as it takes in what the background work has
    // finished. The limit of 2000 rounds, each at least 1 ms, turns work that never ends into a
    // failure instead of a hang.
    for (int i = 0; i < 2000 && has_pending_upload_work(*app.upload); ++i) {
        run_upload_step(app);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(has_pending_upload_work(*app.upload));
    EXPECT_FALSE(app.upload->catalog);
}

// A publication that follows no monitor is left alone, whatever monitors exist. One that follows a
// monitor is cancelled when that id cannot be found or when the monitor has file work.
TEST(PublicationStep, CancelsOnlyAPublicationWhoseFollowedMonitorIsGoneOrBusy) {
    struct Case {
        const char* name;
        std::optional<std::uint64_t> follows;
        bool monitor_present;
        bool file_work;
        bool cancelled;
    };
    const Case cases[] = {
        {"followed monitor idle", 1, true, false, false},
        {"followed monitor busy with a session file", 1, true, true, true},
        {"followed monitor closed", 2, true, false, true},
        {"a saved upload's publication", std::nullopt, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppState app;
        if (c.monitor_present) {
            MonitorSession& m = app.monitor_set.monitors.emplace_back();
            // The id is always 1, so the case that follows monitor 2 finds no match although a
            // monitor is present.
            m.id = 1;
            if (c.file_work) {
                auto [sender, receiver] = make_channel<SessionSaveReply>(1);
                // Having file work set is what makes the monitor busy; no reply ever arrives on
                // this channel.
                m.file_work = FileWork(std::move(receiver));
            }
        }
        app.publication.emplace();
        app.publication->monitor = c.follows;
        app.publication->journal = make_journal_status();
        app.publication->reader.stop = make_cancel_flag();
        app.publication->status_text = "Held.";  // keeps the run from starting work
        run_publication_step(app);
        EXPECT_EQ(app.publication->cancelled, c.cancelled);
    }
}

}  // namespace
}  // namespace morvel
