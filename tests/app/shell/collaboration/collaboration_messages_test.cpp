// The refusals because other work still ran, on an AppState whose work the test sets: each
// stays, with its window's line, while that work runs, and goes with the frame that finds it
// ended.
#include "app/shell/collaboration/collaboration_messages.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "app/authentication/account_messages.hpp"
#include "app/collaboration/service_transport.hpp"
#include "app/shell/app_state.hpp"
#include "app/shell/collaboration/publication_steps.hpp"

namespace morvel {
namespace {

// Gives a worker that fills its slot with no work behind it: the cancel flag is the one member
// set. Resetting the slot is then all it takes to end the work, so a case needs no thread and no
// waiting.
template <class Answer>
InvestigationWorker<Answer> idle_worker() {
    InvestigationWorker<Answer> worker;
    worker.cancel = make_cancel_flag();
    return worker;
}

// Each row pairs one kind of work with the message source that blames it. The loop checks that the
// message and its window line survive two frames of that work, then that the first check after its
// end removes both.
TEST(RefusalsOfEndedWork, ARefusalStaysWhileItsWorkRunsAndGoesOnceItHasEnded) {
    using S = AccountMessageSource;
    // The start and end steps must undo each other as far as running work goes; an end step that
    // left its work going would keep the refusal and fail the last two checks of the loop.
    struct Case {
        const char* name;
        S source;
        std::function<void(AppState&)> start;
        std::function<void(AppState&)> end;
    };
    const Case cases[] = {
        {"a collaboration read", S::ReadsBusy,
         [](AppState& a) { a.collaboration_reads.projects_reload = true; },
         [](AppState& a) { a.collaboration_reads.projects_reload = false; }},
        {"the whole-recording search", S::SearchBusy,
         [](AppState& a) { a.investigation.search_worker = idle_worker<HistorySearchAnswer>(); },
         [](AppState& a) { a.investigation.search_worker.reset(); }},
        {"a record inspection", S::InspectionBusy,
         [](AppState& a) { a.investigation.inspection_worker = idle_worker<InspectionAnswer>(); },
         [](AppState& a) { a.investigation.inspection_worker.reset(); }},
        {"the loaded-record filter", S::FilterBusy,
         [](AppState& a) {
             // Emplaced in the slot and given its flag there, which comes to the same as
             // idle_worker: occupied, cancellable, nothing running.
             a.investigation.filter_worker.emplace();
             a.investigation.filter_worker->cancel = make_cancel_flag();
         },
         [](AppState& a) { a.investigation.filter_worker.reset(); }},
        {"a download waiting for its folder", S::DownloadBusy,
         [](AppState& a) { a.pending_download.emplace(); },
         [](AppState& a) { a.pending_download.reset(); }},
        // "or sign in": without the download's credentials the refusal still holds.
        {"a download refused before sign-in", S::DownloadBusy,
         [](AppState& a) { a.download_request.credentials.reset(); },
         [](AppState& a) {
             // Puts back what the start step took away. A failed ASSERT leaves only this lambda,
             // so the loop body would still go on to its own checks.
             ASSERT_TRUE(install_download_access_token(a.download_request, "token").ok());
         }},
        {"a file picker", S::FilePickerBusy,
         [](AppState& a) {
             // Goes through the application's own opening call, so the dialog state is one the
             // application itself would produce; the end step empties the slot without a choice
             // having been made.
             ASSERT_TRUE(try_open_file_dialog(
                 a.file_dialog, {FileDialogKind::ChooseDownloadFolder, {}}, std::nullopt, 1));
         },
         [](AppState& a) { a.file_dialog.reset(); }},
        // A publication that has ended (its status not dismissed yet) is no longer at work.
        {"a publication", S::PublicationBusy,
         [](AppState& a) {
             // The end step leaves the publication in place and only sets its sealed flag, so a
             // check that merely asked whether a publication exists would fail this row.
             a.publication.emplace();
             a.publication->reader.stop = make_cancel_flag();
         },
         [](AppState& a) { a.publication->sealed = true; }},
        {"resume work", S::UploadResumeBusy,
         [](AppState& a) { a.upload.emplace().phase = UploadPhase::LoadingPending; },
         [](AppState& a) { a.upload->phase = UploadPhase::ResumeAvailable; }},
        {"a share start", S::SharingBusy, [](AppState& a) { a.pending_share_start.emplace(); },
         [](AppState& a) { a.pending_share_start.reset(); }},
        {"a sign-in", S::SignInBusy,
         [](AppState& a) { a.identity.last_message = SignInEvent{SignInSignedOut{1}}; },
         [](AppState& a) { a.identity.last_message.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new state for each row, so that work or text left by one row cannot hold or clear the
        // refusal of the next.
        AppState app;
        app.publish_request.session = PublishSession{};
        app.download_request.service_address =
            validate_service_origin("https://service.example.test").value();
        // Missing credentials hold DownloadBusy by themselves, as the sign-in row relies on.
        // Without this token the row that waits for a folder would keep its refusal after the
        // folder request had gone.
        ASSERT_TRUE(install_download_access_token(app.download_request, "token").ok());
        c.start(app);
        CollaborationViewState& view = app.collaboration_view;
        // The origin has to be noted before the text is set: it ties the text to the upload queue,
        // the window whose line is taken back below.
        note_refusal_origin(view, CollaborationWindow::UploadQueue);
        set_account_message_text(view, c.source, "Still running.");
        begin_refusal_frame(view);
        // Two rounds show that neither the check nor taking the line uses the refusal up. Taking
        // the line comes before the next frame begins, and the second round must find the same
        // line again.
        for (int frame = 0; frame < 2; ++frame) {
            end_refusals_of_ended_work(app);
            EXPECT_EQ(view.account_message, "Still running.");
            EXPECT_EQ(take_refusal_line(view, CollaborationWindow::UploadQueue), "Still running.");
            begin_refusal_frame(view);
        }
        c.end(app);
        // One check is enough after the end, with no new frame begun: the message and the window's
        // line have to go together, or a window would go on showing a refusal that no longer
        // holds.
        end_refusals_of_ended_work(app);
        EXPECT_FALSE(view.account_message);
        EXPECT_FALSE(view.refusal_line);
    }
}

// The live sharing windows' "still finishing" goes once no share's work and no invitation's
// answer runs; their other errors stay.
TEST(RefusalsOfEndedWork, TheLiveSharingRefusalGoesOnceTheSharingWorkHasEnded) {
    // Built with the application's own formatter, so the comparison follows any change of wording.
    const std::string busy =
        format_service_error(ServiceError::of(ServiceError::Kind::StillFinishing));
    // There is no source field here: all rows share the one StillFinishing error, and each shows a
    // different kind of work that is enough to keep it.
    struct Case {
        const char* name;
        std::function<void(AppState&)> start;
        std::function<void(AppState&)> end;
    };
    const Case cases[] = {
        {"a publication at work",
         [](AppState& a) {
             // This publication ends by its cancelled flag, where the account message test uses
             // sealed. Either flag alone has to count as the end of its work.
             a.publication.emplace();
             a.publication->reader.stop = make_cancel_flag();
         },
         [](AppState& a) { a.publication->cancelled = true; }},
        {"a share start", [](AppState& a) { a.pending_share_start.emplace(); },
         [](AppState& a) { a.pending_share_start.reset(); }},
        {"a live share", [](AppState& a) { a.live_sharing.share.emplace(); },
         [](AppState& a) { a.live_sharing.share.reset(); }},
        {"an accepted stream", [](AppState& a) { a.live_sharing.accepted_stream.emplace(); },
         [](AppState& a) { a.live_sharing.accepted_stream.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppState app;
        // The work is started before the error is set, so the first check already finds a reason
        // to keep the error.
        c.start(app);
        set_live_sharing_error(app.live_sharing,
                               ServiceError::of(ServiceError::Kind::StillFinishing));
        end_refusals_of_ended_work(app);
        EXPECT_EQ(app.live_sharing.error_text, busy);
        c.end(app);
        end_refusals_of_ended_work(app);
        EXPECT_FALSE(app.live_sharing.error_text);
    }
    // Nothing runs in this state, so only the kind of error can save it: AccessDenied is not tied
    // to any work and must outlive the check.
    AppState app;
    set_live_sharing_error(app.live_sharing, ServiceError::of(ServiceError::Kind::AccessDenied));
    end_refusals_of_ended_work(app);
    EXPECT_TRUE(app.live_sharing.error_text);
}

// The presence section's "still finishing" goes once its worker has ended; its other errors
// stay.
TEST(RefusalsOfEndedWork, ThePresenceRefusalGoesOnceItsWorkerHasEnded) {
    const PresenceError busy =
        PresenceError::service(ServiceError::of(ServiceError::Kind::StillFinishing));
    AppState app;
    // The filled slot is what counts as work; of the worker's members only the cancel flag is
    // given a value.
    app.presence.worker = PresenceWorker{{}, {}, make_cancel_flag(), {}, {}};
    app.presence.last_error = busy;
    end_refusals_of_ended_work(app);
    EXPECT_EQ(app.presence.last_error, busy);
    app.presence.worker.reset();
    end_refusals_of_ended_work(app);
    EXPECT_FALSE(app.presence.last_error);

    // The worker slot is still empty from the reset above, the very condition that has just
    // removed the other error, so LeaseEnded stays because of its kind.
    app.presence.last_error = PresenceError::of(PresenceError::Kind::LeaseEnded);
    end_refusals_of_ended_work(app);
    EXPECT_TRUE(app.presence.last_error);
}

// The other messages are no refusal of work: a frame in which nothing runs keeps them.
TEST(RefusalsOfEndedWork, OtherMessagesStayWhenNothingRuns) {
    using S = AccountMessageSource;
    // These sources are not tied to running work. The text is the same for each, so the source
    // alone decides whether a message is kept.
    for (const S source : {S::Other, S::Uploads, S::ShareStart, S::AccountLinking, S::Projects,
                           S::Export, S::Administration}) {
        SCOPED_TRACE(static_cast<int>(source));
        AppState app;
        set_account_message_text(app.collaboration_view, source, "Said.");
        end_refusals_of_ended_work(app);
        EXPECT_EQ(app.collaboration_view.account_message, "Said.");
    }
}

}  // namespace
}  // namespace morvel
