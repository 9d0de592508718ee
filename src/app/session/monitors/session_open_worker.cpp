#include "app/session/monitors/session_open_worker.hpp"

#include <limits>

#include "app/session/local_history/local_page_builder.hpp"
#include "app/session/monitors/monitor_session.hpp"
#include "domain/log/log_record_block.hpp"
#include "domain/session_file/session_file_reader.hpp"
#include "platform/file.hpp"
#include "platform/read_bounded.hpp"
#include "support/text_helpers.hpp"

namespace morvel {

bool SessionOpenBudget::admit(const LogRecord& record) {
    const std::uint64_t cost = local_row_cost(record);
    if (records >= kMaxPreviewRowLimit || cost > kRetainedByteLimit ||
        bytes > kRetainedByteLimit - cost) {
        return false;
    }
    records += 1;
    bytes += cost;
    return true;
}

Result<OpenedSession, std::string> read_session_contents(platform::ByteSource& source) {
    auto reader = SessionFileReader::open(source);
    if (!reader) {
        return err(format_session_error_text(reader.error()));
    }
    OpenedSession out;
    std::optional<std::uint64_t> last_id;
    SessionOpenBudget budget;
    // The records are built into shared blocks, as a capture's are, rather than one by one.
    LogRecordPool pool;
    WireRecordFields fields;
    for (;;) {
        auto more = reader->next(fields);
        if (!more) {
            return err(format_session_error_text(more.error()));
        }
        if (!*more) {
            break;
        }
        // Ids increase strictly and stay below the largest value, so that the monitor can
        // always number the record after the last one.
        if (fields.id == std::numeric_limits<std::uint64_t>::max() ||
            (last_id && fields.id <= *last_id)) {
            return err(std::string(kSessionIdOrderText));
        }
        std::shared_ptr<const LogRecord> record = pool.build_parsed(
            fields.id, fields.timestamp, fields.level, fields.tag, fields.message, fields.raw);
        if (!budget.admit(*record)) {
            return err(std::string(kSessionBudgetText));
        }
        last_id = fields.id;
        out.records.push_back(std::move(record));
    }
    out.notes = reader->notes();
    return out;
}

void read_session_file(SessionOpenJob job) {
    SessionOpenReply reply = [&]() -> SessionOpenReply {
        // Only a regular file is opened: a FIFO would wait for a writer and a device might
        // never end its read. The budget, not the file's size, bounds what is kept.
        auto file =
            platform::open_bounded(job.path, std::numeric_limits<std::uint64_t>::max());
        if (!file) {
            const platform::BoundedReadError& e = file.error();
            if (e.kind == platform::BoundedReadErrorKind::NotRegular) {
                return std::string("Could not open session: not a regular file.");
            }
            return as_sentence("Could not open session: " + e.system.text);
        }
        FileSessionSource source(*file);
        auto contents = read_session_contents(source);
        if (!contents) {
            return std::move(contents).error();
        }
        return std::move(contents).value();
    }();
    // Said as a sentence, whichever layer's words it ends with.
    if (auto* error = std::get_if<std::string>(&reply))
        *error = as_sentence(std::move(*error));
    // A monitor that was closed meanwhile no longer listens; the reply is then dropped.
    (void)job.reply.try_send(std::move(reply));
}

Result<AnswerWorker<SessionOpenReply>, std::string> start_session_open_worker(
    std::filesystem::path path) {
    return spawn_answer_worker<SessionOpenReply>(
        kSessionOpenWorkerName, [path = std::move(path)](Sender<SessionOpenReply> reply) mutable {
            read_session_file(SessionOpenJob{std::move(reply), std::move(path)});
        });
}

}  // namespace morvel
