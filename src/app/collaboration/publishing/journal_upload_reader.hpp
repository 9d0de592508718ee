// The handle of a publication's journal upload reader: the `morvel-journal-upload-read`
// thread that reads the committed raw blocks of a capture's journal. The controller asks for
// the blocks up to a committed cursor, one request at a time, takes each answer from
// `answers` without waiting (clearing `busy`), and stops the reader when the publication
// ends. A reader that refused a request, or was stopped, has ended; a new publication
// starts a new one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "domain/journal/raw_journal_format.hpp"
#include "domain/journal/upload_range_reader.hpp"
#include "platform/os_seam.hpp"
#include "support/cancel_flag.hpp"
#include "support/channel.hpp"
#include "support/result.hpp"
#include "support/worker.hpp"

namespace morvel {

struct JournalUploadReader {
    Receiver<UploadReadAnswer> answers;      // room for one answer
    std::optional<Sender<Position>> requests;  // none once stopped
    SharedCancelFlag stop;
    WorkerHandle<void> thread;
    bool busy = false;  // a request was sent and its answer not yet taken
};

// Starts a reader of the journal at `path` for blocks after `start`, at most `max_blocks` per
// answer. "Could not start raw upload reader: " and the system's error when the thread
// cannot start; nothing is left running then.
Result<JournalUploadReader, std::string> start_journal_upload_reader(
    const std::filesystem::path& path, const JournalIdentity& identity, Position start,
    std::uint64_t max_blocks, const platform::OsSeam& os = {});

// Asks for the blocks up to `cursor`. Refused while a request is outstanding or the reader
// is stopping, once it has stopped, and when the request cannot be handed over.
Result<void, std::string> request_upload_read(JournalUploadReader& reader, Position cursor);

// Raises the stop flag and drops the request sender, which ends the reader's wait. Does not
// wait for the thread.
void stop_journal_upload_reader(JournalUploadReader& reader);

}  // namespace morvel
