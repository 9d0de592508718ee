// A capture link driven by the test instead of a reader thread: batches of lines go straight
// onto the record queue (counted in the backlog as the reader counts them), the end status is
// left in the shared slot, and the journal status is set to intact or broken by hand.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/capture/capture_handle.hpp"
#include "app/session/monitors/monitor_session.hpp"
#include "framing/framed_batch.hpp"
#include "support/channel.hpp"

namespace morvel::testing {

class ScriptedCapture {
  public:
    // Attaches a fresh capture link to the monitor, with the journal window starting at the
    // monitor's next record id, as a capture start does.
    explicit ScriptedCapture(MonitorSession& monitor, bool hex = false) : hex_(hex) {
        auto [sender, receiver] = make_channel<FramedBatch>(128);
        sender_.emplace(std::move(sender));
        backlog_ = std::make_shared<CaptureBacklog>();
        slot_ = std::make_shared<CaptureOutcomeSlot>();
        journal_ = make_journal_status();
        stop_ = std::make_shared<CaptureStopFlag>();
        auto [control_tx, control_rx] = make_channel<CaptureControl>(16);
        control_receiver_.emplace(std::move(control_rx));
        monitor.capture_drain.emplace(CaptureHandle{std::move(receiver), backlog_, slot_,
                                                    std::nullopt, journal_, {},
                                                    monitor.batch_high_water});
        monitor.control_sender.emplace(std::move(control_tx));
        monitor.stop_state = stop_;
        monitor.journal_status = journal_;
        monitor.window_journal = journal_;
        monitor.journal_first_id = monitor.next_record_id;
        monitor.journal_record_count = 0;
        monitor.connected = true;
        monitor.capture_port_name = "/dev/ttyTEST";
        monitor.connected_port_name = "/dev/ttyTEST";
        monitor.connection_id = 1;
        set_journal_intact();
    }

    // Sends one batch holding these lines, after `omitted_before` lines the reader left out;
    // false when the queue did not take it.
    bool send(const std::vector<std::string>& lines, std::uint64_t omitted_before = 0) {
        FramedBatch batch = make_batch(lines);
        batch.lines_omitted_before = omitted_before;
        backlog_->with_lock([&](CaptureBacklogCounts& counts) {
            counts.queued_batches += 1;
            counts.queued_bytes += batch.estimated_bytes;
            counts.queued_lines += batch.line_count;
        });
        return sender_->try_send(batch) == SendStatus::Sent;
    }
    // Sends `count` lines "line <n>" in batches of `per_batch`.
    void send_numbered(std::size_t count, std::size_t per_batch = 50) {
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < count; ++i) {
            lines.push_back("line " + std::to_string(sent_lines_++));
            if (lines.size() == per_batch) {
                send(lines);
                lines.clear();
            }
        }
        if (!lines.empty())
            send(lines);
    }

    FramedBatch make_batch(const std::vector<std::string>& lines) {
        TextQueue texts;
        TextQueue hex;
        for (const std::string& line : lines) {
            texts.push_back(line);
            if (hex_)
                hex.push_back("HEX " + line);
        }
        return finish_framed_batch(next_sequence_++, std::move(texts), std::move(hex));
    }

    // The reader's end: the outcome is left in the slot, then the queue closes.
    void end(CaptureOutcome outcome) {
        slot_->store(std::move(outcome));
        sender_.reset();
    }
    void close_queue_only() { sender_.reset(); }
    void leave_outcome(CaptureOutcome outcome) { slot_->store(std::move(outcome)); }

    // A created journal (identity and file) whose proven prefix equals the committed
    // position, no failure.
    void set_journal_intact() {
        journal_->with_lock([](JournalStatusFields& f) {
            f.identity = JournalIdentity{};
            f.journal_path = "scripted-capture.mvlraw";
            f.committed_position = Position{3, 300};
            f.proof = JournalProof{};
            f.proof->position = f.committed_position;
            f.failure_text.reset();
        });
    }
    void fail_journal(const std::string& text) { record_journal_failure(*journal_, text); }

    bool stop_requested() const { return stop_->stop_requested(); }
    CaptureBacklogCounts backlog() const { return backlog_->snapshot(); }
    const SharedJournalStatus& journal() const { return journal_; }
    std::uint64_t next_sequence() const { return next_sequence_; }

  private:
    bool hex_ = false;
    std::optional<Sender<FramedBatch>> sender_;
    std::optional<Receiver<CaptureControl>> control_receiver_;
    std::shared_ptr<CaptureBacklog> backlog_;
    std::shared_ptr<CaptureOutcomeSlot> slot_;
    SharedJournalStatus journal_;
    std::shared_ptr<CaptureStopFlag> stop_;
    std::uint64_t next_sequence_ = 0;
    std::size_t sent_lines_ = 0;
};

}  // namespace morvel::testing
