// The "Share capture" window in the real program signed in to the test service, with a
// pseudo-terminal device captured by the first monitor: the review opened for a publishable
// project, a start of the whole retained journal and one from now (the service then holds
// exactly the bytes the journal reader finds after the boundary), the form disabled while a
// publication runs, sharing turned off when the device went away and came back, a start
// refused by the publication start shown in the window, a capture that ended shared whole,
// and a share into an organization where a saved upload (of this account, of another one, or
// written by another program) holds the capture refused before it starts, with another
// account's choices never carried into the form; a full catalog refuses the share before it
// starts, unless it holds a complete saved upload whose place the share's takes; a catalog that
// refuses its list is named by its own refusal, and left as it is.
#include <gtest/gtest.h>

#include <imgui.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>

#include "app/collaboration/collaboration_command.hpp"
#include "app/local_publication/catalog_entry_samples.hpp"
#include "app/local_publication/publication_catalog.hpp"
#include "app/session/monitors/monitor_set.hpp"
#include "app/shell/collaboration/publication_steps.hpp"
#include "e2e/e2e_program.hpp"
#include "e2e/journal_bytes.hpp"
#include "e2e/sign_in_program.hpp"
#include "ui/collaboration/signed_in_window.hpp"
#include "ui/collaboration/transfers/share_capture_window.hpp"
#include "ui/monitor/device_sidebar.hpp"
#include "ui/window/main_panels.hpp"

namespace morvel::ui::testing {
namespace {

using morvel::testing::connect_through_window;
using morvel::testing::kOperatorLogin;
using morvel::testing::kTeammateLogin;
using morvel::testing::SignedInWindow;

// Every byte the service holds for a recording, in order; none before it is registered.
std::string service_bytes(const SignedInWindow& window, const std::string& recording) {
    std::string bytes;
    std::size_t after = 0;
    for (int page = 0; page < 1000; ++page) {
        nlohmann::json reply;
        try {
            reply = window.operator_actor().read_chunks(recording, after);
        } catch (const std::exception&) {
            return bytes;  // not registered yet
        }
        for (const auto& chunk : reply.at("bytes"))
            for (const auto& byte : chunk)
                bytes.push_back(static_cast<char>(byte.get<int>()));
        if (!reply.at("has_more").get<bool>())
            return bytes;
        after = std::stoull(reply.at("next_after").get<std::string>());
    }
    return bytes;
}

const MonitorSession& first_monitor(const AppState& app) {
    return app.monitor_set.monitors.front();
}

std::string journal_bytes(const AppState& app) {
    const auto snapshot = snapshot_journal_status(*first_monitor(app).journal_status);
    return snapshot.journal_path
               ? morvel::testing::read_journal_contents(*snapshot.journal_path).bytes
               : std::string();
}

Position committed(const AppState& app) {
    return snapshot_journal_status(*first_monitor(app).journal_status).committed_position;
}

// The saved uploads were read since the review opened and nothing of them runs: "Start
// sharing" no longer waits for them.
bool saved_uploads_read(const AppState& a) {
    return a.capture_review && a.capture_review->saved_uploads_asked && a.upload &&
           a.upload->phase == UploadPhase::ResumeAvailable && a.upload->catalog &&
           !a.upload->catalog->outstanding;
}

// Runs `sql` on the catalog through a connection of its own, as another program would.
void run_on_catalog(const std::filesystem::path& database, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << sql << ": " << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// Every stored row of the catalog, as stored.
std::string catalog_rows(const std::filesystem::path& database) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* rows = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT id,destination,revision,document FROM "
                                 "publication_intents ORDER BY id",
                                 -1, &rows, nullptr),
              SQLITE_OK);
    std::string out;
    while (rows && sqlite3_step(rows) == SQLITE_ROW) {
        for (int column = 0; column < 4; ++column) {
            const unsigned char* text = sqlite3_column_text(rows, column);
            out += text ? reinterpret_cast<const char*>(text) : "";
            out += '\n';
        }
    }
    sqlite3_finalize(rows);
    sqlite3_close(db);
    return out;
}

