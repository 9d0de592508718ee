/*
 * Checks what a single drain of the remote view's workers leaves in the application state. Each
 * test that needs an answer plants a worker slot that has already ended, with its answer waiting
 * in the channel or with none, and then calls drain_remote_view_results on the test's own thread,
 * so nothing waits or depends on timing. The planted workers carry the investigation's current
 * scope, so their answers belong to the view that is open. A refusal can close that view or end
 * the session, and this decides what becomes of answers drained after it.
 */
#include "app/shell/collaboration/remote_view_results.hpp"

#include <gtest/gtest.h>

#include "app/shell/collaboration/remote_view_fixture.hpp"

namespace morvel {
namespace {

using namespace remote_view_test;
using SK = ServiceError::Kind;

constexpr char kWorkerStoppedText[] = "The investigation worker stopped. Retry the action.";

// A worker slot whose thread has ended, holding `answer` (none: it ended without one).
template <class Answer>
InvestigationWorker<Answer> ended_worker(SharedInvestigationScope scope,
                                         std::optional<Answer> answer) {
    // One place is enough, since at most one answer is sent. The sender is destroyed on return, so
    // nothing can arrive later than what is queued here.
    auto [sender, receiver] = make_channel<Answer>(1);
    if (answer)
        static_cast<void>(sender.try_send(std::move(*answer)));
    // The cancel flag is new for each worker, so raising it cancels this one alone. The last
    // member stays empty because no thread is started here.
    return {std::move(receiver), std::move(scope), make_cancel_flag(), {}};
}

// The test framework builds a new object for each test, so every test starts with the view open
// and signed in, whatever the one before it closed.
class RemoteViewResults : public ::testing::Test, protected RemoteViewApp {
  protected:
    void end_search(std::optional<HistorySearchAnswer> answer) {
        app.investigation.search_worker =
            ended_worker<HistorySearchAnswer>(app.investigation.scope, std::move(answer));
    }
};

// The search window shows its failure; the browser's notice line is the export's alone.
TEST_F(RemoteViewResults, ASearchWithoutAnswerDropsThePageAndSaysTheWorkerStoppedInItsWindow) {
    // A page is held beforehand so that its loss can be seen; with an empty slot the check after
    // the drain would hold without proving anything.
    app.investigation.search_page = std::make_shared<HistoryPage>();
    end_search(std::nullopt);
    drain_remote_view_results(app);
    EXPECT_FALSE(app.investigation.search_worker);
    EXPECT_FALSE(app.investigation.search_page);
    ASSERT_TRUE(app.investigation.search_error);
    EXPECT_EQ(format_investigation_error(*app.investigation.search_error), kWorkerStoppedText);
    EXPECT_FALSE(app.investigation_notice);

    // A page answers into the held page; a cancelled search leaves no trace.
    auto page = std::make_shared<const HistoryPage>();
    end_search(HistorySearchAnswer{page});
    drain_remote_view_results(app);
    // Pointers are compared, so the held page is the very object the worker answered with.
    EXPECT_EQ(app.investigation.search_page, page);
    end_search(HistorySearchAnswer{InvestigationError::of(InvestigationError::Kind::Cancelled)});
    // The flag is raised as well as the answer saying Cancelled. Unlike the worker that gave no
    // answer, this one must leave the earlier page in place.
    request_cancel(*app.investigation.search_worker->cancel);
    drain_remote_view_results(app);
    EXPECT_EQ(app.investigation.search_page, page);
    EXPECT_FALSE(app.investigation_notice);
}

// Losing access or the service closes the view but keeps the sign-in, a required sign-in ends
// both, and a conflict leaves both as they were.
TEST_F(RemoteViewResults, AServiceRefusalClosesTheViewOrTheSession) {
    struct Case {
        SK kind;
        bool view_open_after;
        bool signed_in_after;
    };
    const Case cases[] = {
        {SK::AccessDenied, false, true},
        {SK::Unavailable, false, true},
        {SK::SignInRequired, false, false},
        {SK::Conflict, true, true},
    };
    for (const Case& c : cases) {
        // Each case needs its own application, because a refusal that closed the view would leave
        // the next case nothing to close.
        RemoteViewApp fresh;
        const ServiceError error = ServiceError::of(c.kind);
        fresh.app.investigation.search_worker = ended_worker<HistorySearchAnswer>(
            fresh.app.investigation.scope, HistorySearchAnswer{InvestigationError::service(error)});
        drain_remote_view_results(fresh.app);
        EXPECT_EQ(fresh.app.remote_view_tab.has_value(), c.view_open_after) << error.tag();
        EXPECT_EQ(fresh.app.collaboration_reads.sign_in_credential != nullptr, c.signed_in_after)
            << error.tag();
        // The search window shows the refusal, not the browser's notice line.
        EXPECT_FALSE(fresh.app.investigation_notice) << error.tag();
    }
}

// The search answer is handled before the inspection answer. The tab is still the active one, so
// the copied text would have reached the clipboard had the denial not closed the view first.
TEST_F(RemoteViewResults, AnOutcomeThatClosesTheViewDropsTheLaterOnes) {
    app.investigation.search_worker = ended_worker<HistorySearchAnswer>(
        app.investigation.scope,
        HistorySearchAnswer{InvestigationError::service(ServiceError::of(SK::AccessDenied))});
    app.investigation.inspection_worker = ended_worker<InspectionAnswer>(
        app.investigation.scope, InspectionAnswer{RecordCopyText{"raw line"}});
    drain_remote_view_results(app);
    EXPECT_FALSE(app.remote_view_tab);
    EXPECT_FALSE(app.frame.window.clipboard_text);
}

TEST_F(RemoteViewResults, CopiedTextReachesTheClipboardOnlyFromTheActiveTab) {
    const auto copy = [this] {
        app.investigation.inspection_worker = ended_worker<InspectionAnswer>(
            app.investigation.scope, InspectionAnswer{RecordCopyText{"raw \x1b line"}});
        drain_remote_view_results(app);
    };
    // Any id other than the view's own monitor makes its tab inactive.
    app.monitor_set.active_monitor_id = monitor_id + 1;
    copy();
    EXPECT_FALSE(app.frame.window.clipboard_text);
    app.monitor_set.active_monitor_id = monitor_id;
    copy();
    // The escape byte arrives unchanged: the raw text is copied, not a printable form of it.
    EXPECT_EQ(app.frame.window.clipboard_text, "raw \x1b line");
}

// The filter recorded beside the worker says "boot" while the current one says "error". The slot
// is emptied, yet a stale answer counts neither as a result nor as a failure.
TEST_F(RemoteViewResults, AFilterAnswerForAnOlderFilterIsDiscarded) {
    LoadedFilterWorker worker{ended_worker<LoadedFilterAnswer>(
                                  app.investigation.scope, LoadedFilterAnswer{filter_result(3)}),
                              LoadedRecordFilter{"boot", LogLevelSet::all()}};
    app.investigation.filter_worker = std::move(worker);
    app.investigation.filter.search_text = "error";
    drain_remote_view_results(app);
    EXPECT_FALSE(app.investigation.filter_worker);
    EXPECT_FALSE(app.investigation.filter_result);
    EXPECT_FALSE(app.investigation.filter_error);
}

TEST_F(RemoteViewResults, ExportOutcomesSetTheNotice) {
    EXPECT_EQ(
        investigation_notice_text(Exported{"/home/op/out.log", std::nullopt, nullptr, 10, 12, 40}),
        "Exported 10 of 12 matching records from 40 loaded records to /home/op/out.log.");
    // A failure that names a partial file gets a second sentence with its path; the "Disk full."
    // case below has no path and shows its message alone.
    EXPECT_EQ(investigation_notice_text(InvestigationFailed{
                  "/home/op/out.log.part",
                  InvestigationError::file_system("Could not write the export."), nullptr}),
              "Could not write the export. Partial file preserved at /home/op/out.log.part.");

    // The worker answers with the path and the 10 written records; the 12 and 40 come from this
    // run. The fixture loads just three records, so the notice shows that the totals are not
    // counted again.
    app.investigation.export_run = ExportRun{"", LogLevelSet::all(), "t", 12, 40, "/x/out.log"};
    app.investigation.export_progress = std::make_shared<std::atomic<std::uint64_t>>(10);
    app.investigation.export_worker =
        ExportWorker{ended_worker<FilteredTextExportAnswer>(
                         app.investigation.scope,
                         FilteredTextExportAnswer{ExportSaved{"/x/out.log", std::nullopt, 10}}),
                     window};
    drain_remote_view_results(app);
    EXPECT_FALSE(app.investigation.export_worker);
    EXPECT_FALSE(app.investigation.export_progress);
    EXPECT_EQ(app.investigation_notice,
              "Exported 10 of 12 matching records from 40 loaded records to /x/out.log.");
    ASSERT_TRUE(app.investigation.export_status);
    EXPECT_TRUE(std::holds_alternative<ExportStatusExported>(*app.investigation.export_status));

    app.investigation.export_worker =
        ExportWorker{ended_worker<FilteredTextExportAnswer>(
                         app.investigation.scope,
                         FilteredTextExportAnswer{ExportFailed{
                             std::nullopt, InvestigationError::file_system("Disk full.")}}),
                     window};
    drain_remote_view_results(app);
    EXPECT_EQ(app.investigation_notice, "Disk full.");
}

TEST_F(RemoteViewResults, WithoutAViewEveryFrameResetsAndClearsTheNotice) {
    app.investigation_notice = "Exported 1 of 1 matching records from 1 loaded records to /a.";
    // The monitor and the 4 equal the fixture's monitor_id and attempt_counter, so the missing
    // view is what drops the pending export, not a mismatch in those values.
    app.pending_export = PendingExportDestination{filter_result(1), monitor_id, 4};
    app.investigation.filter.search_text = "error";
    app.remote_view_tab.reset();
    // The second pass runs over state that is already reset and must end the same way.
    for (int frame = 0; frame < 2; ++frame) {
        drain_remote_view_results(app);
        EXPECT_FALSE(app.investigation_notice);
        EXPECT_FALSE(app.pending_export);
        EXPECT_FALSE(app.investigation.scope);
        EXPECT_TRUE(app.investigation.filter.search_text.empty());
    }
}

}  // namespace
}  // namespace morvel
