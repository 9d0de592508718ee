#include "app/capture/capture_reader.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "framing/line_framer.hpp"
#include "support/counter.hpp"
#include "support/text_helpers.hpp"

namespace morvel {

namespace {

// Joins the lines of `later` to `batch`, which then stands for both: the later batch number,
// and the sums of their line counts and estimates (so the estimate stays what the backlog
// counts and the monitor releases).
void join_batch(FramedBatch& batch, const FramedBatch& later) {
    for (const std::string_view text : later.text_lines) {
        batch.text_lines.push_back(text);
    }
    for (const std::string_view hex : later.hex_lines) {
        batch.hex_lines.push_back(hex);
    }
    batch.batch_sequence = later.batch_sequence;
    batch.line_count = saturating_add(batch.line_count, later.line_count);
    batch.estimated_bytes = saturating_add(batch.estimated_bytes, later.estimated_bytes);
}

class CaptureReader {
  public:
    explicit CaptureReader(CaptureJob job)
        : job_(std::move(job)), next_batch_sequence_(job_.first_batch_sequence) {}

    void run() {
        open_journal();
        CaptureStopReason reason = run_passes();
        finish(std::move(reason));
    }

  private:
    void open_journal() {
        if (!job_.journal || !job_.journal_status) {
            return;
        }
        auto created = create_raw_journal(job_.journal->captures_folder, job_.journal->quota,
                                          job_.journal_status, job_.journal_system);
        if (created) {
            writer_.emplace(std::move(created).value());
        } else {
            // The sentence the journal status holds for the same fault.
            creation_failure_ = as_sentence(format_journal_fault(created.error()));
        }
    }

    CaptureStopReason run_passes() {
        for (;;) {
            if (auto stop = pass()) {
                return std::move(*stop);
            }
        }
    }

    // One pass of the loop; a reason when the capture stops. The pass waits once, in the port,
    // for the device's output or for room for the command being sent, whichever comes first;
    // it then writes what the device takes and reads what has arrived.
    std::optional<CaptureStopReason> pass() {
        pin_sharing_position();
        if (creation_failure_) {
            return CaptureStopReason::storage_failed(*creation_failure_);
        }
        if (stop_requested()) {
            return CaptureStopReason::of(CaptureStopCode::StopRequested);
        }
        if (next_batch_sequence_ >= kCaptureBatchSequenceLimit) {
            return CaptureStopReason::of(CaptureStopCode::BatchLimitReached);
        }
        if (!sending_) {
            if (auto stop = take_command()) {
                return stop;
            }
        }

        const std::size_t chunk = static_cast<std::size_t>(
            std::clamp<std::uint64_t>(job_.limits.read_chunk_bytes, 1, kCaptureReadBufferBytes));
        platform::PortExchange io =
            job_.port->exchange(std::span(buffer_).first(chunk), unsent_command_bytes());
        std::optional<CaptureStopReason> write_stop = note_written(io);
        std::optional<CaptureStopReason> read_stop = take_port_read(std::move(io.read), chunk);
        // The write came first in the pass; what had arrived is journaled before it ends the
        // capture.
        return write_stop ? std::move(write_stop) : std::move(read_stop);
    }

    // What is left to write of the command being sent; empty when none is.
    std::span<const std::uint8_t> unsent_command_bytes() const {
        if (!sending_) {
            return {};
        }
        return std::span<const std::uint8_t>(sending_->bytes).subspan(sending_->written);
    }

    // Counts what the device took of the command being sent; a command taken whole is done and
    // its bytes are released. A device that took nothing yet (no room, or an interrupted write)
    // is written to again in the next pass; any other failure ends the capture.
    std::optional<CaptureStopReason> note_written(platform::PortExchange& io) {
        if (!sending_) {
            return std::nullopt;
        }
        const std::size_t unsent = sending_->bytes.size() - sending_->written;
        sending_->written += std::min(io.written, unsent);
        if (io.write_error && io.write_error->kind != platform::PortErrorKind::TimedOut &&
            io.write_error->kind != platform::PortErrorKind::Interrupted) {
            std::string message = io.write_error->kind == platform::PortErrorKind::WriteZero
                                      ? std::string(kCaptureWriteZero)
                                      : std::move(io.write_error->message);
            return CaptureStopReason::write_failed(std::move(message), io.write_error->kind,
                                                   sending_->written);
        }
        if (sending_->written == sending_->bytes.size()) {
            sending_.reset();
        }
        return std::nullopt;
    }