// The signed-in window with a publishable project "Bench", a project of another team it may
// only view, and the device captured by the first monitor that wrote `lines` lines.
class ShareCaptureWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        window.device();  // listed from the first scan
        org = window.seed().organization("Lab");
        bench_id = window.seed().project(org, "Bench");
        const auto others = window.seed().as(window.teammate());
        const std::string other_org = others.organization("Elsewhere");
        const std::string viewing = others.project(other_org, "Viewing only");
        others.member(other_org, window.operator_actor(), viewing, "read");
        ASSERT_TRUE(window.sign_in_with_static_token());
        ASSERT_TRUE(connect_through_window(window.driver(), window.device().port().string()));
        window.driver().frame([](AppState& a) {
            a.frame.collaboration_commands.push_back(collaboration_command::RefreshProjects{});
        });
        ASSERT_TRUE(window.run_frames_until(
            [](const AppState& a) { return a.collaboration_reads.loaded_projects.size() == 2; }));
    }

    // The device writes lines [first, first + count) and the journal commits them.
    void device_writes(int first, int count) {
        // Read before the write: the capture's worker may commit some of it at once.
        const std::uint64_t before = committed(window.app()).bytes;
        const std::string written = window.device().write_lines(first, count);
        ASSERT_FALSE(written.empty());
        ASSERT_TRUE(window.run_frames_until(
            [&](const AppState& a) { return committed(a).bytes >= before + written.size(); }));
    }

    // "Share active capture…" on Bench, as the projects browser records it; the window opens.
    void review_bench() {
        Project bench;
        for (const Project& p : window.app().collaboration_reads.loaded_projects)
            if (p.id == bench_id)
                bench = p;
        window.driver().frame([&](AppState& a) {
            a.frame.collaboration_commands.push_back(
                collaboration_command::ReviewCaptureForSharing{bench});
        });
        ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
            return a.capture_review.has_value();
        })) << window.app().collaboration_view.account_message.value_or("");
        window.driver().frames(5);  // the window settles its size and place
        ASSERT_TRUE(window.shows(kShareCaptureHeading));
    }

    std::string reviewed_recording() { return window.app().capture_review->source.recording_id; }

    // "Entire retained raw journal" and "Start sharing" once the saved uploads are read: the
    // publication starts and registers its recording.
    void share_whole_journal() {
        ASSERT_TRUE(window.run_frames_until(saved_uploads_read));
        window.driver().frame();
        ASSERT_TRUE(window.driver().click(kShareEntireJournalText));
        ASSERT_TRUE(window.driver().click(kStartSharingText));
        ASSERT_TRUE(window.app().publication.has_value())
            << window.app().collaboration_view.account_message.value_or("");
        ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
            return a.publication && a.publication->registered;
        })) << window.app().publication->status_text.value_or("");
    }

    // The saved uploads are listed and no work of theirs runs: what is written into the catalog
    // from now on is found only by a read of the list that begins later.
    void wait_until_saved_uploads_listed() {
        ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
            return a.upload && a.upload->phase == UploadPhase::ResumeAvailable &&
                   a.upload->catalog && !a.upload->catalog->outstanding;
        }));
    }

    void open_uploads() {
        if (!window.app().upload_status.queue_open) {
            ASSERT_TRUE(window.driver().click_in("##title_bar", "Uploads##upload_queue"));
        }
        window.driver().frame();
    }

    // A second share of the reviewed capture is held back with `sentence`: "Start sharing"
    // starts nothing, whichever boundary is chosen.
    void expect_share_held_with(const std::string& sentence) {
        ASSERT_TRUE(window.run_frames_until([&](const AppState& a) {
            return saved_uploads_read(a) && window.shows(sentence);
        })) << window.driver().text();
        const AppState& app = window.app();
        for (const char* boundary : {kShareEntireJournalText, kShareFromNowText}) {
            SCOPED_TRACE(boundary);
            ASSERT_TRUE(window.driver().click(boundary));
            ASSERT_TRUE(window.driver().click(kStartSharingText));
            window.driver().frame();
            EXPECT_TRUE(app.capture_review.has_value());
            EXPECT_FALSE(app.publication.has_value());
            EXPECT_FALSE(app.pending_share_start.has_value());
            EXPECT_TRUE(window.shows(sentence));
        }
    }

    SignedInWindow window;
    std::string org;
    std::string bench_id;
};

