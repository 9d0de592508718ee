/*
 * Pins the exact sentence that format_journal_fault gives for each way of making a fault used
 * here, since other tests compare against the same texts.
 */
#include "domain/journal/journal_fault.hpp"

#include <gtest/gtest.h>

namespace morvel {
namespace {

TEST(JournalFault, DisplaySentences) {
    EXPECT_EQ(format_journal_fault(JournalFault::invalid_operation("empty raw block")),
              "Invalid raw journal operation: empty raw block");
    EXPECT_EQ(format_journal_fault(JournalFault::io("No space left on device")),
              "Raw journal I/O failed: No space left on device");
    // The limit is printed as a plain count of bytes, with no unit conversion.
    EXPECT_EQ(format_journal_fault(JournalFault::quota_reached(67108864)),
              "Raw journal reached its 67108864-byte disk quota; received bytes may remain "
              "unsaved.");
    EXPECT_EQ(format_journal_fault(JournalFault::closed_or_faulted()),
              "Raw journal is closed or faulted; preserve it and start a new epoch.");
    // The first argument picks the word: true gives "truncated", false gives "corrupt". The offset
    // is printed even when it is 0.
    EXPECT_EQ(format_journal_fault(JournalFault::damaged(true, 0, "incomplete header")),
              "Raw journal is truncated after validated file offset 0: incomplete header");
    EXPECT_EQ(format_journal_fault(JournalFault::damaged(false, 89, "frame checksum mismatch")),
              "Raw journal is corrupt after validated file offset 89: frame checksum mismatch");
}

}  // namespace
}  // namespace morvel
