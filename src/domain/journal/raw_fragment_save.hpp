// The raw fragment save: writes the raw bytes that a failed journal could not store to a
// file the operator chose, as an opaque binary fragment (no header, not a journal), and on
// success records the file in the journal's status and acknowledges the storage failure.
//
// The bytes go to a new temporary file beside the destination, are flushed to disk, and the
// temporary is then published under the chosen name without replacing a file there. On any
// failure the temporary is removed, so nothing partial is ever left under the chosen name,
// and the bytes stay pending in the status.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "domain/journal/journal_status.hpp"
#include "platform/os_seam.hpp"
#include "support/result.hpp"

namespace morvel {

inline constexpr char kRawFragmentSaveWorkerName[] = "morvel-raw-fragment-save";
inline constexpr char kRawFragmentSaveFailedPrefix[] =
    "Raw fragment save failed; bytes remain in memory: ";

struct RawFragmentSaveJob {
    std::filesystem::path destination;   // the path the operator chose
    std::vector<std::uint8_t> fragment;  // a copy of the status's pending raw bytes
    SharedJournalStatus journal_status;
    platform::OsSeam os = {};  // its random source names the temporary; its file layer writes
};

// The thread body. Its outcome is read from the status: on success the pending bytes are
// emptied, the saved fragment path is the destination, the fragment save problem is cleared
// and the failure is acknowledged; on failure the fragment save problem is set and nothing
// else changes.
void save_raw_fragment(RawFragmentSaveJob job);

}  // namespace morvel