TEST_F(ShareCaptureWindow, TheWholeRetainedJournalIsPublishedIntoTheChosenProject) {
    device_writes(0, 8);
    review_bench();
    ASSERT_TRUE(window.run_frames_until(saved_uploads_read));
    FrameDriver& driver = window.driver();
    const AppState& app = window.app();
    EXPECT_EQ(app.collaboration_view.share_project_id, bench_id);
    EXPECT_TRUE(window.shows("Local source \u00b7 " + first_monitor(app).title));
    const Position at = committed(app);
    EXPECT_TRUE(window.shows("Currently committed locally: " + std::to_string(at.blocks) +
                             " blocks / " + std::to_string(at.bytes) + " raw bytes"));
    EXPECT_FALSE(window.shows(kSharingUnavailableText));

    // Only the project it may publish to is offered.
    ASSERT_TRUE(driver.click("##share_project"));
    driver.frame();
    EXPECT_TRUE(driver.find("##Bench").has_value());
    EXPECT_FALSE(driver.find("##Viewing only").has_value());
    ASSERT_TRUE(driver.click("##Bench"));
    EXPECT_EQ(app.collaboration_view.share_project_id, bench_id);
    ASSERT_TRUE(app.capture_review.has_value());

    // Restricting access swaps the sentence in the same frame.
    EXPECT_TRUE(window.shows("Existing project View grants may expose this recording."));
    ASSERT_TRUE(driver.click(kRestrictAccessText));
    EXPECT_TRUE(window.shows("Viewing requires an explicit recording grant."));
    EXPECT_FALSE(window.shows("Existing project View grants may expose this recording."));
    ASSERT_TRUE(driver.click(kRestrictAccessText));

    driver.screenshot("collab_share_capture");

    ASSERT_TRUE(driver.click(kShareEntireJournalText));
    const std::string recording = reviewed_recording();
    ASSERT_TRUE(driver.click(kStartSharingText));
    EXPECT_FALSE(app.capture_review.has_value());
    ASSERT_TRUE(app.publication.has_value()) << app.collaboration_view.account_message.value_or("");

    const std::string journal = journal_bytes(app);
    ASSERT_FALSE(journal.empty());
    ASSERT_TRUE(window.run_frames_until([&](const AppState&) {
        return service_bytes(window, recording) == journal;
    })) << service_bytes(window, recording).size()
        << " of " << journal.size();

    // While the publication runs, a review shows its form disabled.
    window.driver().frame([](AppState& a) {
        auto source = describe_monitor_capture_source(a, first_monitor(a).id, false);
        a.capture_review =
            CaptureReview{"Second", *source, a.collaboration_reads.loaded_projects[0].id,
                          first_monitor(a).journal_status};
    });
    driver.frames(5);
    EXPECT_TRUE(window.shows(kSharingUnavailableText));
    EXPECT_TRUE(window.shows(kRestrictAccessText));
    const bool restricted = app.collaboration_view.share_restrict_access;
    ASSERT_TRUE(driver.click(kRestrictAccessText));
    EXPECT_EQ(app.collaboration_view.share_restrict_access, restricted);
    ASSERT_TRUE(driver.click(kShareCancelText));
    EXPECT_FALSE(app.capture_review.has_value());
}

TEST_F(ShareCaptureWindow, FromNowPublishesOnlyWhatTheDeviceWritesAfterTheStart) {
    device_writes(0, 5);
    review_bench();
    ASSERT_TRUE(window.run_frames_until(saved_uploads_read));
    const AppState& app = window.app();
    EXPECT_EQ(app.collaboration_view.share_boundary, ShareBoundary::FromNow);
    const std::string recording = reviewed_recording();
    ASSERT_TRUE(window.driver().click(kStartSharingText));
    EXPECT_FALSE(app.capture_review.has_value());
    ASSERT_TRUE(app.pending_share_start.has_value())
        << app.collaboration_view.account_message.value_or("");
    // The pump starts the publication once the journal reached the share's marker.
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return !a.pending_share_start && a.publication.has_value();
    })) << app.collaboration_view.account_message.value_or("");

    const std::string before = journal_bytes(app);
    const std::string after = window.device().write_lines(5, 6);
    ASSERT_FALSE(after.empty());
    ASSERT_TRUE(window.run_frames_until([&](const AppState&) {
        return service_bytes(window, recording) == after;
    })) << service_bytes(window, recording).size()
        << " bytes on the service; " << app.collaboration_view.account_message.value_or("");
    EXPECT_EQ(journal_bytes(app), before + after);
}

