/*
 * Tells whether a draft's capture is still the current, ready source; an absent side fails.
 */
#include "app/collaboration/live/live_share_draft.hpp"

namespace morvel {

bool live_capture_matches(const std::optional<LiveCaptureSource>& current,
                          const std::optional<LiveCaptureSource>& draft) {
    return current && current->ready && draft && *current == *draft;
}

}  // namespace morvel
