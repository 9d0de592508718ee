// The provenance section of the remote recording window: where the shown records come from
// and how far they are verified, with the full texts of the last page-read and filter
// failures that the window's status lines only summarise. The section opens and closes with
// a short animation of its height.
#pragma once

#include <imgui.h>

#include <chrono>
#include <cstdint>
#include <functional>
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

// The section opens or closes in this time.
inline constexpr float kProvenanceAnimationSeconds = 0.18f;
// While it moves, the window asks for its next frame at least this often.
inline constexpr std::chrono::milliseconds kProvenanceRepaintInterval{16};

// How far the section is open, from 0 (closed) to 1 (fully open), after `elapsed_seconds` of
// moving from `progress` towards open or closed at the steady pace that takes
// kProvenanceAnimationSeconds from end to end; clamped to 0..1. Negative time counts as none.
float provenance_progress(float progress, bool open, float elapsed_seconds);

// The share of the section's full height shown at `progress`: eased in and out (smoothstep).
float provenance_height_share(float progress);

// Draws the panel when the section is fully open.
void show_remote_provenance(const ProvenanceFacts& facts, std::uint64_t view_serial);

// The section for one frame, its progress moved by the frame's time towards `open`: nothing
// once closed, show_remote_provenance once fully open, and while it opens or closes the panel
// clipped to its share of the section's last full height, with the cursor left below that
// share. The progress and the last full height are kept in the toolkit's state storage under
// keys derived from `memory`. `facts` is asked for only when the panel is drawn. True while
// the section moves, so that the window asks for the next frame.
bool animated_remote_provenance(bool open, ImGuiID memory,
                                const std::function<ProvenanceFacts()>& facts,
                                std::uint64_t view_serial);

}  // namespace morvel::ui