TEST_F(ShareCaptureWindow, ADeviceThatWentAwayAndCameBackTurnsSharingOff) {
    device_writes(0, 3);
    review_bench();
    const AppState& app = window.app();
    const MonitorCaptureSource reviewed = app.capture_review->source;
    window.device().hang_up();
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return !first_monitor(a).capture_drain.has_value(); }));
    window.device().come_back();
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return first_monitor(a).capture_drain.has_value(); },
        std::chrono::seconds(20)));
    ASSERT_TRUE(window.run_frames_until([&](const AppState& a) {
        const auto now = describe_monitor_capture_source(a, reviewed.monitor_id, false);
        return !matching_capture_source(now, reviewed).has_value();
    }));
    window.driver().frames(2);
    EXPECT_TRUE(window.shows(kSharingUnavailableText));
    EXPECT_FALSE(window.shows("Currently committed locally"));
    window.driver().screenshot("collab_share_capture_unavailable");

    ASSERT_TRUE(window.driver().click(kStartSharingText));
    EXPECT_TRUE(app.capture_review.has_value());
    EXPECT_FALSE(app.publication.has_value());
    EXPECT_FALSE(app.pending_share_start.has_value());
}

TEST_F(ShareCaptureWindow, ARefusedStartKeepsTheWindowAndShowsTheRefusalInIt) {
    device_writes(0, 3);
    review_bench();
    ASSERT_TRUE(window.run_frames_until(saved_uploads_read));
    AppState& app = window.app();
    ASSERT_TRUE(window.driver().click(kShareEntireJournalText));
    // The publication start finds no local data folder for its catalog and refuses.
    const auto environment = app.capture_system.environment;
    app.capture_system.environment = [](const char*) { return std::optional<std::string>(); };
    ASSERT_TRUE(window.driver().click(kStartSharingText));
    app.capture_system.environment = environment;
    constexpr char kRefusal[] = "The operating system capture directory is unavailable.";
    EXPECT_EQ(app.collaboration_view.account_message, kRefusal);
    EXPECT_TRUE(app.capture_review.has_value());
    EXPECT_FALSE(app.publication.has_value());
    window.driver().frame();
    EXPECT_TRUE(window.shows(kRefusal));

    // Escape cancels: the review goes.
    window.driver().press_key(ImGuiKey_Escape);
    EXPECT_FALSE(app.capture_review.has_value());
}

// The device is disconnected before the review: its capture has ended, so "From now" is not
// offered and the window chooses "Entire retained raw journal", which then publishes.
TEST_F(ShareCaptureWindow, ACaptureThatEndedIsOfferedOnlyWholeAndPublishes) {
    device_writes(0, 4);
    ASSERT_TRUE(window.driver().click_in(kLeftPanelName, kDisconnectText));
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return !first_monitor(a).connected &&
               snapshot_journal_status(*first_monitor(a).journal_status).finalized;
    }));
    review_bench();
    ASSERT_TRUE(window.run_frames_until(saved_uploads_read));
    window.driver().frame();
    const AppState& app = window.app();
    EXPECT_FALSE(window.shows(kSharingUnavailableText));
    EXPECT_EQ(app.collaboration_view.share_boundary, ShareBoundary::EntireJournal);
    ASSERT_TRUE(window.driver().click(kShareFromNowText));
    EXPECT_EQ(app.collaboration_view.share_boundary, ShareBoundary::EntireJournal);
    window.driver().screenshot("collab_share_capture_ended");

    const std::string recording = reviewed_recording();
    ASSERT_TRUE(window.driver().click(kStartSharingText));
    ASSERT_TRUE(app.publication.has_value()) << app.collaboration_view.account_message.value_or("");
    EXPECT_FALSE(app.capture_review.has_value());
    EXPECT_EQ(app.publication->target.first_sequence, 1u);
    const std::string journal = journal_bytes(app);
    ASSERT_FALSE(journal.empty());
    ASSERT_TRUE(window.run_frames_until([&](const AppState&) {
        return service_bytes(window, recording) == journal;
    })) << service_bytes(window, recording).size()
        << " of " << journal.size();
}

