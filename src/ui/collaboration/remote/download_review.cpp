/*
 * Gathers the facts about downloading a recording's original bytes and draws the window that shows
 * them. download_review_facts reduces the view, read and download state to plain values.
 * download_review_window takes those, adds a refusal if there is one, has download_review_items
 * turn them into items and draws each through review_item. A click comes back to the caller as
 * StartDownload or CancelDownload, so no download is started or stopped here.
 */
#include "ui/collaboration/remote/download_review.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>
#include <utility>

#include "ui/collaboration/remote/remote_lines.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/widgets/cards.hpp"
#include "ui/widgets/collaboration_widgets.hpp"
#include "ui/widgets/secondary_window.hpp"
#include "ui/widgets/small_widgets.hpp"
#include "ui/widgets/window_escape.hpp"

namespace morvel::ui {

namespace {

constexpr float kTitlePoints = 14.0f;

// The operator may download the recording: as the open view shows it, else as the first
// loaded recording with its id says.
bool download_permitted(const CollaborationReadState& reads, const OpenRemoteView& view,
                        const ResourceId& recording_id) {
    // The right to download counts only together with the right to view.
    const auto permits = [](const Recording& r) { return r.can_view && r.can_download; };
    // The open view decides alone when the id is its own: if it denies the download, a loaded
    // recording with the same id is not consulted.
    if (view.recording.id == recording_id)
        return permits(view.recording);
    const auto found = std::find_if(reads.loaded_recordings.begin(), reads.loaded_recordings.end(),
                                    [&](const Recording& r) { return r.id == recording_id; });
    // An id that is neither the open view's nor among the loaded recordings is not permitted.
    return found != reads.loaded_recordings.end() && permits(*found);
}

// Writes `download` only on a click and otherwise leaves it alone, so items drawn later in the
// loop do not erase an earlier answer.
void review_item(const ReviewItem& item, const Recording& recording,
                 std::optional<DownloadReviewAction>& download) {
    switch (item.kind) {
        case ReviewItemKind::Title:
            wrapped_label(item.text, FontFamily::InterMedium, kTitlePoints,
                          ImGui::GetColorU32(ImGuiCol_Text));
            break;
        case ReviewItemKind::Line:
            remote_line(item.text, item.colour);
            break;
        case ReviewItemKind::FormatDetails:
            if (ImGui::CollapsingHeader(item.text.c_str()))
                for (const std::string& line : item.lines)
                    remote_line(line, LineColour::Grey);
            break;
        case ReviewItemKind::ChooseFolder:
            ImGui::BeginDisabled(!item.enabled);
            // The enabled state is applied through BeginDisabled and tested once more here before
            // an answer is given.
            if (primary_action_button(item.text.c_str()) && item.enabled)
                download = StartDownload{recording};
            ImGui::EndDisabled();
            break;
        case ReviewItemKind::OtherDownload:
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(item.text.c_str());
            ImGui::SameLine();
            if (secondary_action_button(kCancelActiveDownloadButton, item.enabled))
                download = CancelDownload{};
            break;
        case ReviewItemKind::Progress:
            show_spinner();
            ImGui::SameLine();
            // The group turns the progress lines into one item, so the SameLine after it places
            // the cancel button beside the whole block and not after its last line.
            ImGui::BeginGroup();
            for (const std::string& line : item.lines)
                ImGui::TextUnformatted(line.c_str());
            ImGui::EndGroup();
            ImGui::SameLine();
            if (secondary_action_button(kCancelDownloadButton, item.enabled))
                download = CancelDownload{};
            break;
    }
}

}  // namespace

DownloadReviewFacts download_review_facts(const CollaborationViewState& state,
                                          const CollaborationReadState& reads,
                                          const DownloadRequestState& downloads,
                                          const OpenRemoteView& view, bool locked) {
    const Recording& recording = view.recording;
    DownloadReviewFacts facts;
    facts.title = recording.title;
    facts.state = recording.state;
    facts.final_clean = recording.final_clean;
    facts.first_offset = recording.first_offset;
    facts.next_offset = recording.next_offset;
    facts.committed_ordinal = recording.committed_ordinal;
    // This error is reported only while no download target exists; with a target, failure is read
    // from `last_result` further down.
    if (!downloads.target && downloads.last_error)
        facts.last_request_error = format_service_error(*downloads.last_error);
    facts.signed_in = collaboration_session_present(reads) && downloads.credentials != nullptr;
    // Permission and the match with the current download go by the window's target when there is
    // one, else by the open view's recording.
    const ResourceId& id =
        state.download_review_target ? state.download_review_target->recording_id : recording.id;
    facts.permitted = download_permitted(reads, view, id);
    // True for a worker of another recording too, whereas `request` below describes only the
    // reviewed one. Together they tell another active download from this recording's own.
    facts.job_running = downloads.worker.has_value();
    facts.locked = locked;
    if (!downloads.target || downloads.target->recording.id != id)
        return facts;
    const DownloadTarget& target = *downloads.target;
    if (downloads.worker) {
        facts.request = DownloadRequestPhase::Running;
        const DownloadWorkerSlot& slot = *downloads.worker;
        // Progress must carry the current generation, and at least one total must be known: 0
        // bytes with 3 parts counts, 0 with 0 does not. The counters are loaded one by one, so the
        // four values need not belong to the same instant.
        if (slot.progress && slot.generation == downloads.generation &&
            (slot.progress->bytes_total != 0 || slot.progress->parts_total != 0)) {
            facts.progress_known = true;
            facts.frozen_bytes = slot.progress->bytes_total.load();
            facts.frozen_parts = slot.progress->parts_total.load();
            facts.verified_bytes = slot.progress->bytes_done.load();
            facts.verified_parts = slot.progress->parts_done.load();
        }
        return facts;
    }
    if (!downloads.last_result)
        return facts;
    // Read before success and failure part, so a cleanup error can accompany a saved download as
    // well as a failed one.
    if (downloads.release_error)
        facts.cleanup_error = format_service_error(*downloads.release_error);
    // The first dereference reaches the result, whose truth means success; the second one below
    // reaches the job inside it.
    if (*downloads.last_result) {
        const DownloadJob& job = **downloads.last_result;
        facts.request = DownloadRequestPhase::Saved;
        facts.snapshot_complete = job.complete;
        facts.snapshot_clean = job.clean;
        facts.saved_bytes = job.total_bytes;
        facts.through_chunk = job.through_ordinal;
        facts.saved_start = target.recording.first_offset;
        facts.folder = target.destination.string();
    } else {
        facts.request = DownloadRequestPhase::Failed;
        facts.error = format_service_error(downloads.last_result->error());
        facts.output_location = target.destination.string();
    }
    return facts;
}

void download_review_window(CollaborationViewState& state, const OpenRemoteView& view,
                            DownloadReviewFacts facts,
                            std::optional<DownloadReviewAction>& download) {
    if (const auto line = take_refusal_line(state, CollaborationWindow::DownloadReview))
        facts.refusal = std::string(*line);
    // Answers are collected locally, so that a frame without a click leaves the caller's
    // `download` untouched and the refusal origin is noted only with a real answer.
    std::optional<DownloadReviewAction> answer;
    const ScreenRect rect = dialog_rect_in_host_area();
    const ReviewWindowSize size =
        download_review_window_size(rect.max_x - rect.min_x, rect.max_y - rect.min_y);
    // The pivot (0.5, 0) puts the window's top centre at this point: in a rectangle from x 100 to
    // 900, a window 400 wide spans 300 to 700.
    ImGui::SetNextWindowPos(
        ImVec2((rect.min_x + rect.max_x) * 0.5f, rect.min_y + kDialogScreenInset), ImGuiCond_Always,
        ImVec2(0.5f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(size.width, size.height), ImGuiCond_Always);
    const std::string serial = std::to_string(view.view_id);
    // ImGui derives the id only from the part starting at ###, so the visible title does not
    // affect it, and the view's serial gives each view its own window.
    const std::string name =
        std::string(kDownloadReviewTitle) + "###remote_download_review" + serial;
    bool open = true;
    note_opening_focus(name.c_str());
    if (ImGui::Begin(name.c_str(), &open,
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoResize)) {
        const ImGuiStyle& style = ImGui::GetStyle();
        // The window's size is fixed: the scrolled panel takes the room the separator and the
        // "Close" row leave, so that they stand at the window's bottom edge.
        const float footer = secondary_action_height() + 2.0f * style.ItemSpacing.y + 1.0f;
        // With 400 points left, a button of 24 and a spacing of 4, the footer is 33 and the panel
        // 367. The bound of 1 matters because ImGui reads a height of 0 as all the remaining room.
        const float panel = std::max(ImGui::GetContentRegionAvail().y - footer, 1.0f);
        ImGui::PushItemWidth(std::min(ImGui::GetContentRegionAvail().x, size.width));
        ImGui::BeginChild(("download_review_body#" + serial).c_str(), ImVec2(0.0f, panel), false);
        for (const ReviewItem& item : download_review_items(facts))
            review_item(item, view.recording, answer);
        ImGui::EndChild();
        ImGui::PopItemWidth();
        ImGui::Separator();
        if (secondary_action_button(kCloseButton, true))
            open = false;
    }
    if (escape_closes_current_window())
        open = false;
    // ImGui requires End after every Begin, even one that returned false, so it stands outside the
    // block.
    ImGui::End();
    if (answer) {
        // A refused start is shown here, not in the window of another action.
        note_refusal_origin(state, CollaborationWindow::DownloadReview);
        download = std::move(answer);
    }
    // The title bar's button, "Close" and Escape all meet here. An answer given in the same frame
    // has already been passed on.
    if (!open) {
        state.download_review_target.reset();
        return_opening_focus(name.c_str());
    }
}

}  // namespace morvel::ui
