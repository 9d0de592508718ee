// The save and filtered text export worker ("morvel-session-save"): writes a monitor's lent
// records to a file the operator chose, either as a session file or as the text lines of the
// records that the monitor's level and text filters let through.
//
// The file is written to a new temporary ".morvel-" + 6 random letters and digits + ".part"
// beside the target, flushed to disk, and only then published under the target name, never
// replacing a file there, through the one publish helper (platform/publish_file.hpp), which
// also flushes the folder so the new name lasts through a power loss. Every failure removes
// the temporary; the target name is never created or changed by a failed job. The job ends in
// exactly one reply.
//
// Export lines are "[" timestamp "] [" level code "] " message, joined by LF, with no LF at
// the end; no passing record gives an empty file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "app/session/files/session_record_owner.hpp"
#include "domain/log/log_record.hpp"
#include "domain/session_file/source_notes.hpp"
#include "platform/file.hpp"
#include "platform/random.hpp"
#include "support/channel.hpp"
#include "support/result.hpp"
#include "support/worker.hpp"

namespace morvel {

inline constexpr char kSessionSaveWorkerName[] = "morvel-session-save";

struct TextExportFilter {
    std::string query;  // trimmed and lowercased by the caller; may be empty
    bool show_info = true;
    bool show_warn = true;
    bool show_error = true;
    std::uint8_t text_mode = 0;  // 0 no text filter, 1 keep matching records, 2 drop them
};

// The two modes of a job.
struct SaveSession {
    SourceNotes notes;
};
struct ExportText {
    TextExportFilter filter;
};
using SessionSaveMode = std::variant<SaveSession, ExportText>;

// The one reply of a job: nothing on success, or the error text.
struct SessionSaveReply {
    std::optional<std::string> error;
    bool is_session = true;
};

// What the job takes from the system; tests may pass steps that fail.
struct SessionSaveSystem {
    platform::RandomFill random = platform::fill_secure_random;
    std::function<Result<void, platform::SystemError>(platform::File&,
                                                      std::span<const std::uint8_t>)>
        write = [](platform::File& file, std::span<const std::uint8_t> bytes) {
            return file.write_all(bytes);
        };
    std::function<Result<void, platform::SystemError>(platform::File&)> flush =
        [](platform::File& file) { return file.sync_all(); };
};

struct SessionSaveJob {
    Sender<SessionSaveReply> reply;
    std::filesystem::path target;
    SessionSaveMode mode;
    std::shared_ptr<SessionRecordOwner> records;
    bool is_session = true;
    SessionSaveSystem system = {};
};

// Whether the record passes the export's level and text filters. Debug, Verbose and Log
// records always pass the level filter.
bool text_export_passes(const LogRecord& record, const TextExportFilter& filter);

// The body of the worker thread.
void write_session_file(SessionSaveJob job);

// Starts a job on its own thread with a channel for its one reply. The error is the system's
// text when the thread could not be started; the caller then takes the records back with
// take_saved_records.
Result<AnswerWorker<SessionSaveReply>, std::string> start_session_save_worker(
    std::filesystem::path target, SessionSaveMode mode,
    std::shared_ptr<SessionRecordOwner> records, SessionSaveSystem system = {});

}  // namespace morvel
