// Test helpers for the capture reader: a scripted port, the shared objects of one capture, and
// a small walker over the frames of a raw journal file.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/capture/capture_reader.hpp"
#include "platform/clock.hpp"
#include "platform/serial_port.hpp"

namespace morvel::testing {

using platform::PortError;
using platform::PortErrorKind;

// What a scripted port did, kept after the reader has dropped the port.
struct PortLog {
    std::string written;              // every byte accepted by write
    std::vector<std::string> events;  // "read", "write:<bytes>", "wait" (no room for a write)
    int reads = 0;
    bool closed = false;
};

// One answer of a scripted read. An action runs first (on the reader's thread), as if the
// monitor had done something while the port waited.
struct ReadStep {
    enum class Kind { Bytes, Error, EndOfStream };
    Kind kind = Kind::Bytes;
    std::string bytes;
    PortError error;
    std::function<void()> action;

    static ReadStep data(std::string b) { return {Kind::Bytes, std::move(b)}; }
    static ReadStep fail(PortErrorKind kind, std::string message = "scripted failure") {
        return {Kind::Error, {}, {kind, std::move(message)}};
    }
    static ReadStep timed_out() { return fail(PortErrorKind::TimedOut, "timed out"); }
    static ReadStep interrupted() { return fail(PortErrorKind::Interrupted, "interrupted"); }
    static ReadStep end() { return {Kind::EndOfStream}; }
    // Runs `f`, then answers as an idle port does.
    static ReadStep then(std::function<void()> f) {
        ReadStep step = timed_out();
        step.action = std::move(f);
        return step;
    }
};

// One answer of a scripted write: accept up to `accept` bytes, or fail. An action runs first,
// as if the monitor had done something while the write waited.
struct WriteStep {
    std::size_t accept = SIZE_MAX;
    std::optional<PortError> error;
    std::function<void()> action;
    static WriteStep up_to(std::size_t n) { return {n}; }
    static WriteStep fail(PortErrorKind kind, std::string message) {
        return {0, PortError{kind, std::move(message)}};
    }
    // The device took nothing within the time-out.
    static WriteStep waited(std::function<void()> f = {}) {
        WriteStep step = fail(PortErrorKind::TimedOut, "x accepted no bytes within the time-out");
        step.action = std::move(f);
        return step;
    }
};

// A port that answers from scripts. When the read script runs out, the stream ends; when the
// write script runs out, every write is accepted whole.
class ScriptedPort final : public platform::SerialPort {
  public:
    ScriptedPort(std::deque<ReadStep> reads, std::deque<WriteStep> writes,
                 std::shared_ptr<PortLog> log)
        : reads_(std::move(reads)), writes_(std::move(writes)), log_(std::move(log)) {}
    ~ScriptedPort() override { log_->closed = true; }

    Result<std::size_t, PortError> read(std::span<std::uint8_t> buffer) override {
        ++log_->reads;
        log_->events.push_back("read");
        if (reads_.empty()) {
            return std::size_t{0};
        }
        ReadStep step = std::move(reads_.front());
        reads_.pop_front();
        if (step.action) {
            step.action();
        }
        switch (step.kind) {
            case ReadStep::Kind::Error:
                return err(step.error);
            case ReadStep::Kind::EndOfStream:
                return std::size_t{0};
            case ReadStep::Kind::Bytes:
                break;
        }
        std::size_t n = std::min(buffer.size(), step.bytes.size());
        std::memcpy(buffer.data(), step.bytes.data(), n);
        if (n < step.bytes.size()) {  // the rest comes with the next read
            reads_.push_front(ReadStep::data(step.bytes.substr(n)));
        }
        return n;
    }

    Result<std::size_t, PortError> write(std::span<const std::uint8_t> bytes) override {
        WriteStep step;
        if (!writes_.empty()) {
            step = std::move(writes_.front());
            writes_.pop_front();
        }
        if (step.action) {
            step.action();
        }
        if (step.error) {
            if (step.error->kind == PortErrorKind::TimedOut) {
                log_->events.push_back("wait");
            }
            return err(*step.error);
        }
        std::size_t n = std::min(step.accept, bytes.size());
        std::string part(reinterpret_cast<const char*>(bytes.data()), n);
        log_->written += part;
        log_->events.push_back("write:" + part);
        return n;
    }

    // One write step for the outgoing bytes, if any, then one read step. A write step that
    // waited is a device with no room: nothing is taken and the read is made all the same.
    platform::PortExchange exchange(std::span<std::uint8_t> buffer,
                                    std::span<const std::uint8_t> outgoing) override {
        platform::PortExchange io;
        if (!outgoing.empty()) {
            auto written = write(outgoing);
            if (!written) {
                if (written.error().kind != PortErrorKind::TimedOut) {
                    io.write_error = written.error();
                }
            } else if (*written == 0) {
                io.write_error = PortError{PortErrorKind::WriteZero, "write zero"};
            } else {
                io.written = *written;
            }
        }
        io.read = read(buffer);
        return io;
    }

