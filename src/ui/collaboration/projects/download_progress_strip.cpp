/*
 * Draws the line for a running download and turns a press of its button into a CancelDownload in
 * the caller's slot. Without a press the slot keeps whatever action it held.
 */
#include "ui/collaboration/projects/download_progress_strip.hpp"

#include <imgui.h>

#include "ui/theme/theme.hpp"
#include "ui/widgets/collaboration_widgets.hpp"
#include "ui/widgets/small_widgets.hpp"

namespace morvel::ui {

void cancel_download(std::optional<DownloadReviewAction>& download) {
    download = CancelDownload{};
}

void download_progress_strip(std::optional<DownloadReviewAction>& download) {
    show_spinner();
    ImGui::SameLine();
    ImGui::TextUnformatted("Download is running\u2026");
    ImGui::SameLine();
    if (secondary_action_button("Cancel download", true))
        cancel_download(download);
}

}  // namespace morvel::ui
