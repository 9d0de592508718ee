// The content of the "Uploads" window: the current upload with its byte counts, attention and
// buttons, the pending sharing request, the bookkeeping's busy phase, the saved uploads of the
// signed-in account each with "Review…", and the footer. Every click appends one command to
// the frame's list, which the upload step carries out after drawing; a refusal of it comes
// back as the window's refusal line.
#pragma once

#include <vector>

#include "app/collaboration/collaboration_view_state.hpp"
#include "app/collaboration/publishing/upload_queue.hpp"
#include "app/session/records/row_hit_test.hpp"
#include "ui/collaboration/transfers/upload_queue_rules.hpp"

namespace morvel::ui {

// What the queue's drawing writes: the commands of the frame, the refusal origin, and the
// hide flag.
struct UploadQueueOutput {
    CollaborationViewState& collaboration;
    std::vector<UploadQueueCommand>& commands;
    bool hide = false;
};

void upload_queue_window_body(const ScreenRect& screen_rect, const UploadQueueView& view,
                              UploadQueueOutput& out);
void uploads_list(const UploadQueueView& view, UploadQueueOutput& out);
void stop_sharing_request_row(UploadQueueOutput& out);
void saved_upload_row(const CatalogEntry& entry, const UploadQueueView& view,
                      UploadQueueOutput& out);
void review_saved_upload_button(const UploadQueueView& view, const CatalogEntry& entry,
                                UploadQueueOutput& out);
void upload_queue_footer(const UploadQueueView& view, UploadQueueOutput& out);

// Appends `command`, noting `window` as the origin of a refusal.
void record_upload_queue_command(UploadQueueOutput& out, CollaborationWindow window,
                                 UploadQueueCommand command);

}  // namespace morvel::ui
