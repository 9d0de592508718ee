// SourceNotes: where a monitor's retained records came from, as far as the operator must know
// it: recovered from a raw journal (and with which outcome), mixed with a live capture,
// interrupted, thinned by the history budget, or saved while a capture still drained.
#pragma once

#include <optional>
#include <string>

#include "domain/journal/recovery_outcome.hpp"

namespace morvel {

struct SourceNotes {
    std::optional<RecoveryOutcome> recovery;
    bool mixed_with_capture = false;
    bool capture_interrupted = false;
    bool preview_omitted_rows = false;
    bool saved_while_draining = false;

    friend bool operator==(const SourceNotes&, const SourceNotes&) = default;
};

// The notes' sentences, one per line; nothing when there is none.
std::optional<std::string> source_notes_text(const SourceNotes& notes);

}  // namespace morvel
