// The frame's side of downloads without a service: the folder dialog a download queues, and
// every decision the dialog's answer takes before a download starts. The worker's thread is
// replaced by one that ends at once, so a started download is seen in the request state only.
#include "app/shell/collaboration/download_step.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/collaboration/read_samples.hpp"
#include "app/session/scripted_file_dialogs.hpp"
#include "app/shell/file_dialog_poll.hpp"
#include "app/shell/startup_fixtures.hpp"

namespace morvel {
namespace {

// Stored both as the current sign-in attempt and in the pending download. Raising the counter to 5
// afterwards is how a case makes the selection outdated.
constexpr std::uint64_t kSignInGeneration = 4;
constexpr FileDialogRequest kFolderRequest{FileDialogKind::ChooseDownloadFolder, {}};

// Brings the application to the moment just before a folder is chosen: signed in, a downloadable
// recording open, its review showing, a download pending and the dialog on screen. A test then
// spoils one condition and calls answer(), so whatever follows is due to that change.
struct FolderAnswer {
    FolderAnswer() {
        app = testing::app_state_from(testing::startup_without_folders());
        if (app->monitor_set.monitors.empty())
            apply_monitor_defaults(app->monitor_set, {});
        app->file_dialogs = &dialogs;
        monitor_id = app->monitor_set.monitors.front().id;
        // Set before the recording goes into the open view and the pending download, so that both
        // begin with the grant.
        recording.can_download = true;
        // The view number 1 is repeated in the window's view serial and in the review target
        // below. The three must agree for the review to count as showing this view.
        app->collaboration_reads.open_remote_view = OpenRemoteView{1, recording, {}};
        app->identity.status.kind = SignInStatus::Kind::SignedIn;
        app->identity.attempt_counter = kSignInGeneration;
        app->download_request.service_address =
            validate_service_origin("https://service.example.test/").value();
        app->download_request.credentials = make_shared_access_token("token").value();
        // The body handed in is dropped and an empty one runs in its place. The request state
        // still holds a worker afterwards, and that is what the cases look at to see whether a
        // download started.
        app->collaboration_os.spawn = [](std::string name, std::function<void()>) {
            return spawn_worker(std::move(name), [] {});
        };
        // Gives predictable bytes, 0xa0 + i, so the random part of the folder name can be compared
        // exactly: the first eight bytes are a0, a1 and so on up to a7.
        app->collaboration_os.random = [](std::span<std::uint8_t> out) -> Result<void, platform::SystemError> {
            for (std::size_t i = 0; i < out.size(); ++i)
                out[i] = static_cast<std::uint8_t>(0xa0 + i);
            return {};
        };
        // Chosen in the download review of the remote window that shows the view.
        app->pending_download =
            PendingDownload{recording, monitor_id, kSignInGeneration, CollaborationWindow::DownloadReview};
        app->collaboration_view.remote_window_open = true;
        app->collaboration_view.view_state_serial = 1;
        app->collaboration_view.download_review_target =
            DownloadReviewTarget{recording.id, std::nullopt, std::nullopt, 1};
        // False means the request was queued; true would mean a dialog is already in the way.
        // Queuing alone shows nothing, so the poll after it is needed before an answer can be
        // given.
        EXPECT_FALSE(open_download_folder_picker(app->file_dialog, monitor_id, kFolderRequest));
        poll_file_dialog(*app);  // the dialog opens
    }
    // The answer arrives in a later frame, which starts with no window noted.
    void answer(platform::FileDialogAnswer answer) {
        // The order matters: a new frame begins, the answer is put in place, and only then does
        // the poll pick it up and act on it.
        begin_refusal_frame(app->collaboration_view);
        dialogs.answer(std::move(answer));
        poll_file_dialog(*app);
    }

