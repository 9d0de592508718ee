// SourceNotes: where a monitor's retained records came from, as far as the operator must know
// it: recovered from a raw journal (and with which outcome), mixed with a live capture,
// interrupted, thinned by the history budget, or saved while a capture still drained. They
// travel with the records into session files and come back when one is opened.
#pragma once

#include <optional>

#include "domain/journal/recovery_outcome.hpp"

namespace morvel {

struct SourceNotes {
    std::optional<RecoveryOutcome> recovery;
    bool mixed_with_capture = false;
    bool capture_interrupted = false;
    bool preview_omitted_rows = false;
    bool saved_while_draining = false;

    // No recovery and no flag: nothing to tell.
    bool clear() const {
        return !recovery && !mixed_with_capture && !capture_interrupted && !preview_omitted_rows &&
               !saved_while_draining;
    }

    friend bool operator==(const SourceNotes&, const SourceNotes&) = default;
};

}  // namespace morvel