// "From now" is chosen and the device goes away while the window is open: the choice stays
// "From now", "Start sharing" is held back with a sentence and nothing is published, since no
// byte before a "From now" boundary may be. A window that opens on the ended capture shows
// the whole journal chosen, for itself only: once the device is back, the next window opens
// with "From now" again.
TEST_F(ShareCaptureWindow, ACaptureThatEndsUnderFromNowKeepsTheChoiceAndPublishesNothing) {
    device_writes(0, 5);
    review_bench();
    ASSERT_TRUE(window.run_frames_until(saved_uploads_read));
    FrameDriver& driver = window.driver();
    const AppState& app = window.app();
    ASSERT_EQ(app.collaboration_view.share_boundary, ShareBoundary::FromNow);
    const std::uint64_t monitor_id = first_monitor(app).id;

    window.device().hang_up();
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return !first_monitor(a).connected &&
               snapshot_journal_status(*first_monitor(a).journal_status).finalized;
    }));
    ASSERT_TRUE(window.run_frames_until([&](const AppState&) {
        return window.shows(kCaptureEndedText);
    })) << driver.text();
    EXPECT_EQ(app.collaboration_view.share_boundary, ShareBoundary::FromNow);
    EXPECT_FALSE(window.shows(kSharingUnavailableText));
    driver.screenshot("collab_share_capture_ended_under_from_now");
    ASSERT_TRUE(driver.click(kStartSharingText));
    driver.frames(3);
    EXPECT_TRUE(app.capture_review.has_value());
    EXPECT_FALSE(app.publication.has_value());
    EXPECT_FALSE(app.pending_share_start.has_value());
    EXPECT_EQ(app.collaboration_view.share_boundary, ShareBoundary::FromNow);
    ASSERT_TRUE(driver.click(kShareCancelText));

    // Opened on the ended capture, the window chooses the whole journal and says so by its
    // choice before any start.
    review_bench();
    ASSERT_TRUE(window.run_frames_until(saved_uploads_read));
    driver.frame();
    EXPECT_EQ(app.collaboration_view.share_boundary, ShareBoundary::EntireJournal);
    EXPECT_FALSE(window.shows(kCaptureEndedText));
    ASSERT_TRUE(driver.click(kShareCancelText));

    // The device comes back and its monitor captures again: the next window opens with the
    // operator's "From now".
    window.device().come_back();
    ASSERT_TRUE(window.run_frames_until(
        [&](const AppState& a) {
            const auto source = describe_monitor_capture_source(a, monitor_id, false);
            return source && source->ready;
        },
        std::chrono::seconds(20)));
    device_writes(5, 2);
    review_bench();
    EXPECT_EQ(app.collaboration_view.share_boundary, ShareBoundary::FromNow);
}

// The catalog holds as many saved uploads as it takes: the window says so and starts nothing,
// rather than the catalog refusing the new saved upload once the share has begun.
TEST_F(ShareCaptureWindow, AFullCatalogRefusesTheShareBeforeItStarts) {
    device_writes(0, 3);
    AppState& app = window.app();
    ASSERT_NO_FATAL_FAILURE(wait_until_saved_uploads_listed());
    const auto binding = current_account_binding(app);
    ASSERT_TRUE(binding);
    {
        auto catalog = open_publication_catalog(app.upload->storage_folder);
        ASSERT_TRUE(catalog.ok()) << format_catalog_error(catalog.error());
        for (std::size_t n = 0; n < kCatalogIntentLimit; ++n) {
            CatalogEntry entry = numbered_entry(n);
            entry.account = *binding;
            auto inserted = insert_publication_intent(catalog.value(), entry);
            ASSERT_TRUE(inserted.ok()) << n << ": " << format_catalog_error(inserted.error());
        }
        ASSERT_TRUE(close_publication_catalog(catalog.value()).ok());
    }

    review_bench();
    ASSERT_NO_FATAL_FAILURE(expect_share_held_with(
        "Publication metadata reached its storage limit. Original capture files are preserved."));
    EXPECT_FALSE(window.app().collaboration_view.account_message);
}

