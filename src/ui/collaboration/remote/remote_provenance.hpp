// The provenance section of the remote recording window: where the shown records come from
// and how far they are verified, with the full texts of the last page-read and filter
// failures that the window's status lines only summarise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/collaboration/remote/remote_window_rules.hpp"

namespace morvel::ui {

struct ProvenanceFacts {
    std::string title;
    std::string recording_id;
    std::string stream_id;
    std::uint64_t epoch = 0;
    std::uint64_t received_upload_ordinal = 0;
    std::uint64_t committed_ordinal = 0;
    // The loaded raw byte range; both are the recording's first offset before any record.
    std::uint64_t first_loaded_offset = 0;
    std::uint64_t last_loaded_offset = 0;
    std::uint64_t evicted_row_count = 0;
    bool final_extent_verified = false;
    std::optional<std::string> page_read_error;  // the client's text
    std::optional<std::string> filter_error;
};

inline constexpr float kProvenanceMaxHeight = 112.0f;
inline constexpr float kProvenanceMinScrolledHeight = 64.0f;

// The section's lines in order, each wrapping, the failures in red.
std::vector<StatusLine> recording_provenance_texts(const ProvenanceFacts& facts);

// The scroll area ("remote_provenance_body", view serial) of at most 112 points with the lines.
void remote_provenance_panel(const ProvenanceFacts& facts, std::uint64_t view_serial);

}  // namespace morvel::ui
