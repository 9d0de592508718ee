// The upload range reader: reads the raw blocks of a capture's journal for a publication.
// It opens the journal once, skips the blocks already published (up to `start`), and then
// answers each request, a committed cursor of the capture, with the next blocks up to that
// cursor, at most `max_blocks` of them. A request may repeat the previous cursor: the reader
// then goes on from where its last answer stopped.
//
// Strictly one answer per request, except that a cancelled reader never answers; the first
// failure is answered and ends the reader.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "domain/journal/journal_fault.hpp"
#include "domain/journal/journal_reader.hpp"
#include "domain/journal/raw_journal_format.hpp"
#include "support/cancel_flag.hpp"
#include "support/channel.hpp"
#include "support/result.hpp"

namespace morvel {

inline constexpr char kUploadReadWorkerName[] = "morvel-journal-upload-read";
inline constexpr std::chrono::nanoseconds kUploadReadRequestWait{25'000'000};

// The blocks up to the requested cursor, in journal order, or a failure sentence.
using UploadReadAnswer = std::variant<std::vector<RawBlock>, std::string>;

struct UploadReadJob {
    Receiver<Position> requests;     // room for one request
    Sender<UploadReadAnswer> reply;  // room for one answer
    std::filesystem::path journal_path;
    SharedCancelFlag cancel;
    JournalIdentity expected_identity;
    Position start;  // the publication boundary: blocks already sent
    std::uint64_t max_blocks = 1;
    // How long one wait for a request lasts before the cancel flag is looked at again.
    std::chrono::nanoseconds request_wait = kUploadReadRequestWait;
};

// The thread body.
void serve_journal_upload_reads(UploadReadJob job);

// Moves a committed source's cursor forward to `to`: refused, as an InvalidOperation fault,
// when `to` lies before the cursor in blocks or bytes, has more blocks than bytes, or lies
// beyond the largest journal.
Result<void, JournalFault> advance_committed_cursor(CommittedJournalSource& source, Position to);

}  // namespace morvel