// A computer that has shared 512 times goes on sharing: its catalog is full, and two of its
// saved uploads are complete. The share starts, and its saved upload takes the place of the
// complete one saved first, while every unfinished one stays as it was.
TEST_F(ShareCaptureWindow, AFullCatalogWithCompleteUploadsTakesTheNextShare) {
    device_writes(0, 3);
    AppState& app = window.app();
    ASSERT_NO_FATAL_FAILURE(wait_until_saved_uploads_listed());
    const auto binding = current_account_binding(app);
    ASSERT_TRUE(binding);
    const std::filesystem::path folder = app.upload->storage_folder;
    std::vector<CatalogEntry> kept;
    CatalogEntry first_complete;
    {
        auto catalog = open_publication_catalog(folder);
        ASSERT_TRUE(catalog.ok()) << format_catalog_error(catalog.error());
        for (std::size_t n = 0; n < kCatalogIntentLimit; ++n) {
            CatalogEntry entry =
                n == 40 || n == 300 ? numbered_complete_entry(n) : numbered_entry(n);
            entry.account = *binding;
            auto inserted = insert_publication_intent(catalog.value(), entry);
            ASSERT_TRUE(inserted.ok()) << n << ": " << format_catalog_error(inserted.error());
            if (n == 40) {
                first_complete = entry;
            } else {
                kept.push_back(entry);  // in the order of their ids, as they are listed
            }
        }
        ASSERT_TRUE(close_publication_catalog(catalog.value()).ok());
    }

    review_bench();
    ASSERT_NO_FATAL_FAILURE(share_whole_journal());
    ASSERT_TRUE(app.publication->catalog && app.publication->catalog->current);
    const CatalogEntry shared = *app.publication->catalog->current;

    auto catalog = open_publication_catalog(folder);
    ASSERT_TRUE(catalog.ok()) << format_catalog_error(catalog.error());
    auto listed = list_publication_intents(catalog.value());
    ASSERT_TRUE(listed.ok()) << format_catalog_error(listed.error());
    EXPECT_EQ(listed->size(), kCatalogIntentLimit);
    std::vector<CatalogEntry> others;
    bool shared_saved = false;
    for (const CatalogEntry& entry : *listed) {
        EXPECT_NE(entry.id, first_complete.id);
        if (entry.id == shared.id)
            shared_saved = true;
        else
            others.push_back(entry);
    }
    EXPECT_TRUE(shared_saved);
    EXPECT_EQ(others, kept);
    ASSERT_TRUE(close_publication_catalog(catalog.value()).ok());
}

// The capture's upload is cancelled in Uploads and its status dismissed; a second share of the
// same capture into the organization is refused in the window, naming the saved upload and its
// "Review…" in Uploads once the capture has ended, which does take that upload up again.
TEST_F(ShareCaptureWindow, ASecondShareIntoTheOrganizationPointsToTheSavedUpload) {
    device_writes(0, 8);
    review_bench();
    ASSERT_NO_FATAL_FAILURE(share_whole_journal());
    FrameDriver& driver = window.driver();
    ASSERT_NO_FATAL_FAILURE(open_uploads());
    ASSERT_TRUE(driver.click_in("Uploads", "Cancel upload"));
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return a.publication && a.publication->cancelled &&
               !publication_threads_running(*a.publication);
    }));
    driver.frame();
    ASSERT_TRUE(driver.click_in("Uploads", "Dismiss status"));
    ASSERT_FALSE(window.app().publication.has_value());
    ASSERT_TRUE(driver.click_in("Uploads", "Close"));

    review_bench();
    ASSERT_NO_FATAL_FAILURE(expect_share_held_with(
        "Your saved upload \u201cMonitor 1\u201d to Bench already holds this capture for its "
        "organization: once the capture has ended, continue it with its \u201cReview\u2026\u201d "
        "in Uploads."));
    EXPECT_FALSE(window.app().collaboration_view.account_message);
    driver.screenshot("collab_share_capture_destination_held");

    // The road the sentence names: the capture ends, and "Review…" takes the saved upload up.
    ASSERT_TRUE(driver.click(kShareCancelText));
    ASSERT_TRUE(driver.click_in(kLeftPanelName, kDisconnectText));
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return snapshot_journal_status(*first_monitor(a).journal_status).finalized;
    }));
    ASSERT_NO_FATAL_FAILURE(open_uploads());
    ASSERT_TRUE(driver.click_in("Uploads", "Review\u2026")) << driver.text();
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return a.upload->phase == UploadPhase::AwaitingReview && a.upload->source_review;
    })) << window.app().upload->last_message.value_or("");
}

