/*
 * Turns a monitor's journal status into a source that pins what the pages may read, and keeps the
 * window's fields in step with its one page job. Only an accepted page request marks the page as
 * pending. Letting go of a journal cancels the job but leaves it in its slot, so no other page can
 * start until the slot has been emptied.
 */
#include "app/session/local_history/local_history_window.hpp"

#include <utility>

#include "app/preferences/path_components.hpp"

namespace morvel {

std::optional<LocalHistorySource> committed_journal_snapshot(const SharedJournalStatus& status,
                                                          std::uint64_t capture_first_record_id,
                                                          std::uint64_t capture_received_lines) {
    if (!status) {
        return std::nullopt;
    }
    // Taken once, so that path, identity, committed position and final state are not read from a
    // moving status at different moments.
    JournalSnapshot snapshot = snapshot_journal_status(*status);
    if (!snapshot.identity || !snapshot.journal_path) {
        return std::nullopt;
    }
    LocalHistorySource source;
    source.journal_path = std::move(*snapshot.journal_path);
    source.expected_identity = *snapshot.identity;
    source.committed = snapshot.committed_position;
    source.first_record_id = capture_first_record_id;
    source.line_limit = capture_received_lines;
    // An unfinished last line may become a row only when the journal was finalized without a
    // failure; before that, later bytes could still complete it.
    source.include_tail = snapshot.failure_text ? false : snapshot.finalized;
    return source;
}

bool is_same_history_journal(const LocalHistoryWindowState& window, const LocalHistorySource& source) {
    return window.history_source && window.history_source->expected_identity == source.expected_identity &&
           same_path_components(window.history_source->journal_path, source.journal_path) &&
           window.history_source->first_record_id == source.first_record_id;
}

void reset_local_history_state(LocalHistoryWindowState& window) {
    if (window.page_worker.job) {
        window.page_worker.job->cancel->store(true, std::memory_order_release);
    }
    // Job numbers start at 1, so a job still being stopped no longer matches the slot's number.
    window.page_worker.page_request_id = 0;
    window.history_open = false;
    window.history_visible = false;
    window.history_title.reset();
    window.page_state.reset();
    window.history_source.reset();
    window.page_pending = false;
    window.page_failure.reset();
}

void show_local_history_without_source(LocalHistoryWindowState& window, std::string text) {
    // Taken out first because the reset clears the title. The monitor id needs no such care: the
    // reset leaves it alone.
    std::optional<std::string> title = std::move(window.history_title);
    reset_local_history_state(window);
    window.history_open = true;
    window.history_visible = true;
    window.history_title = std::move(title);
    window.request_failure = std::move(text);
    window.request_failure_drawn = false;
}

Result<void, std::string> request_local_history_page(LocalHistoryWindowState& window,
                                                     std::optional<std::uint64_t> start,
                                                     std::optional<std::uint64_t> end) {
    if (!window.history_source) {
        return err(std::string("Open a capture journal first."));
    }
    const bool before_anchor = end.has_value();
    // `end` wins when both are given: an end of 488 asks for lines up to 487.
    const std::uint64_t anchor = end ? *end : start.value_or(1);
    auto requested = request_local_page(window.page_worker, *window.history_source, before_anchor, anchor);
    // A refusal changes neither the pending flag nor the failure texts; the caller decides how to
    // show it.
    if (!requested) {
        return err(std::move(requested.error()));
    }
    window.page_pending = true;
    window.request_failure.reset();
    window.page_failure.reset();
    return {};
}

}  // namespace morvel
