// The raw recovery worker's body: turns a raw journal that the operator points at into log
// records without changing it. It checks the journal's ownership sidecar and the journal
// itself (shared locks keep a running capture out), replays the validated prefix through the
// line framer, parses every line into a record within the recovery budget, and answers once
// with the records, the outcome, its title and a summary for the operator.
#pragma once

#include <filesystem>
#include <string>
#include <variant>

#include "domain/journal/journal_reader.hpp"
#include "domain/journal/recovery_outcome.hpp"
#include "domain/journal/recovery_records.hpp"
#include "support/channel.hpp"

namespace morvel {

struct RecoveredCapture {
    RecoveredRecords recovered_records;  // in journal order; the n-th line has id n
    std::string summary_text;
    std::string outcome_title;
    RecoveryOutcome outcome = RecoveryOutcome::Incomplete;
};

// The journal could not be opened: "Could not open raw capture journal: " + the fault's text.
struct RecoveryFailure {
    std::string text;
};

using RecoveryResult = std::variant<RecoveredCapture, RecoveryFailure>;

struct RawRecoveryJob {
    Sender<RecoveryResult> reply;  // room for one answer
    std::filesystem::path journal_path;
};

// Opens, checks and replays one journal. Every handle it opened is closed when it returns.
RecoveryResult recover_journal_file(const std::filesystem::path& journal_path);

// Replays an opened journal to its end (or the budget's) and builds the answer.
RecoveredCapture replay_recovered_journal(RawJournalReader& reader);

// The thread body: recovers the journal, then sends the one answer (dropped when nobody is
// listening any more).
void recover_raw_journal(RawRecoveryJob job);

}  // namespace morvel
