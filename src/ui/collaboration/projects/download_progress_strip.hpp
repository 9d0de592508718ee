// The strip the projects browser shows while a verified download runs: a spinner, the line
// "Download is running…" and "Cancel download".
#pragma once

#include <optional>

#include "app/shell/collaboration/remote_view_commands.hpp"

namespace morvel::ui {

// Cancelling replaces whatever the frame's download slot holds: a download asked for in the
// same frame is dropped with its recording.
void cancel_download(std::optional<DownloadReviewAction>& download);

void download_progress_strip(std::optional<DownloadReviewAction>& download);

}  // namespace morvel::ui
