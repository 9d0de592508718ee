// LocalPageBuilder: one page of a monitor's local history under construction. The local page
// worker replays the journal's lines in order and offers each one's display text to
// push_local_page_row, which numbers the line and decides whether it belongs to the page.
//
// Lines are numbered from 1 over the whole journal, so a line has the same sequence, and its
// record the same id, in every page. A page "from" an anchor takes the lines from the anchor
// on until a row no longer fits; a page "before" an anchor keeps a sliding window of the
// newest lines that end just before it. A page holds at most max_rows rows and byte_budget
// bytes of estimated record memory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "domain/journal/local_history_source.hpp"
#include "domain/log/log_record.hpp"
#include "domain/log/record_handles.hpp"

namespace morvel {

inline constexpr std::uint64_t kLocalPageMaxRows = 512;
inline constexpr std::uint64_t kLocalPageByteBudget = 4194304;  // 4 MiB
// The fixed part of a record's estimated memory.
inline constexpr std::uint64_t kLocalRowBaseCost = 448;

struct LocalPageBuilder {
    bool before_anchor = false;
    std::uint64_t anchor_sequence = 0;
    // Where a following page starts: the line this page stopped on without taking it.
    std::optional<std::uint64_t> next_page_sequence;
    RecordHandles rows;
    std::optional<std::string> error;
    const LocalHistorySource* page_source = nullptr;  // the job's source, outliving the builder
    std::uint64_t max_rows = kLocalPageMaxRows;
    std::uint64_t byte_budget = kLocalPageByteBudget;
    std::uint64_t used_rows = 0;
    std::uint64_t used_bytes = 0;
    std::uint64_t line_counter = 0;  // the sequence of the last line seen
    bool done = false;
};

LocalPageBuilder make_local_page_builder(const LocalHistorySource& source, bool before_anchor,
                                         std::uint64_t anchor_sequence, std::uint64_t max_rows);

// The estimated memory of a record: 448 bytes plus its texts.
std::uint64_t local_row_cost(const LogRecord& record);

// Offers the next line of the journal, as its display text, to the page.
void push_local_page_row(LocalPageBuilder& page, std::string text);

}  // namespace morvel
