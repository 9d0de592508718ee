// SourceSyncError: the failure of the upload source preparation. Kinds 0 to 4 hold a journal
// fault of the same tag, kind 5 a sentence of its own, kinds 6 to 11 the source conditions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "domain/journal/journal_fault.hpp"

namespace morvel {

struct SourceSyncError {
    enum class Kind : std::uint8_t {
        JournalInvalidOperation = 0,  // kinds 0 to 4: `fault`, of the same tag
        JournalIo = 1,
        JournalQuotaReached = 2,
        JournalClosedOrFaulted = 3,
        JournalDamaged = 4,
        Message = 5,         // `text` is the sentence
        SourceChanged = 6,   // the source no longer matches its saved proof
        Busy = 7,            // another holder has it locked or open: `text` step, system error
        ReviewRequired = 8,  // unproven bytes or an unproven end need review
        Cancelled = 9,
        WorkerStopped = 10,  // the worker ended without a result
        StepFailed = 11,     // `text` step, and the system error
    };

    Kind kind = Kind::WorkerStopped;
    JournalFault fault;  // kinds 0 to 4
    std::string text;    // Message: the sentence; Busy and StepFailed: the step ("lock source")
    std::optional<std::string> system_error;  // Busy (may be absent) and StepFailed

    static SourceSyncError journal(JournalFault fault) {
        const auto kind = static_cast<Kind>(fault.tag());
        return {kind, std::move(fault), {}, {}};
    }
    static SourceSyncError message(std::string text) {
        return {Kind::Message, {}, std::move(text), {}};
    }
    static SourceSyncError busy(std::string step, std::optional<std::string> system_error) {
        return {Kind::Busy, {}, std::move(step), std::move(system_error)};
    }
    static SourceSyncError step_failed(std::string step, std::string system_error) {
        return {Kind::StepFailed, {}, std::move(step), std::move(system_error)};
    }
    static SourceSyncError of(Kind kind) { return {kind, {}, {}, {}}; }

    std::uint8_t tag() const { return static_cast<std::uint8_t>(kind); }
    friend bool operator==(const SourceSyncError&, const SourceSyncError&) = default;
};

// The upload source worker's failure reply is this error.
using UploadSourceError = SourceSyncError;

// The error's user text. The journal fault, the step of Busy and every system error stay
// hidden.
std::string source_sync_error_to_string(const SourceSyncError& error);

}  // namespace morvel
