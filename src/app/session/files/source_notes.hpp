// The sentences that tell the operator where a monitor's records came from (SourceNotes).
#pragma once

#include <optional>
#include <string>

#include "domain/session_file/source_notes.hpp"

namespace morvel {

// The notes' sentences, one per line; nothing when there is none.
std::optional<std::string> source_notes_text(const SourceNotes& notes);

}  // namespace morvel