    // What the pass read: a quiet port lets what waits for the monitor go on; bytes are
    // journaled, framed and delivered.
    std::optional<CaptureStopReason> take_port_read(Result<std::size_t, platform::PortError> read,
                                                    std::size_t chunk) {
        if (!read) {
            const auto kind = read.error().kind;
            if (kind == platform::PortErrorKind::TimedOut && (held_ || omitted_lines_ != 0)) {
                return deliver_waiting();
            }
            if (kind == platform::PortErrorKind::TimedOut ||
                kind == platform::PortErrorKind::Interrupted) {
                return std::nullopt;
            }
            return CaptureStopReason::read_failed(std::move(read.error().message), kind);
        }
        const std::size_t n = std::min(*read, chunk);
        if (n == 0) {
            return CaptureStopReason::read_failed(std::string(kCaptureEndOfStream),
                                                  platform::PortErrorKind::UnexpectedEof);
        }
        return take_read(std::span<const std::uint8_t>(buffer_.data(), n));
    }

    // While sharing is being set up, the shared range ends where the journal was committed
    // when the request was recorded.
    void pin_sharing_position() {
        if (!writer_) {
            return;
        }
        job_.journal_status->with_lock([](JournalStatusFields& fields) {
            if (!fields.failure_text && fields.sharing_request &&
                !fields.sharing_request->final_position) {
                fields.sharing_request->final_position = fields.committed_position;
            }
        });
    }

    // Takes at most one queued command, without waiting, as the one to send.
    std::optional<CaptureStopReason> take_command() {
        CaptureControl control;
        switch (job_.control.try_recv(control)) {
            case RecvStatus::Disconnected:
                // A stop drops the control sender right after raising the flag; a reader that
                // had just passed its flag check must still end as a requested stop.
                if (stop_requested()) {
                    return CaptureStopReason::of(CaptureStopCode::StopRequested);
                }
                return CaptureStopReason::of(CaptureStopCode::ControlClosed);
            case RecvStatus::Empty:
            case RecvStatus::Timeout:
                return std::nullopt;
            case RecvStatus::Received:
                break;
        }
        if (control.bytes.size() > job_.limits.max_command_bytes) {
            return CaptureStopReason::of(CaptureStopCode::CommandTooLarge);
        }
        sending_.emplace(SendingCommand{std::move(control.bytes), 0});
        return std::nullopt;
    }

    bool stop_requested() const { return job_.stop_flag && job_.stop_flag->stop_requested(); }

    // Journals, frames and delivers one read.
    std::optional<CaptureStopReason> take_read(std::span<const std::uint8_t> bytes) {
        received_bytes_ = saturating_add(received_bytes_, bytes.size());
        const std::uint64_t receive_time = platform::unix_microseconds(job_.clock->wall_now());

        std::optional<std::string> append_failure;
        if (writer_) {
            auto appended = append_raw_block(*writer_, bytes, receive_time);
            if (!appended) {
                append_failure = std::move(appended).error();
            }
        }
        FramedBatch batch =
            split_device_lines(framer_, bytes, next_batch_sequence_, job_.hex_enabled);

        if (append_failure) {
            if (batch.line_count != 0) {
                set_aside(std::move(batch));
                ++next_batch_sequence_;
            }
            return CaptureStopReason::storage_failed(std::move(*append_failure));
        }
        if (batch.line_count == 0) {
            return held_ ? deliver_waiting() : std::nullopt;
        }
        return deliver(std::move(batch));
    }

