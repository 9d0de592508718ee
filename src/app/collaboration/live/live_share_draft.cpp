#include "app/collaboration/live/live_share_draft.hpp"

namespace morvel {

bool same_live_capture_source(const LiveCaptureSource& a, const LiveCaptureSource& b) {
    return a.journal_identity == b.journal_identity && a.stream_identity == b.stream_identity &&
           a.monitor_id == b.monitor_id && a.capture_counter == b.capture_counter;
}

bool live_capture_matches(const std::optional<LiveCaptureSource>& current,
                          const std::optional<LiveCaptureSource>& draft) {
    return current && current->ready && draft && same_live_capture_source(*current, *draft);
}

}  // namespace morvel