    // Declared before the application, which keeps a pointer to it. Members are destroyed in
    // reverse order, so the dialogs outlive the state that refers to them.
    testing::ScriptedFileDialogs dialogs;
    std::unique_ptr<AppState> app;
    std::uint64_t monitor_id = 0;
    Recording recording = three_chunk_recording();
};

TEST(DownloadFolderPicker, QueuesOneFolderDialogForTheMonitorAndIsBusyWhileItIsOpen) {
    FolderAnswer f;
    ASSERT_EQ(f.dialogs.dialogs.size(), 1u);
    const platform::FileDialogDescription& shown = f.dialogs.dialogs.front()->description;
    EXPECT_EQ(shown.mode, platform::FileDialogMode::ChooseFolder);
    EXPECT_EQ(shown.title, "Choose a parent folder for a new Morvel download");
    ASSERT_TRUE(f.app->file_dialog);
    EXPECT_EQ(f.app->file_dialog->owner, f.monitor_id);

    // A second request, even for another monitor, is turned away as busy and leaves the owner and
    // the single open dialog as they were.
    EXPECT_TRUE(open_download_folder_picker(f.app->file_dialog, f.monitor_id + 1, kFolderRequest));
    EXPECT_EQ(f.app->file_dialog->owner, f.monitor_id);
    EXPECT_EQ(f.dialogs.dialogs.size(), 1u);
}

// Each row spoils at most one condition of the fixture, then answers the dialog. Three outcomes
// are possible: the download starts, it is refused with a message, or nothing is said because the
// operator cancelled or no selection was waiting.
TEST(DownloadFolderAnswer, StartsOnlyAStillValidSelectionAndSaysWhyNot) {
    using Change = std::function<void(FolderAnswer&)>;
    const auto chosen = [](const char* path) {
        return platform::FileDialogAnswer(std::optional<std::filesystem::path>(path));
    };
    // Cancelling is a successful answer that holds no path, unlike an error, which means the
    // dialog could not be shown. That is why it leaves no message.
    const platform::FileDialogAnswer cancelled(std::optional<std::filesystem::path>{});
    const platform::FileDialogError broken{platform::FileDialogErrorKind::ChooserUnavailable,
                                           "zenity", "No such file or directory"};
    const std::string expired(kDownloadSelectionExpiredText);
    struct Case {
        const char* what;
        // Runs after the dialog has opened and before its answer arrives, the gap in which the
        // state can change under the operator. Empty when the row tests the answer itself.
        Change change;
        platform::FileDialogAnswer answer;
        std::optional<std::string> message;  // the account message; none: none is written
        bool starts;
    };
    const Case cases[] = {
        {"chosen folder", {}, chosen("/data/downloads"), std::nullopt, true},
        {"chosen folder through ..", {}, chosen("/data/x/.."), std::nullopt, true},
        {"cancelled", {}, cancelled, std::nullopt, false},
        {"no selection waits", [](FolderAnswer& f) { f.app->pending_download.reset(); },
         chosen("/data"), std::nullopt, false},
        {"dialog not shown", {}, err(broken), platform::file_dialog_error_text(broken), false},
        {"other monitor's selection",
         [](FolderAnswer& f) { f.app->pending_download->monitor_id = f.monitor_id + 1; },
         chosen("/data"), expired, false},
        {"monitor closed",
         [](FolderAnswer& f) { f.app->monitor_set.monitors.clear(); }, chosen("/data"), expired,
         false},
        {"window closing", [](FolderAnswer& f) { f.app->monitor_set.window_closing = true; },
         chosen("/data"), expired, false},
        {"signed out",
         [](FolderAnswer& f) { f.app->identity.status.kind = SignInStatus::Kind::Idle; },
         chosen("/data"), expired, false},
        {"new sign-in since", [](FolderAnswer& f) { ++f.app->identity.attempt_counter; },
         chosen("/data"), expired, false},
        {"downloads lost their token",
         [](FolderAnswer& f) { f.app->download_request.credentials.reset(); }, chosen("/data"),
         expired, false},
        {"remote view closed",
         [](FolderAnswer& f) { f.app->collaboration_reads.open_remote_view.reset(); },
         chosen("/data"), std::string(kDownloadRecordingClosedText), false},
        {"another recording open",
         [](FolderAnswer& f) {
             // The pending download still names the recording that was chosen, so the two ids no
             // longer match.
             f.app->collaboration_reads.open_remote_view->recording.id =
                 "ffffffffffffffffffffffffffffffff";
         },
         chosen("/data"), std::string(kDownloadRecordingChangedText), false},
        {"download grant withdrawn",
         [](FolderAnswer& f) {
             // The id stays the same here; losing the grant on the open recording is enough for
             // the refusal, with the same text as a different recording.
             f.app->collaboration_reads.open_remote_view->recording.can_download = false;
         },
         chosen("/data"), std::string(kDownloadRecordingChangedText), false},
        {"relative folder", {}, chosen("downloads"),
         "Choose a new absolute download directory.", false},
        {"no secure random bytes",
         [](FolderAnswer& f) {
             // The folder name needs random bytes, so a failing source stops the download before a
             // worker or a destination exists.
             f.app->collaboration_os.random = [](std::span<std::uint8_t>)
                 -> Result<void, platform::SystemError> { return err(platform::SystemError{}); };
         },
         chosen("/data"), "The operating system could not provide secure random bytes.", false},
        {"a download still runs",
         [](FolderAnswer& f) {
             // Starts a real request through the same state, leaving its worker in place. The
             // answer must then be refused without replacing that worker.
             DownloadRequestState& state = f.app->download_request;
             const Recording other = f.recording;
             ASSERT_TRUE(start_verified_download(state, other, "/elsewhere/Morvel-running",
                                                 f.app->collaboration_os));
         },
         chosen("/data"), "A collaboration request is still finishing.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FolderAnswer f;
        // Left over from an earlier download, so the checks below can tell whether the notice was
        // cleared. Only a start removes it; a refusal or a cancel keeps it.
        f.app->download_notice = "Bench log: verified 10 raw bytes in /old.";
        if (c.change)
            c.change(f);
        // Taken after the change, because the row with a running download adds a worker itself.
        // For the other rows this is false.
        const bool running_before = f.app->download_request.worker.has_value();
        f.answer(c.answer);

        // The pending download and the dialog are used up by any answer, also by a refused or
        // cancelled one, so a later answer cannot start the old selection.
        EXPECT_FALSE(f.app->pending_download);
        EXPECT_FALSE(f.app->file_dialog);
        EXPECT_EQ(f.app->collaboration_view.account_message, c.message);
        // Said in the review the folder was chosen in; once the view has gone, in the
        // projects browser.
        const std::optional<RefusalLine>& line = f.app->collaboration_view.refusal_line;
        // The account message and the refusal line go together: both are written or neither is.
        EXPECT_EQ(line.has_value(), c.message.has_value());
        if (line && c.message) {
            EXPECT_EQ(line->text, *c.message);
            // Only the row that closes the remote view expects the projects browser, since the
            // fixture leaves the review open in the others.
            EXPECT_EQ(line->window, f.app->collaboration_reads.open_remote_view
                                        ? CollaborationWindow::DownloadReview
                                        : CollaborationWindow::ProjectsBrowser);
        }
        const DownloadRequestState& state = f.app->download_request;
        if (!c.starts) {
            EXPECT_EQ(state.worker.has_value(), running_before);
            EXPECT_TRUE(f.app->download_notice);
            continue;
        }
        ASSERT_TRUE(state.worker && state.target);
        EXPECT_FALSE(f.app->download_notice);
        // Both optionals hold a value here, as the rows that start are the ones with a chosen
        // path. The path is kept as given: "/data/x/.." is not shortened, and the comparison would
        // show it.
        const std::filesystem::path parent = c.answer.value().value();
        EXPECT_EQ(state.target->destination,
                  parent / ("Morvel-" + f.recording.id + "-a0a1a2a3a4a5a6a7"));
        // The length adds up as 7 for "Morvel-", 32 for the recording id, 1 for the dash and 16
        // for eight random bytes in hex, 56 in all.
        EXPECT_EQ(state.target->destination.filename().string().size(), 56u);
        EXPECT_EQ(state.target->recording.id, f.recording.id);
    }
}

// An answer is said where the operator still looks: the review it was asked from, the
// remote window once the review has closed, the projects browser once the view has gone.
TEST(DownloadFolderAnswer, IsSaidInTheWindowThatStillShows) {
    const platform::FileDialogError broken{platform::FileDialogErrorKind::ChooserUnavailable,
                                           "zenity", "No such file or directory"};
    struct Case {
        const char* what;
        bool review_open;
        bool remote_window_open;
        CollaborationWindow said_in;
    };
    const Case cases[] = {
        {"review open", true, true, CollaborationWindow::DownloadReview},
        {"review closed", false, true, CollaborationWindow::RemoteRecording},
        {"remote window gone", false, false, CollaborationWindow::ProjectsBrowser},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Runs the row twice, once with a dialog that could not be shown and once with an expired
        // selection, because both kinds of message must land in the same window.
        for (const bool refused : {false, true}) {
            FolderAnswer f;
            if (!c.review_open)
                f.app->collaboration_view.download_review_target.reset();
            // Only the window flag changes; the open remote view itself stays in the state. The
            // fallback to the projects browser therefore also follows from the window being
            // closed, not just from the view being gone.
            f.app->collaboration_view.remote_window_open = c.remote_window_open;
            if (refused)
                ++f.app->identity.attempt_counter;  // the selection expired
            // The refused run needs a real path: a cancelled dialog would end silently and leave
            // no line to check.
            f.answer(refused
                         ? platform::FileDialogAnswer(std::optional<std::filesystem::path>("/data"))
                         : platform::FileDialogAnswer(err(broken)));
            const std::optional<RefusalLine>& line = f.app->collaboration_view.refusal_line;
            ASSERT_TRUE(line);
            EXPECT_EQ(line->text, refused ? std::string(kDownloadSelectionExpiredText)
                                          : platform::file_dialog_error_text(broken));
            EXPECT_EQ(line->window, c.said_in);
        }
    }
}

}  // namespace
}  // namespace morvel
