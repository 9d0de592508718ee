// The content of the resume review: what will be resumed (destination, sharing start, server
// checkpoint, proven and recoverable bytes, how the capture ended, the source files) and the
// ways to resume. Writes at most one command per frame into the review's slot; a refusal of
// it comes back as the panel's refusal line.
#pragma once

#include <optional>
#include <string>

#include "app/collaboration/collaboration_view_state.hpp"
#include "app/collaboration/publishing/upload_queue.hpp"
#include "app/local_publication/catalog_entry.hpp"
#include "app/local_publication/upload_source.hpp"
#include "app/session/records/row_hit_test.hpp"

namespace morvel::ui {

struct ResumeReviewOutput {
    CollaborationViewState& collaboration;
    std::optional<UploadQueueCommand>& slot;
    std::optional<std::string>& clipboard;
};

void resume_upload_review_body(float panel_width, const ScreenRect& window_rect,
                               const CatalogEntry& entry, const ValidatedUploadSource& source,
                               bool resume_enabled, ResumeReviewOutput& out);

// The heading cut to `width` less the close icon, then the icon; true when it was clicked.
bool resume_review_title_row(float width);

void termination_proof_section(const CatalogEntry& entry, const ValidatedUploadSource& source,
                               ResumeReviewOutput& out);

}  // namespace morvel::ui
