/*
 * Builds a page from lines offered one at a time, starting with the journal's first. Each offered
 * line is numbered before anything else is decided, then tested against the source's line limit,
 * the anchor and the room left. The builder stops for good once `done` or `error` is set, and
 * ignores lines offered after that.
 */
#include "app/session/local_history/local_page_builder.hpp"

#include <limits>
#include <utility>

#include "support/counter.hpp"

namespace morvel {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

}  // namespace

LocalPageBuilder make_local_page_builder(const LocalHistorySource& source, bool before_anchor,
                                         std::uint64_t anchor_sequence, std::uint64_t max_rows) {
    LocalPageBuilder page;
    page.before_anchor = before_anchor;
    page.anchor_sequence = anchor_sequence;
    page.page_source = &source;
    page.max_rows = max_rows;
    return page;
}

// Must give the same cost when a row is added and when it is dropped, or used_bytes would drift;
// records are const, so it does.
std::uint64_t local_row_cost(const LogRecord& record) {
    return saturating_add(kLocalRowBaseCost, log_record_text_bytes(record));
}

void push_local_page_row(LocalPageBuilder& page, std::string text) {
    if (page.done || page.error) {
        return;
    }
    if (page.line_counter == kMax) {
        page.error = "Local parsed record sequence exhausted.";
        return;
    }
    // Lines outside the page are counted too, since both the anchor and the record ids depend on
    // the position in the whole journal.
    const std::uint64_t sequence = ++page.line_counter;
    if (sequence > page.page_source->line_limit) {
        page.done = true;
        return;
    }
    if (page.before_anchor) {
        if (sequence >= page.anchor_sequence) {
            page.next_page_sequence = sequence;
            page.done = true;
            return;
        }
    } else if (sequence < page.anchor_sequence) {
        return;
    }

    std::optional<std::uint64_t> id = checked_add(page.page_source->first_record_id, sequence - 1);
    if (!id) {
        page.error = "Local record identifier cannot be represented.";
        return;
    }
    auto record = std::make_shared<const LogRecord>(build_log_record(*id, text));
    const std::uint64_t cost = local_row_cost(*record);

    auto fits = [&] {
        return page.used_rows < page.max_rows &&
               saturating_add(page.used_bytes, cost) <= page.byte_budget;
    };
    if (page.before_anchor) {
        // Keep the newest rows: make room by dropping the oldest.
        while (!fits()) {
            if (page.rows.empty()) {
                page.error = "A local parsed row exceeds the page byte budget.";
                return;
            }
            const std::uint64_t dropped = local_row_cost(*page.rows.front());
            page.rows.pop_front();
            page.used_rows = page.used_rows == 0 ? 0 : page.used_rows - 1;
            page.used_bytes = page.used_bytes < dropped ? 0 : page.used_bytes - dropped;
        }
    } else if (!fits()) {
        // A row that does not fit an empty page would end every page from it on without a
        // row, each pointing at that same row for the next one.
        if (page.rows.empty()) {
            page.error = "A local parsed row exceeds the page byte budget.";
            return;
        }
        // The row that did not fit is built again by the next page: from anchor 1 with 512 small
        // rows, that page starts at 513.
        page.next_page_sequence = sequence;
        page.done = true;
        return;
    }
    page.rows.push_back(std::move(record));
    page.used_rows += 1;
    page.used_bytes = saturating_add(page.used_bytes, cost);
}

}  // namespace morvel
