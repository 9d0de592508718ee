/*
 * Pins the exact text and the tag number of source sync errors with one table. An entry pairs an
 * error with its text, and its place in the table is also the tag it must have, so the order of
 * entries is part of the test. Two checks after the loop try other steps and details.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/local_publication/source_sync_error.hpp"

namespace morvel {
namespace {

using SourceSyncKind = SourceSyncError::Kind;

TEST(SourceSyncErrorText, EveryKindHasItsText) {
    const std::string copy_failed =
        "The recovery copy could not be completed. Original and any partial recovery files are "
        "preserved.";
    // Tags 0 to 4 belong to the five journal faults, which share one text, and 5 to 11 to the
    // other kinds. An entry put in the middle shifts the tags expected of those after it.
    const std::vector<std::pair<SourceSyncError, std::string>> cases = {
        {SourceSyncError::journal(JournalFault::invalid_operation("empty raw block")), copy_failed},
        {SourceSyncError::journal(JournalFault::io("No space left on device")), copy_failed},
        {SourceSyncError::journal(JournalFault::quota_reached(67108864)), copy_failed},
        {SourceSyncError::journal(JournalFault::closed_or_faulted()), copy_failed},
        {SourceSyncError::journal(JournalFault::damaged(true, 52, "frame")), copy_failed},
        {SourceSyncError::message("Choose a capture to publish."), "Choose a capture to publish."},
        {SourceSyncError::of(SourceSyncKind::SourceChanged),
         "The source no longer matches its saved synchronization proof. Original evidence is "
         "preserved."},
        {SourceSyncError::busy("lock source", "Resource temporarily unavailable"),
         "The source is still owned by an active capture or another incompatible operation."},
        {SourceSyncError::of(SourceSyncKind::ReviewRequired),
         "Review the recoverable source before including any unproven bytes or termination."},
        {SourceSyncError::of(SourceSyncKind::Cancelled),
         "Source preparation cancelled. Original and any partial recovery files are preserved."},
        {SourceSyncError::of(SourceSyncKind::WorkerStopped),
         "The source worker stopped without a result. Original evidence is preserved."},
        {SourceSyncError::step_failed("lock source", "Permission denied"),
         "Could not lock source. Original and any partial recovery files are preserved."},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cases[i].first.tag(), i);
        EXPECT_EQ(source_sync_error_to_string(cases[i].first), cases[i].second);
    }
    // Neither the step nor the system detail of a busy error reaches its text: another step with
    // an empty detail still gives entry 7's sentence.
    EXPECT_EQ(source_sync_error_to_string(SourceSyncError::busy("open source read lease", {})),
              cases[7].second);
    // The step is written after "Could not ", while the detail, here "Input/output error", is left
    // out.
    EXPECT_EQ(source_sync_error_to_string(
                  SourceSyncError::step_failed("read recoverable source", "Input/output error")),
              "Could not read recoverable source. Original and any partial recovery files are "
              "preserved.");
}

}  // namespace
}  // namespace morvel