    // Offers the batch to the record queue within the backlog limits; the queue and the counts
    // change together under the backlog lock. While the monitor has as many batches waiting as
    // it may have (or the queue is full), the batch is held and the lines of later reads join
    // it, so that one message carries them all once there is room: a slow frame costs no lines
    // while the line and byte limits hold, which count the held lines as queued. A batch that
    // would take the backlog over those limits is left out while the journal holds its bytes:
    // its lines are counted for the next queued batch and reading goes on. Without a journal
    // nothing may be dropped and the capture stops.
    std::optional<CaptureStopReason> deliver(FramedBatch batch) {
        bool sent = false;
        auto stop = job_.backlog->with_lock(
            [&](CaptureBacklogCounts& counts) -> std::optional<CaptureStopReason> {
                ++next_batch_sequence_;
                if (auto refused = hold(counts, std::move(batch))) {
                    return refused;
                }
                return send_held(counts, sent);
            });
        if (sent && job_.wake_frame) {
            job_.wake_frame();
        }
        return stop;
    }

    // Whether `lines` and `bytes` more fit the backlog limits beside the held batch.
    bool fits(const CaptureBacklogCounts& counts, std::uint64_t lines, std::uint64_t bytes) const {
        const std::uint64_t held_lines = held_ ? held_->line_count : 0;
        const std::uint64_t held_bytes = held_ ? held_->estimated_bytes : 0;
        return saturating_add(saturating_add(counts.queued_lines, held_lines), lines) <=
                   job_.limits.max_queued_lines &&
               saturating_add(saturating_add(counts.queued_bytes, held_bytes), bytes) <=
                   job_.limits.max_queued_bytes;
    }

    // Makes the batch the held one or joins it to the held one; refuses it when it does not fit,
    // or when lines were left out after the held ones (nothing may then pass them).
    std::optional<CaptureStopReason> hold(const CaptureBacklogCounts& counts, FramedBatch batch) {
        if ((held_ && omitted_lines_ != 0) ||
            !fits(counts, batch.line_count, batch.estimated_bytes)) {
            return refuse(std::move(batch));
        }
        if (!held_) {
            batch.lines_omitted_before = std::exchange(omitted_lines_, 0);
            held_ = std::move(batch);
        } else {
            join_batch(*held_, batch);
        }
        return std::nullopt;
    }

    // Queues the held batch when the monitor has room for another batch. Called under the
    // backlog lock.
    std::optional<CaptureStopReason> send_held(CaptureBacklogCounts& counts, bool& sent) {
        if (!held_ || counts.queued_batches >= job_.limits.max_queued_batches) {
            return std::nullopt;
        }
        const std::uint64_t bytes = held_->estimated_bytes;
        const std::uint64_t lines = held_->line_count;
        switch (job_.records.try_send(*held_)) {
            case SendStatus::Sent:
                counts.queued_batches = saturating_add(counts.queued_batches, 1);
                counts.queued_bytes = saturating_add(counts.queued_bytes, bytes);
                counts.queued_lines = saturating_add(counts.queued_lines, lines);
                held_.reset();
                sent = true;
                return std::nullopt;
            case SendStatus::Full:
                return std::nullopt;
            case SendStatus::Disconnected:
                set_held_aside();
                return CaptureStopReason::of(CaptureStopCode::ReceiverClosed);
        }
        return std::nullopt;
    }

    // While the device is quiet, what waits goes on: the held batch, or else the lines left out
    // while the monitor was behind, in a batch of no lines of their own (otherwise they would
    // wait for the device's next line before the monitor counted them). While the monitor is
    // still behind, they wait for the next quiet read.
    std::optional<CaptureStopReason> deliver_waiting() {
        if (!held_) {
            FramedBatch batch;
            batch.batch_sequence = next_batch_sequence_;
            return deliver(std::move(batch));
        }
        bool sent = false;
        auto stop = job_.backlog->with_lock(
            [&](CaptureBacklogCounts& counts) { return send_held(counts, sent); });
        if (sent && job_.wake_frame) {
            job_.wake_frame();
        }
        return stop;
    }

    std::optional<CaptureStopReason> refuse(FramedBatch batch) {
        if (writer_) {
            omitted_lines_ = saturating_add(omitted_lines_, batch.line_count);
            return std::nullopt;
        }
        set_aside(std::move(batch));
        rejected_batches_ = 1;
        return CaptureStopReason::of(CaptureStopCode::QueueFull);
    }