// Alice shares the capture whole and restricted under a title of her own, and signs out while
// it uploads; Bob signs in on the same program. His window opens with the form's first values,
// not Alice's, and his share of the capture into the organization is refused before it
// starts: Alice's saved upload holds it until she signs in to continue it.
TEST_F(ShareCaptureWindow, AnotherAccountsSavedUploadAndChoicesStayItsOwn) {
    window.seed().member(org, window.teammate(), bench_id, "write");
    device_writes(0, 6);
    review_bench();
    FrameDriver& driver = window.driver();
    AppState& app = window.app();
    ASSERT_TRUE(driver.click("##share_recording_title"));
    driver.press_key(ImGuiKey_A, true);
    driver.type_text("Alice's soak");
    driver.frame();
    EXPECT_EQ(app.collaboration_view.share_recording_title, "Alice's soak");
    ASSERT_TRUE(driver.click(kRestrictAccessText));
    ASSERT_NO_FATAL_FAILURE(share_whole_journal());
    EXPECT_EQ(app.publication->target.title, "Alice's soak");

    ASSERT_TRUE(morvel::testing::open_account_menu(driver));
    ASSERT_TRUE(driver.click("Sign out"));
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return a.identity.status.kind != SignInStatus::Kind::SignedIn; }));
    ASSERT_TRUE(window.sign_in_with_static_token(kTeammateLogin));
    driver.frame([](AppState& a) {
        a.frame.collaboration_commands.push_back(collaboration_command::RefreshProjects{});
    });
    ASSERT_TRUE(window.run_frames_until([&](const AppState& a) {
        return std::any_of(a.collaboration_reads.loaded_projects.begin(),
                           a.collaboration_reads.loaded_projects.end(),
                           [&](const Project& p) { return p.id == bench_id && p.can_publish; });
    }));
    // Alice's upload stops with her session; once its workers have ended it is held aside for
    // her and the uploader is Bob's (on a busy machine that takes a few frames).
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) { return !a.publication; }));

    review_bench();
    const CollaborationViewState& view = app.collaboration_view;
    EXPECT_EQ(view.share_project_id, bench_id);
    EXPECT_EQ(view.share_recording_title, first_monitor(app).title);
    EXPECT_EQ(view.share_boundary, ShareBoundary::FromNow);
    EXPECT_FALSE(view.share_restrict_access);
    ASSERT_NO_FATAL_FAILURE(expect_share_held_with(
        "A saved upload of another account on this computer already holds this capture for its "
        "organization: that account continues it from Uploads once it signs in and the capture "
        "has ended. A project of another organization can take it."));
    // Alice's title and project are hers: Bob is never shown them.
    EXPECT_FALSE(driver.text().find("Alice's soak") != std::string::npos) << driver.text();
    driver.screenshot("collab_share_capture_held_by_another_account");
}

