/*
 * Runs a page job: opens the committed journal, feeds its blocks through a line framer, and offers
 * each line's text to the page builder until the page is complete, the data ends, or the job fails
 * or is cancelled. Reading starts at the journal's beginning even for a late page, because line
 * numbers come from counting. Whatever the outcome, one answer goes back.
 */
#include "app/session/local_history/local_page_worker.hpp"

#include <limits>
#include <utility>

#include "app/session/local_history/local_page_builder.hpp"
#include "domain/journal/journal_fault.hpp"
#include "domain/journal/journal_reader.hpp"
#include "framing/line_framer.hpp"
#include "framing/line_rendering.hpp"
#include "support/text_helpers.hpp"

namespace morvel {
namespace {

// Reverses the builder's numbering: with a first id of 100, a front row with id 587 gives sequence
// 488.
std::uint64_t first_row_sequence(const LocalPageBuilder& page) {
    if (page.rows.empty()) {
        return page.anchor_sequence;
    }
    const std::uint64_t id = page.rows.front()->id;
    const std::uint64_t first = page.page_source->first_record_id;
    // Either case would wrap around in the arithmetic below, so the anchor stands in.
    if (id < first || id - first == std::numeric_limits<std::uint64_t>::max()) {
        return page.anchor_sequence;
    }
    return id - first + 1;
}

LocalPageResult build_page(const LocalPageRequest& job) {
    auto cancelled = [&] { return job.cancel->load(std::memory_order_acquire); };

    auto opened = open_committed_journal(
        job.page_source.journal_path, job.page_source.expected_identity, job.page_source.committed);
    if (!opened) {
        return as_sentence("Could not open committed local capture: " +
                           format_journal_fault(opened.error()));
    }
    CommittedJournalSource& source = opened.value();

    LocalPageBuilder page = make_local_page_builder(job.page_source, job.before_anchor,
                                                    job.anchor_sequence, job.max_rows);
    // Lives outside the loop because a line may begin in one block and end in a later one.
    LineFramer framer;
    bool reached_end = false;
    // Cancellation is seen between blocks and between lines, so one long block does not hold up a
    // stop.
    while (!cancelled() && !page.done && !page.error) {
        auto next = read_next_committed_block(source);
        if (!next) {
            return as_sentence("Could not read committed local capture: " +
                               format_journal_fault(next.error()));
        }
        if (!next.value()) {
            // Set only when a read finds no more data; a page completed inside the last block
            // leaves it false.
            reached_end = true;
            // The remainder has no line end yet. It becomes a row only when the source allows a
            // tail, and still passes the builder's limit and anchor tests.
            if (job.page_source.include_tail && framer.has_pending() && !cancelled()) {
                push_local_page_row(page, render_line_text(framer.pending_line()));
            }
            break;
        }
        framer.push(next.value()->data, [&](const FramedLine& line) {
            // Lines after the page is complete are not worth rendering.
            if (page.done || page.error || cancelled()) {
                return;
            }
            push_local_page_row(page, render_line_text(line));
        });
    }
    // Tested before the page is built, so a cancelled job does not pass off a partly filled page
    // as a complete one. It also takes precedence over a builder error.
    if (cancelled()) {
        return std::string(kLocalPageCancelledText);
    }
    if (page.error) {
        return std::move(*page.error);
    }
    LocalPage out;
    out.next_page_sequence = page.next_page_sequence;
    out.first_row_sequence = first_row_sequence(page);
    out.rows.assign(std::make_move_iterator(page.rows.begin()),
                    std::make_move_iterator(page.rows.end()));
    out.reached_end = reached_end;
    // Copied, so the page carries the exact source it was read from after the job is gone.
    out.page_source = job.page_source;
    return out;
}

}  // namespace

void run_local_page_worker(LocalPageRequest job) {
    // Building comes before sending, so whoever receives the answer finds the journal no longer
    // held open by this job.
    LocalPageResult answer = build_page(job);  // the journal is closed when this returns
    (void)job.reply.try_send(answer);
}

}  // namespace morvel