    // The held batch goes to the undelivered ones, followed by a batch of no lines that counts
    // the lines left out after it.
    void set_held_aside() {
        if (!held_) {
            return;
        }
        undelivered_.push_back(std::move(*held_));
        held_.reset();
        if (omitted_lines_ != 0) {
            FramedBatch count;
            count.batch_sequence = next_batch_sequence_;
            count.lines_omitted_before = std::exchange(omitted_lines_, 0);
            undelivered_.push_back(std::move(count));
        }
    }

    // A batch that will not be queued goes to the undelivered ones, after the held lines.
    void set_aside(FramedBatch batch) {
        set_held_aside();
        undelivered_.push_back(std::move(batch));
    }

    void finish(CaptureStopReason reason) {
        if (writer_) {
            const bool clean = reason.code == CaptureStopCode::StopRequested;
            auto finished = finish_raw_journal(*writer_, clean);
            if (!finished) {
                reason = CaptureStopReason::storage_failed(std::move(finished).error());
            }
        }
        set_held_aside();
        if (framer_.has_pending()) {
            undelivered_.push_back(
                drain_framed_lines(framer_.pending_line(), next_batch_sequence_, job_.hex_enabled));
            framer_.clear_pending();
            next_batch_sequence_ = saturating_add(next_batch_sequence_, 1);
        }
        job_.port.reset();

        CaptureOutcome outcome;
        outcome.byte_count_known = true;
        outcome.received_bytes = received_bytes_;
        outcome.undelivered = std::move(undelivered_);
        outcome.stop_reason = std::move(reason);
        outcome.next_batch_sequence = next_batch_sequence_;
        outcome.rejected_batches = rejected_batches_;
        outcome.journal_created = !creation_failure_;
        outcome.lines_omitted = omitted_lines_;
        if (sending_ && sending_->written != 0) {
            outcome.cut_command_bytes = sending_->written;
        }
        if (job_.outcome_slot) {
            job_.outcome_slot->store(std::move(outcome));
        }

        // Let go in this order: the journal (closing its file and releasing its lock), the
        // shared records, then the record queue, which tells the monitor the capture is over.
        writer_.reset();
        job_.journal_status.reset();
        job_.outcome_slot.reset();
        job_.backlog.reset();
        job_.records.reset();
        job_.control.reset();
        job_.stop_flag.reset();
    }

    CaptureJob job_;
    std::array<std::uint8_t, kCaptureReadBufferBytes> buffer_{};
    std::uint64_t received_bytes_ = 0;
    LineFramer framer_;
    std::uint64_t next_batch_sequence_;
    std::deque<FramedBatch> undelivered_;
    std::uint64_t rejected_batches_ = 0;
    // Lines the queue could not take yet, with those of later reads joined to them.
    std::optional<FramedBatch> held_;
    // Lines omitted since the last queued or held batch.
    std::uint64_t omitted_lines_ = 0;
    std::optional<RawJournalWriter> writer_;
    std::optional<std::string> creation_failure_;
    // The command being written, and how many of its bytes the device has taken.
    struct SendingCommand {
        std::vector<std::uint8_t> bytes;
        std::uint64_t written = 0;
    };
    std::optional<SendingCommand> sending_;
};

}  // namespace

void run_port_capture(CaptureJob job) {
    // A reader that dies leaves its journal without a final marker. The status says so before
    // the reader (and with it the record queue) goes, so a monitor that sees the queue closed
    // finds the failure recorded.
    std::weak_ptr<JournalStatus> status = job.journal_status;
    // The reader's state (a 4 KiB buffer and the framer) lives on the heap, not the stack.
    std::unique_ptr<CaptureReader> reader;
    try {
        reader = std::make_unique<CaptureReader>(std::move(job));
        reader->run();
    } catch (...) {
        if (auto held = status.lock()) {
            record_unfinalized_capture_end(*held);
        }
        throw;
    }
}

void run_detected_device_capture(CaptureJob job) {
    run_port_capture(std::move(job));
}

Result<WorkerHandle<void>, std::string> spawn_capture_reader(CaptureJob job) {
    auto shared_job = std::make_shared<CaptureJob>(std::move(job));
    return spawn_worker("morvel-capture",
                        [shared_job] { run_port_capture(std::move(*shared_job)); });
}

}  // namespace morvel
