/*
 * Writes a monitor's lent records to a new file on a worker thread, either as a session or as
 * filtered text. start_session_save_worker moves what the job needs into the thread, where
 * write_session_file holds the records' lock while save_records fills a temporary beside the
 * target, flushes it and publishes it under the target's name. The first error ends the work and
 * becomes the reply's text; a reply without text means success. The lock is released before the
 * reply is sent, so a receiver can take the records back without waiting for the write.
 */
#include "app/session/files/session_save_worker.hpp"

#include <array>
#include <string_view>
#include <vector>

#include "domain/log/record_query.hpp"
#include "domain/session_file/session_file_writer.hpp"
#include "platform/publish_file.hpp"
#include "support/text_helpers.hpp"

namespace morvel {

namespace {

using platform::SystemError;

constexpr std::size_t kExportBufferSize = 8192;
// Fresh temporary names tried before giving up; a taken name is only met by chance.
constexpr int kTemporaryNameAttempts = 100;
constexpr std::string_view kNameAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Names ".morvel-XXXXXX.part" beside the target, 6 random letters and digits each.
platform::TemporaryName part_file_name(const std::filesystem::path& target,
                                       const platform::RandomFill& random) {
    // A bare name such as "export.log" has an empty parent; "." then keeps the temporary in the
    // same folder as the target.
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    // Captures copies because the function outlives these locals. The bytes are drawn inside it,
    // so each call makes a fresh name.
    return [folder, random]() -> Result<std::filesystem::path, SystemError> {
        std::array<std::uint8_t, 6> drawn{};
        if (auto filled = random(drawn); !filled) {
            return err(std::move(filled.error()));
        }
        std::string name = ".morvel-";
        for (std::uint8_t b : drawn) {
            // The alphabet has 62 characters, so a byte of 63 wraps to index 1 and gives 'B'.
            name += kNameAlphabet[b % kNameAlphabet.size()];
        }
        name += ".part";
        return folder / name;
    };
}

// The temporary file as the session writer's output: one write call per frame part.
class TemporarySink final : public SessionByteSink {
  public:
    TemporarySink(platform::File& file, const SessionSaveSystem& system)
        : file_(file), system_(system) {}
    Result<void, SystemError> write_all(std::span<const std::uint8_t> bytes) override {
        return system_.write(file_, bytes);
    }

  private:
    platform::File& file_;
    const SessionSaveSystem& system_;
};

// An 8,192-byte write buffer over the temporary file.
class ExportBuffer {
  public:
    ExportBuffer(platform::File& file, const SessionSaveSystem& system)
        : file_(file), system_(system) {
        buffer_.reserve(kExportBufferSize);
    }

    Result<void, SystemError> write(std::string_view bytes) {
        // Flushing first keeps the bytes in order. With 8,000 held, 192 more still fit exactly,
        // while 300 more send the 8,000 out before the new piece is stored.
        if (buffer_.size() + bytes.size() > kExportBufferSize) {
            if (auto flushed = flush(); !flushed) {
                return flushed;
            }
        }
        // A piece this large skips the buffer, which is empty by now: anything it held would have
        // pushed the sum over the limit and been flushed above.
        if (bytes.size() >= kExportBufferSize) {
            return system_.write(file_, bytes_of(bytes));
        }
        buffer_.append(bytes);
        return {};
    }

    Result<void, SystemError> flush() {
        if (buffer_.empty()) {
            return {};
        }
        auto written = system_.write(file_, bytes_of(buffer_));
        // Cleared even when the write failed, so the same bytes are not sent twice.
        buffer_.clear();
        return written;
    }

