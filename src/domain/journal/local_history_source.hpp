// LocalHistorySource: the committed part of a capture's journal that a monitor pages through,
// as the monitor describes it when its local history window opens.
#pragma once

#include <cstdint>
#include <filesystem>

#include "domain/journal/raw_journal_format.hpp"

namespace morvel {

struct LocalHistorySource {
    std::filesystem::path journal_path;  // the capture's .mvlraw file
    JournalIdentity expected_identity;   // the identity the file must have
    Position committed;                  // the committed cursor to read up to
    // The id of the record made from the journal's first line: the line with sequence s
    // becomes the record with id first_record_id + s - 1.
    std::uint64_t first_record_id = 0;
    // The highest line sequence that may be paged; later lines are not looked at.
    std::uint64_t line_limit = 0;
    // Whether bytes after the last LF before the committed cursor show as one more,
    // unterminated, line.
    bool include_tail = false;

    friend bool operator==(const LocalHistorySource&, const LocalHistorySource&) = default;
};

}  // namespace morvel
