/*
 * Turns a fault into its display sentence, using just the fields that its kind fills. A truncated
 * fault at offset 0 with the detail "incomplete header" reads "Raw journal is truncated after
 * validated file offset 0: incomplete header".
 */
#include "domain/journal/journal_fault.hpp"

namespace morvel {

std::string format_journal_fault(const JournalFault& f) {
    switch (f.kind) {
        case JournalFault::Kind::InvalidOperation:
            return "Invalid raw journal operation: " + f.message;
        case JournalFault::Kind::Io:
            return "Raw journal I/O failed: " + f.message;
        case JournalFault::Kind::QuotaReached:
            return "Raw journal reached its " + std::to_string(f.quota) +
                   "-byte disk quota; received bytes may remain unsaved.";
        case JournalFault::Kind::ClosedOrFaulted:
            return "Raw journal is closed or faulted; preserve it and start a new epoch.";
        case JournalFault::Kind::Damaged:
            return std::string("Raw journal ") + (f.truncated ? "is truncated" : "is corrupt") +
                   " after validated file offset " + std::to_string(f.offset) + ": " + f.message;
    }
    // Reached only if kind holds a value outside its enumerators.
    return {};
}

}  // namespace morvel