  private:
    platform::File& file_;
    const SessionSaveSystem& system_;
    std::string buffer_;
};

std::optional<std::string> write_export(platform::File& file, const SessionSaveSystem& system,
                                        const SessionRecordList& records,
                                        const TextExportFilter& filter) {
    ExportBuffer out(file, system);
    bool first = true;
    for (const auto& record : records) {
        if (!text_export_passes(*record, filter)) {
            continue;
        }
        // The line feed goes between records, not after the last: three passing records give two
        // line feeds, and none passing gives an empty file.
        if (!first) {
            if (auto lf = out.write("\n"); !lf) {
                return std::move(lf.error().text);
            }
        }
        first = false;
        const std::string line =
            format_log_export_line(record->timestamp(), record->level, record->message());
        if (auto written = out.write(line); !written) {
            return "Export write failed: " + written.error().text;
        }
    }
    // ExportBuffer writes nothing when it is destroyed, so without this call the last buffered
    // lines would be lost.
    if (auto flushed = out.flush(); !flushed) {
        return "Export flush failed: " + flushed.error().text;
    }
    return std::nullopt;
}

// Writes the records to a flushed temporary and publishes it; the error text on failure.
std::optional<std::string> save_records(const SessionSaveJob& job,
                                        const SessionRecordList& records) {
    // Only a NotFound error lets the save go on; any other failure leaves it unknown whether the
    // name is free. The request below also asks for KeepExisting, because a file can still take
    // the name after this check.
    auto existing = platform::read_path_attributes(job.target);
    if (existing) {
        return std::string("The output file already exists. Choose a new filename.");
    }
    if (existing.error().kind != platform::SystemErrorKind::NotFound) {
        return "Could not check output filename: " + existing.error().text;
    }
    const platform::PublishFileRequest request{
        job.target, part_file_name(job.target, job.system.random), kTemporaryNameAttempts,
        platform::PublishMode::KeepExisting};
    auto temporary = platform::create_publish_temporary(request);
    if (!temporary) {
        return "Could not create temporary output: " + temporary.error().text;
    }
    // Refers into temporary, so it must not be used once temporary has been moved from further
    // down.
    platform::File& file = temporary->file;
    std::optional<std::string> error;
    if (const auto* session = std::get_if<SaveSession>(&job.mode)) {
        TemporarySink sink(file, job.system);
        if (auto written = write_session_contents(sink, records, session->notes); !written) {
            error = format_session_error_text(written.error());
        }
    } else {
        // Any mode but SaveSession has to be ExportText here; std::get would throw for another
        // alternative.
        error = write_export(file, job.system, records, std::get<ExportText>(job.mode).filter);
    }
    if (!error) {
        // Comes before publishing, so that contents that failed to sync never get the target's
        // name.
        if (auto flushed = job.system.flush(file); !flushed) {
            error = "Final file sync failed: " + flushed.error().text;
        }
    }
    if (error) {
        (void)platform::discard_temporary(std::move(*temporary));
        return error;
    }
    // Published under the target's name, which the helper then flushes into the folder.
    if (auto published = platform::publish_temporary(std::move(*temporary), request);
        !published) {
        return "Could not publish new file: " + published.error().system.text;
    }
    return std::nullopt;
}

}  // namespace

// Tests the level first, then the text. Levels other than Error, Warn and Info have no toggle and
// go straight to the text test.
bool text_export_passes(const LogRecord& record, const TextExportFilter& filter) {
    switch (record.level) {
        case LogLevel::Error:
            if (!filter.show_error) {
                return false;
            }
            break;
        case LogLevel::Warn:
            if (!filter.show_warn) {
                return false;
            }
            break;
        case LogLevel::Info:
            if (!filter.show_info) {
                return false;
            }
            break;
        default:
            break;
    }
    if (filter.text_mode == 0) {
        return true;
    }
    // With a text mode set, an empty query lets no record through, in mode 2 as well.
    if (filter.query.empty()) {
        return false;
    }
    // Mode 2 inverts the match: a matching record gives true != true and is dropped, while in mode
    // 1 it gives true != false and is kept.
    return record_matches_query(record, filter.query) != (filter.text_mode == 2);
}

// A poisoned lock or an emptied owner is answered with an error before the target is looked at.
void write_session_file(SessionSaveJob job) {
    std::optional<std::string> error;
    {
        auto lock = job.records->lock();
        if (lock.poisoned()) {
            error = "Session save ownership lock was poisoned";
        } else if (!lock.records()) {
            error = "Session save lost its record ownership";
        } else {
            error = save_records(job, *lock.records());
        }
    }
    // Said as a sentence, whichever layer's words it ends with.
    if (error)
        error = as_sentence(std::move(*error));
    // A monitor that was closed meanwhile no longer listens; the reply is then dropped.
    (void)job.reply.try_send(SessionSaveReply{std::move(error), job.is_session});
}

Result<AnswerWorker<SessionSaveReply>, std::string> start_session_save_worker(
    std::filesystem::path target, SessionSaveMode mode,
    std::shared_ptr<SessionRecordOwner> records, SessionSaveSystem system) {
    // Read before mode is moved into the lambda below; the reply needs it after the job's mode has
    // been used.
    const bool is_session = std::holds_alternative<SaveSession>(mode);
    return spawn_answer_worker<SessionSaveReply>(
        kSessionSaveWorkerName,
        [target = std::move(target), mode = std::move(mode), records = std::move(records),
         is_session, system = std::move(system)](Sender<SessionSaveReply> reply) mutable {
            write_session_file(SessionSaveJob{std::move(reply), std::move(target), std::move(mode),
                                              std::move(records), is_session, std::move(system)});
        });
}

}  // namespace morvel