// Another program on this computer saved an upload of the capture into the organization while
// this one had read its saved uploads already: the window reads them again as it opens and
// refuses the share before it starts.
TEST_F(ShareCaptureWindow, ASavedUploadWrittenByAnotherProgramIsFoundAsTheWindowOpens) {
    device_writes(0, 3);
    AppState& app = window.app();
    ASSERT_NO_FATAL_FAILURE(wait_until_saved_uploads_listed());
    const auto binding = current_account_binding(app);
    ASSERT_TRUE(binding);
    const auto identity = snapshot_journal_status(*first_monitor(app).journal_status).identity;
    ASSERT_TRUE(identity);
    CatalogEntry other = new_entry();
    other.account = *binding;
    other.target.organization = org;
    other.target.project = bench_id;
    other.target.project_name = "Bench";
    other.target.title = "Other program's run";
    other.target.identity.recording = identity->recording;
    {
        auto catalog = open_publication_catalog(app.upload->storage_folder);
        ASSERT_TRUE(catalog.ok()) << format_catalog_error(catalog.error());
        auto inserted = insert_publication_intent(catalog.value(), other);
        ASSERT_TRUE(inserted.ok()) << format_catalog_error(inserted.error());
        ASSERT_TRUE(close_publication_catalog(catalog.value()).ok());
    }

    review_bench();
    ASSERT_NO_FATAL_FAILURE(expect_share_held_with(
        "Your saved upload \u201cOther program's run\u201d to Bench already holds this capture "
        "for its organization: once the capture has ended, continue it with its "
        "\u201cReview\u2026\u201d in Uploads."));
}

// A saved upload in the catalog does not read as one (another program wrote its document).
// "Refresh" in Uploads is refused with the catalog's text; the share window then holds "Start
// sharing" back with that same text, not with a "Refresh" that cannot help, and neither read
// changes what the catalog holds.
TEST_F(ShareCaptureWindow, ACatalogThatRefusesItsListIsNamedByItsRefusal) {
    device_writes(0, 3);
    FrameDriver& driver = window.driver();
    const AppState& app = window.app();
    ASSERT_NO_FATAL_FAILURE(wait_until_saved_uploads_listed());
    const std::filesystem::path database = app.upload->storage_folder / kCatalogFileName;
    const CatalogEntry unreadable = numbered_entry(1);
    ASSERT_NO_FATAL_FAILURE(run_on_catalog(
        database, "INSERT INTO publication_intents VALUES('" + unreadable.id + "','" +
                      catalog_destination_key(unreadable) + "',1,'{not json')"));
    const std::string stored = catalog_rows(database);
    ASSERT_NE(stored.find("{not json"), std::string::npos);

    // The list is read and refused; the bookkeeping's catalog worker has ended.
    const auto refused = [](const AppState& a) {
        return a.upload && a.upload->phase == UploadPhase::ResumeAvailable && !a.upload->catalog &&
               a.upload->last_message == kCatalogCorruptText;
    };
    ASSERT_NO_FATAL_FAILURE(open_uploads());
    ASSERT_TRUE(driver.click_in("Uploads", "Refresh"));
    ASSERT_TRUE(window.run_frames_until(refused)) << app.upload->last_message.value_or("");
    driver.frame();
    EXPECT_TRUE(window.shows(kCatalogCorruptText));
    ASSERT_TRUE(driver.click_in("Uploads", "Close"));

    // The window reads the list once more as it opens, and the catalog refuses it again.
    review_bench();
    ASSERT_TRUE(window.run_frames_until([&](const AppState& a) {
        return a.capture_review && a.capture_review->saved_uploads_asked && refused(a);
    })) << app.upload->last_message.value_or("");
    driver.frame();
    EXPECT_TRUE(window.shows(kCatalogCorruptText)) << driver.text();
    EXPECT_FALSE(window.shows(kSavedUploadsUnreadText));
    for (const char* boundary : {kShareEntireJournalText, kShareFromNowText}) {
        SCOPED_TRACE(boundary);
        ASSERT_TRUE(driver.click(boundary));
        ASSERT_TRUE(driver.click(kStartSharingText));
        driver.frame();
        EXPECT_TRUE(app.capture_review.has_value());
        EXPECT_FALSE(app.publication.has_value());
        EXPECT_FALSE(app.pending_share_start.has_value());
        EXPECT_TRUE(window.shows(kCatalogCorruptText));
    }
    driver.screenshot("collab_share_capture_catalog_refused");
    EXPECT_EQ(catalog_rows(database), stored);
}

}  // namespace
}  // namespace morvel::ui::testing
