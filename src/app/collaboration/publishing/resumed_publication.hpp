// The handover of a resumed upload: the running publication built from what the resume
// reconciled, ready for run_publication.
#pragma once

#include "app/collaboration/publishing/publication_controller.hpp"
#include "app/collaboration/publishing/upload_resume.hpp"

namespace morvel {

// The publication of a resumed upload: no monitor, the closed journal status, its reader and
// saved manifest, the catalog worker with the checkpointed entry as current, the cursors of
// the entry, and the selected source held for the journal's read lease.
PublicationControllerState resumed_publication(ResumedUpload resumed);

}  // namespace morvel
