// JournalFault: the error of every raw journal operation, and JournalEndState: how a journal
// read ended.
#pragma once

#include <cstdint>
#include <string>

#include "platform/system_error.hpp"

namespace morvel {

enum class JournalEndState : std::uint8_t {
    Reading = 0,      // no end reached yet
    Unfinished = 1,   // the file ended exactly at a frame boundary with no final marker
    Clean = 2,        // a valid final marker with status 1 ended the file
    Interrupted = 3,  // a valid final marker with status 0 ended the file
    Truncated = 4,    // the file ended inside the header or inside a frame
    Corrupt = 5,      // any other damage, and any read error
};

// The sentence of a journal whose claim is held elsewhere.
inline constexpr const char* kJournalStillOwned =
    "The raw journal is still owned by an active capture or recovery.";

struct JournalFault {
    enum class Kind : std::uint8_t {
        InvalidOperation = 0,  // message: a fixed message
        Io = 1,                // message: the operating system's error text
        QuotaReached = 2,      // quota
        ClosedOrFaulted = 3,
        Damaged = 4,  // truncated, offset, message: a fixed detail
    };
    Kind kind = Kind::ClosedOrFaulted;
    std::string message;
    std::uint64_t quota = 0;
    bool truncated = false;
    std::uint64_t offset = 0;  // the validated file offset where the damage begins

    static JournalFault invalid_operation(std::string message) {
        return {Kind::InvalidOperation, std::move(message)};
    }
    static JournalFault io(std::string system_text) { return {Kind::Io, std::move(system_text)}; }
    // The Io fault of a failed system call, with the system's text.
    static JournalFault io(const platform::SystemError& e) { return io(e.text); }
    // The Io fault of a lock that could not be taken: a lock held elsewhere means another
    // capture or recovery owns the journal.
    static JournalFault lock_refused(const platform::SystemError& e) {
        return io(e.kind == platform::SystemErrorKind::WouldBlock ? std::string(kJournalStillOwned)
                                                                  : e.text);
    }
    static JournalFault quota_reached(std::uint64_t quota) {
        return {Kind::QuotaReached, {}, quota};
    }
    static JournalFault closed_or_faulted() { return {Kind::ClosedOrFaulted}; }
    static JournalFault damaged(bool truncated, std::uint64_t offset, std::string detail) {
        return {Kind::Damaged, std::move(detail), 0, truncated, offset};
    }

    std::uint8_t tag() const { return static_cast<std::uint8_t>(kind); }
    friend bool operator==(const JournalFault&, const JournalFault&) = default;
};

// The fault's display sentence.
std::string format_journal_fault(const JournalFault& fault);

// The fault's display sentence for a worker's report, taking the fault over.
inline std::string format_error_text(JournalFault fault) { return format_journal_fault(fault); }

}  // namespace morvel
