/*
 * Joins rows into clipboard text, either in the calling frame or on a detached worker, and hands
 * the result over through one locked cell. start_row_copy picks the road, and take_copy_outcome
 * later collects what a worker or a failed spawn left there. Replacing the cell's entry is also
 * how a job is cancelled, since that destroys the token its worker watches.
 */
#include "app/session/monitors/copy_job.hpp"

#include <utility>

namespace morvel {

bool copies_directly(const RowsToCopy& rows) {
    if (rows.records.size() > kDirectCopyRows)
        return false;
    std::size_t estimate = 0;
    for (const auto& record : rows.records) {
        if (record)
            estimate += copy_line_size(*record) + 1;
        // Tested inside the loop so that a huge row ends the sum early. A total of exactly 131072
        // bytes is still direct, 131073 is not.
        if (estimate > kDirectCopyBytes)
            return false;
    }
    return true;
}

void copy_rows_worker(const RowsToCopy& rows, const std::weak_ptr<CopyJobToken>& token,
                      CopyJobCell& cell) {
    std::string text;
    for (const auto& record : rows.records) {
        if (token.expired())
            return;  // abandoned: nothing is delivered
        if (record && (!rows.filter || copy_filter_keeps(*rows.filter, *record)))
            append_copy_line(text, *record);
    }
    std::lock_guard lock(cell.mutex);
    auto* pending = std::get_if<copy_job_state::Pending>(&cell.state);
    // The check in the loop can be out of date by now, so ownership is tested again under the
    // lock. Comparing tokens keeps an old worker from filling a newer job's entry.
    const auto mine = token.lock();
    if (pending != nullptr && mine != nullptr && pending->token == mine)
        cell.state = copy_job_state::Ready{std::move(text)};
}

CopyStart start_row_copy(RowCopy& copy, RowsToCopy rows) {
    CopyStart start;
    if (copies_directly(rows)) {
        {
            std::lock_guard lock(copy.cell->mutex);
            copy.cell->state = copy_job_state::Idle{};
        }
        start.clipboard_text = format_rows_for_copy(rows);
        return start;
    }
    auto token = std::make_shared<CopyJobToken>();
    std::weak_ptr<CopyJobToken> handle = token;
    {
        // Pending is stored before the spawn; otherwise a quick worker would find no entry of its
        // own and drop its text.
        std::lock_guard lock(copy.cell->mutex);
        copy.cell->state = copy_job_state::Pending{std::move(token)};
    }
    // The thread may outlive the caller, so it shares ownership of the rows and the cell, but
    // holds the token only weakly.
    auto shared_rows = std::make_shared<const RowsToCopy>(std::move(rows));
    auto started = copy.spawn("morvel-copy", [shared_rows, handle, cell = copy.cell] {
        copy_rows_worker(*shared_rows, handle, *cell);
    });
    if (!started) {
        std::lock_guard lock(copy.cell->mutex);
        copy.cell->state = copy_job_state::Failed{std::move(started.error())};
        start.repaint_now = true;
        return start;
    }
    started->release();  // never joined: the thread ends on its own
    return start;
}

CopyOutcome take_copy_outcome(CopyJobCell& cell) {
    CopyOutcome outcome;
    std::lock_guard lock(cell.mutex);
    if (auto* ready = std::get_if<copy_job_state::Ready>(&cell.state)) {
        outcome.clipboard_text = std::move(ready->text);
        cell.state = copy_job_state::Idle{};
    } else if (auto* failed = std::get_if<copy_job_state::Failed>(&cell.state)) {
        outcome.failure = std::move(failed->text);
        cell.state = copy_job_state::Idle{};
    }
    return outcome;
}

bool copy_job_pending(CopyJobCell& cell) {
    std::lock_guard lock(cell.mutex);
    return std::holds_alternative<copy_job_state::Pending>(cell.state);
}

}  // namespace morvel
