/*
 * Moves batches from the record queue, and after it from the reader's outcome, into the link's one
 * current slot, where lines are read in place and taken one by one. Draining fills the slot only
 * while it is empty; reading or taking a line requires it to be filled. A queued batch stays in
 * the backlog counts until its last line is taken, and those counts are what the reader checks
 * before queuing more.
 */
#include "app/capture/capture_receive.hpp"

#include <utility>

#include "support/counter.hpp"

namespace morvel {

namespace {

void make_current(CaptureHandle& link, FramedBatch batch, bool from_channel) {
    link.lines_omitted_waiting =
        saturating_add(link.lines_omitted_waiting, batch.lines_omitted_before);
    // Numbers can repeat: a set-aside batch that only counts omitted lines shares its number with
    // the batch set aside after it.
    if (!link.highest_batch || batch.batch_sequence > *link.highest_batch)
        link.highest_batch = batch.batch_sequence;
    // No line will be taken from an empty batch, so its backlog share has to be released here.
    if (batch.text_lines.empty()) {
        if (from_channel)
            release_capture_backlog(*link.backlog, batch);
        return;
    }
    CurrentCaptureBatch current;
    current.batch = std::move(batch);
    current.from_channel = from_channel;
    link.current = std::move(current);
}

// The batch_sequence the next batch would have had, as far as the monitor knows.
std::uint64_t next_sequence_seen(const CaptureHandle& link) {
    // After batch 7 this gives 8; when no batch arrived, the capture's first number is still
    // unused.
    if (!link.highest_batch)
        return link.first_batch_sequence;
    return saturating_add(*link.highest_batch, 1);
}

}  // namespace

void take_capture_outcome(CaptureHandle& link) {
    if (!link.outcome && link.outcome_slot)
        link.outcome = link.outcome_slot->take();
}

void drain_capture_batches(CaptureHandle& link) {
    take_capture_outcome(link);
    while (!link.current) {
        if (!link.channel_disconnected) {
            FramedBatch batch;
            const RecvStatus status = link.records.try_recv(batch);
            if (status == RecvStatus::Received) {
                make_current(link, std::move(batch), true);
                continue;
            }
            // While the queue is open, set-aside batches must wait even if the outcome is already
            // here, because queued lines are older.
            if (status != RecvStatus::Disconnected)
                return;
            link.channel_disconnected = true;
            // The reader leaves its end status before it closes the queue.
            take_capture_outcome(link);
            if (!link.outcome)
                link.outcome = worker_stopped_outcome(next_sequence_seen(link));
            // Lines left out after the last queued batch come before the set-aside batches.
            link.lines_omitted_waiting = saturating_add(
                link.lines_omitted_waiting, std::exchange(link.outcome->lines_omitted, 0));
        }
        if (!link.outcome || link.outcome->undelivered.empty())
            return;
        FramedBatch batch = std::move(link.outcome->undelivered.front());
        link.outcome->undelivered.pop_front();
        make_current(link, std::move(batch), false);
    }
}

CaptureLine current_capture_line(const CaptureHandle& link) {
    const CurrentCaptureBatch& current = *link.current;
    CaptureLine line;
    line.text = current.batch.text_lines[current.next];
    if (current.next < current.batch.hex_lines.size())
        line.hex = current.batch.hex_lines[current.next];
    return line;
}

void take_capture_line(CaptureHandle& link) {
    CurrentCaptureBatch& current = *link.current;
    ++current.next;
    link.consumed_lines = saturating_add(link.consumed_lines, 1);
    if (current.exhausted()) {
        if (current.from_channel && link.backlog)
            release_capture_backlog(*link.backlog, current.batch);
        link.current.reset();
    }
}

std::uint64_t capture_lines_waiting(const CaptureHandle& link) {
    // A queued batch counts whole until it is used up: with 4 of 10 lines taken it still adds 10,
    // while a set-aside one adds 6.
    std::uint64_t lines = link.backlog ? link.backlog->snapshot().queued_lines : 0;
    if (link.current && !link.current->from_channel)
        lines = saturating_add(lines, link.current->batch.line_count - link.current->next);
    if (link.outcome) {
        for (const FramedBatch& batch : link.outcome->undelivered)
            lines = saturating_add(lines, batch.line_count);
    }
    return lines;
}

bool capture_fully_drained(const CaptureHandle& link) {
    // The reader closes the queue before its thread ends, so a closed queue alone does not show
    // that it is gone.
    const bool reader_gone = !link.reader.valid() || link.reader.is_finished();
    return reader_gone && link.channel_disconnected && !link.current && link.outcome &&
           link.outcome->undelivered.empty() && link.lines_omitted_waiting == 0;
}

}  // namespace morvel
