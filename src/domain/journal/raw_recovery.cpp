#include "domain/journal/raw_recovery.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "domain/journal/journal_reader.hpp"
#include "domain/journal/recovery_source.hpp"
#include "framing/line_framer.hpp"
#include "framing/line_rendering.hpp"
#include "platform/read_bounded.hpp"
#include "support/hex.hpp"
#include "support/text_helpers.hpp"

namespace morvel {

namespace {

constexpr const char* kOpenFailed = "Could not open raw capture journal: ";
constexpr const char* kInvalidSidecar = "invalid raw journal ownership file";
constexpr const char* kInvalidOpenedSidecar = "invalid opened journal ownership file";
constexpr const char* kNotRegular = "raw journal must be a regular file without reparse points";
constexpr const char* kOverLimit = "raw journal exceeds the 64 MiB replay limit";
constexpr const char* kOpenedNotBounded = "opened raw journal is not a bounded regular file";
constexpr const char* kUnchanged =
    "The monitor shows derived records with unknown timestamps. The raw journal is unchanged. "
    "Checkpoint markers do not prove that a sync call completed.";
constexpr const char* kFragment =
    "The final displayed record is an unterminated fragment from the validated prefix.";

// The journal and its sidecar as held during a replay; both close, releasing their shared
// locks, when this goes.
struct OpenedJournal {
    platform::File sidecar;  // not open when the journal has no sidecar
    RawJournalReader reader;
};

// The fault of a refused bounded open: `named` for a path that is not a bounded regular
// file, `opened` for an opened file that is not one (the name changed in between).
JournalFault bounded_open_fault(const platform::BoundedReadError& e, const char* named,
                                const char* opened) {
    switch (e.kind) {
        case platform::BoundedReadErrorKind::NotRegular:
        case platform::BoundedReadErrorKind::TooLarge:
            return JournalFault::invalid_operation(
                e.step == platform::BoundedReadStep::InspectOpened ? opened : named);
        case platform::BoundedReadErrorKind::System:
            break;
    }
    return e.step == platform::BoundedReadStep::Lock ? JournalFault::lock_refused(e.system)
                                                     : JournalFault::io(e.system);
}

// Claims a shared hold on the sidecar (an empty regular file): a running capture holds it
// exclusively. A journal without a sidecar gives a file that is not open.
Result<platform::File, JournalFault> open_sidecar(const std::filesystem::path& path) {
    auto sidecar = platform::open_bounded(path, 0, platform::LockKind::Shared);
    if (!sidecar) {
        const platform::BoundedReadError& e = sidecar.error();
        if (e.not_found() && e.step == platform::BoundedReadStep::Inspect) {
            return platform::File();
        }
        return err(bounded_open_fault(e, kInvalidSidecar, kInvalidOpenedSidecar));
    }
    return std::move(*sidecar);
}

Result<OpenedJournal, JournalFault> open_for_recovery(const std::filesystem::path& path) {
    std::filesystem::path sidecar_path = path;
    sidecar_path += ".lock";
    auto sidecar = open_sidecar(sidecar_path);
    if (!sidecar) {
        return err(std::move(sidecar.error()));
    }
    // Anything but a regular file (a link, a folder, a pipe that would block) is refused.
    auto journal = platform::open_bounded(path, kJournalReadLimit, platform::LockKind::Shared);
    if (!journal) {
        const platform::BoundedReadError& e = journal.error();
        if (e.step == platform::BoundedReadStep::Inspect &&
            e.kind == platform::BoundedReadErrorKind::TooLarge) {
            return err(JournalFault::invalid_operation(kOverLimit));
        }
        return err(bounded_open_fault(e, kNotRegular, kOpenedNotBounded));
    }
    auto reader = read_journal_header(std::move(*journal));
    if (!reader) {
        return err(std::move(reader.error()));
    }
    return OpenedJournal{std::move(*sidecar), std::move(*reader)};
}

RecoveryOutcome outcome_of_end(JournalEndState end) {
    switch (end) {
        case JournalEndState::Clean:
            return RecoveryOutcome::Clean;
        case JournalEndState::Interrupted:
            return RecoveryOutcome::Interrupted;
        case JournalEndState::Unfinished:
            return RecoveryOutcome::Unfinished;
        case JournalEndState::Truncated:
            return RecoveryOutcome::Truncated;
        case JournalEndState::Corrupt:
            return RecoveryOutcome::Corrupt;
        case JournalEndState::Reading:
            break;
    }
    return RecoveryOutcome::Incomplete;
}

}  // namespace

RecoveredCapture replay_recovered_journal(RawJournalReader& reader) {
    LineFramer framer;
    RecoveredCapture out;
    RecoveryBudget budget;
    LogRecordPool pool;
    // The handles' room for the whole budget at once: a growing vector would copy them into
    // fresh memory at every doubling. Room never written is never touched.
    out.recovered_records.reserve(static_cast<std::size_t>(budget.max_records));
    // A line whose display text is its own bytes is read in place; only the invalid-UTF-8
    // form is rendered, into one buffer reused across lines.
    std::string rendered;
    const auto push = [&](const FramedLine& line) {
        std::optional<std::string_view> text = line_text_view(line);
        if (!text) {
            rendered.clear();
            append_line_text(line, rendered);
            text = rendered;
        }
        return push_recovered_record(*text, out.recovered_records, budget, pool);
    };
    bool refused = false;
    std::optional<JournalFault> stop;

    for (;;) {
        auto block = read_journal_frame(reader);
        if (!block) {
            stop = std::move(block.error());
            break;
        }
        if (!*block) {
            break;
        }
        // Once a line is refused, the rest of the block is cut but dropped.
        framer.push((*block)->data, [&](const FramedLine& line) {
            if (!refused && !push(line)) {
                refused = true;
            }
        });
        if (refused) {
            framer.clear_pending();
            break;
        }
    }
    bool fragment = false;
    if (!refused && framer.has_pending()) {
        fragment = push(framer.pending_line());
        refused = !fragment;
    }

    if (refused) {
        out.outcome = RecoveryOutcome::Limited;
    } else if (stop && stop->kind == JournalFault::Kind::Io) {
        out.outcome = RecoveryOutcome::ReadFailed;
    } else {
        out.outcome = outcome_of_end(reader.end_state());
    }
    out.outcome_title = std::string(recovery_outcome_title(out.outcome));

    const Position at = reader.position();
    const std::uint64_t checkpointed =
        reader.last_checkpoint() ? reader.last_checkpoint()->bytes : 0;
    // Appended piece by piece: each part follows the previous one with nothing between.
    std::string& s = out.summary_text;
    s += recovery_outcome_detail(out.outcome);
    s += ".\n";
    s += std::to_string(out.recovered_records.size());
    s += " parsed records from ";
    s += std::to_string(at.bytes);
    s += " checksummed raw bytes.";
    if (at.bytes > checkpointed) {
        s += '\n';
        s += std::to_string(at.bytes - checkpointed);
        s += " valid raw bytes follow the last checkpoint marker.";
    }
    if (fragment) {
        s += '\n';
        s += kFragment;
    }
    if (stop) {
        s += "\nRecovery stopped: ";
        s += format_journal_fault(*stop);
        s += '.';
    }
    const JournalIdentity& id = reader.identity();
    s += "\n\n";
    s += kUnchanged;
    s += "\n\nRecording ";
    s += encode_hex_lower(id.recording);
    s += "\nStream ";
    s += encode_hex_lower(id.stream);
    s += "\nEpoch ";
    s += std::to_string(id.epoch);
    return out;
}

RecoveryResult recover_journal_file(const std::filesystem::path& journal_path) {
    auto opened = open_for_recovery(journal_path);
    if (!opened) {
        return RecoveryFailure{as_sentence(kOpenFailed + format_journal_fault(opened.error()))};
    }
    return replay_recovered_journal(opened->reader);
}

void recover_raw_journal(RawRecoveryJob job) {
    // The journal and its sidecar are closed before the answer goes out.
    RecoveryResult result = recover_journal_file(job.journal_path);
    job.reply.try_send(std::move(result));
}

}  // namespace morvel