    Result<void, PortError> flush() override { return {}; }

  private:
    std::deque<ReadStep> reads_;
    std::deque<WriteStep> writes_;
    std::shared_ptr<PortLog> log_;
};

inline std::vector<std::uint8_t> bytes_of(const std::string& s) {
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

// The monitor's ends of one capture, and the job for its reader.
struct CaptureRig {
    CaptureJob job;
    Sender<CaptureControl> control;
    Receiver<FramedBatch> records;
    std::shared_ptr<CaptureStopFlag> stop_flag = std::make_shared<CaptureStopFlag>();
    std::shared_ptr<CaptureBacklog> backlog = std::make_shared<CaptureBacklog>();
    std::shared_ptr<CaptureOutcomeSlot> outcome_slot = std::make_shared<CaptureOutcomeSlot>();
    SharedJournalStatus status = make_journal_status();
    std::filesystem::path folder;
    platform::ManualClock clock{platform::WallTime(std::chrono::seconds(1'700'000'000))};

    explicit CaptureRig(const std::string& name) {
        folder = std::filesystem::temp_directory_path() /
                 ("morvel-capture-" + name + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        auto [control_tx, control_rx] = make_channel<CaptureControl>(kCaptureControlQueueCapacity);
        auto [records_tx, records_rx] = make_channel<FramedBatch>(kCaptureRecordQueueCapacity);
        control = std::move(control_tx);
        records = std::move(records_rx);
        job.control = std::move(control_rx);
        job.records = std::move(records_tx);
        job.journal = CaptureJournalSettings{folder / "captures", kCaptureJournalQuota};
        job.journal_status = status;
        job.stop_flag = stop_flag;
        job.backlog = backlog;
        job.outcome_slot = outcome_slot;
        job.clock = &clock;
    }
    ~CaptureRig() { std::filesystem::remove_all(folder); }

    std::shared_ptr<PortLog> script(std::deque<ReadStep> reads, std::deque<WriteStep> writes = {}) {
        auto log = std::make_shared<PortLog>();
        job.port = std::make_unique<ScriptedPort>(std::move(reads), std::move(writes), log);
        return log;
    }

    // Runs the reader on this thread to its end and takes the outcome.
    CaptureOutcome run() {
        run_port_capture(std::move(job));
        auto outcome = outcome_slot->take();
        EXPECT_TRUE(outcome.has_value());
        return outcome ? std::move(*outcome) : worker_stopped_outcome(0);
    }

    void queue_command(const std::string& text) {
        EXPECT_EQ(control.try_send(CaptureControl{bytes_of(text)}), SendStatus::Sent);
    }

    // Every batch on the record queue, in order.
    std::vector<FramedBatch> drain() {
        std::vector<FramedBatch> out;
        FramedBatch batch;
        while (records.try_recv(batch) == RecvStatus::Received) {
            out.push_back(std::move(batch));
        }
        return out;
    }

    std::optional<std::filesystem::path> journal_path() const {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder / "captures", ec)) {
            if (entry.path().extension() == ".mvlraw") {
                return entry.path();
            }
        }
        return std::nullopt;
    }
};

inline std::vector<std::string> texts_of(const FramedBatch& batch) {
    return std::vector<std::string>(batch.text_lines.begin(), batch.text_lines.end());
}

// The frames of a journal file, read without checks beyond their lengths.
struct JournalFrames {
    struct Block {
        std::uint64_t sequence = 0;
        std::uint64_t offset = 0;
        std::uint64_t receive_time = 0;
        std::string data;
    };
    std::vector<Block> blocks;
    int checkpoints = 0;
    std::optional<int> final_status;  // the final marker's status byte, when there is one
    bool well_formed = false;         // every byte belongs to the header or a whole frame
};

inline std::uint64_t read_le(const std::string& s, std::size_t at, int width) {
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) {
        v = (v << 8) | static_cast<std::uint8_t>(s[at + i]);
    }
    return v;
}

inline JournalFrames read_journal_frames(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    JournalFrames out;
    if (file.size() < 52 || file.compare(0, 8, "MVLRAW01") != 0) {
        return out;
    }
    std::size_t at = 52;
    while (at + 8 <= file.size()) {
        std::size_t length = read_le(file, at, 4);
        if (length < 25 || at + 8 + length > file.size()) {
            return out;
        }
        std::size_t p = at + 8;
        int kind = static_cast<std::uint8_t>(file[p]);
        if (kind == 1) {
            out.blocks.push_back({read_le(file, p + 1, 8), read_le(file, p + 9, 8),
                                  read_le(file, p + 17, 8), file.substr(p + 25, length - 25)});
        } else if (kind == 2) {
            ++out.checkpoints;
        } else if (kind == 3) {
            out.final_status = static_cast<std::uint8_t>(file[p + 29]);
        }
        at += 8 + length;
    }
    out.well_formed = at == file.size();
    return out;
}

}  // namespace morvel::testing
