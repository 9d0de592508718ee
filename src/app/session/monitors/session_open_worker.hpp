// The session open worker ("morvel-session-open"): reads a session file completely and checks
// it before any record reaches the monitor. Either the whole file is valid, its ids strictly
// increase below the largest u64, and it fits the preview's history budget (100,000 records,
// 64 MiB of record cost), and the reply carries every record with the file's source notes; or
// nothing is restored and the reply carries one error text.
#pragma once

#include <filesystem>
#include <string>
#include <variant>

#include "domain/log/log_record.hpp"
#include "domain/session_file/session_file_writer.hpp"
#include "domain/session_file/session_frame.hpp"
#include "domain/session_file/source_notes.hpp"
#include "support/channel.hpp"
#include "support/result.hpp"
#include "support/worker.hpp"

namespace morvel {

inline constexpr char kSessionOpenWorkerName[] = "morvel-session-open";
inline constexpr char kSessionIdOrderText[] =
    "Session IDs must increase and leave space for the next record";
inline constexpr char kSessionBudgetText[] =
    "Session exceeds the preview's record/byte history budget; current logs were preserved";

struct OpenedSession {
    SessionRecordList records;  // in file order
    SourceNotes notes;          // clear for a version-1 file
};

// The one reply of an open: the session, or the error text.
using SessionOpenReply = std::variant<OpenedSession, std::string>;

// The preview's history budget of one open, filled as records are accepted.
struct SessionOpenBudget {
    std::uint64_t records = 0;
    std::uint64_t bytes = 0;  // the sum of the record costs (448 + the record's text sizes)

    // Counts the record in when it fits: fewer than 100,000 records so far and at most
    // 67,108,864 bytes with it. False, with nothing counted, when it does not.
    bool admit(const LogRecord& record);
};

struct SessionOpenJob {
    Sender<SessionOpenReply> reply;
    std::filesystem::path path;
};

// Reads and checks a whole session from its bytes; the error is the reply's text.
Result<OpenedSession, std::string> read_session_contents(platform::ByteSource& source);

// The body of the worker thread.
void read_session_file(SessionOpenJob job);

// Starts an open on its own thread with a channel for its one reply. The error is the system's
// text when the thread could not be started.
Result<AnswerWorker<SessionOpenReply>, std::string> start_session_open_worker(
    std::filesystem::path path);

}  // namespace morvel
