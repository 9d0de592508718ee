// The local page worker: reads a capture's journal from its start up to the committed cursor
// that the monitor names, cuts the raw bytes into lines exactly as the capture did, numbers
// them, and answers once with the lines that fall into the requested page as log records
// (see local_page_builder.hpp for the paging rule). It runs one job on its own thread and
// ends; the journal is only read.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "domain/journal/local_history_source.hpp"
#include "domain/log/log_record.hpp"
#include "support/cancel_flag.hpp"
#include "support/channel.hpp"

namespace morvel {

inline constexpr char kLocalPageWorkerName[] = "morvel-local-page";
inline constexpr char kLocalPageCancelledText[] = "Local page request cancelled.";

struct LocalPage {
    // Where a following page starts, when this one stopped on a line it does not hold.
    std::optional<std::uint64_t> next_page_sequence;
    LocalHistorySource page_source;                         // the job's source, unchanged
    std::vector<std::shared_ptr<const LogRecord>> rows;  // oldest first
    // The line sequence of the first row; the anchor when there is none.
    std::uint64_t first_row_sequence = 0;
    bool reached_end = false;  // the reading reached the committed cursor
};

// The one answer of a job: a page, or a failure sentence.
using LocalPageResult = std::variant<LocalPage, std::string>;

struct LocalPageRequest {
    bool before_anchor = false;  // true: the rows that end just before the anchor
    std::uint64_t anchor_sequence = 1;
    Sender<LocalPageResult> reply;  // room for one answer
    LocalHistorySource page_source;
    SharedCancelFlag cancel;
    std::uint64_t max_rows = 512;
};

// The thread body: sends exactly one answer, also when cancelled or failed, and ends.
void run_local_page_worker(LocalPageRequest job);

}  // namespace morvel
