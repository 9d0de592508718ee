/*
 * Draws the two windows of a filtered text export: a modal that summarises the frozen selection
 * and asks for a file, and a details window for a run that is under way or over. Each has a
 * function that first reduces the shared state to plain facts, from which its lines are built.
 * Choices are queued as commands, while visibility is kept in CollaborationViewState: the modal is
 * open as long as `frozen_export_selection` is set, and closing the details clears
 * `export_details_open`.
 */
#include "ui/collaboration/remote/filtered_export.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>
#include <variant>

#include "app/collaboration/investigation_error.hpp"
#include "ui/collaboration/remote/remote_lines.hpp"
#include "ui/widgets/cards.hpp"
#include "ui/widgets/collaboration_widgets.hpp"
#include "ui/widgets/modal_frame.hpp"
#include "ui/widgets/secondary_window.hpp"
#include "ui/widgets/window_escape.hpp"

namespace morvel::ui {

namespace {

constexpr char kSectionName[] = "Export filtered text##remote_export_section";
constexpr float kSectionMargin = 16.0f;
constexpr float kSectionMinWidth = 240.0f;
constexpr float kSectionMaxWidth = 560.0f;
constexpr float kListReserve = 180.0f;
constexpr float kListMinHeight = 80.0f;
constexpr float kSectionListMaxHeight = 360.0f;
constexpr float kDetailsListMaxHeight = 380.0f;
constexpr float kDetailsMaxWidth = 600.0f;

float rect_height(const ScreenRect& rect) {
    return rect.max_y - rect.min_y;
}

}  // namespace

ExportSelectionFacts export_selection_facts(const LoadedFilterResult& selection) {
    ExportSelectionFacts facts;
    // Without a window the loaded count and the title keep their defaults, and without a scope the
    // title does; the match count and the filter are filled in either way.
    if (selection.window) {
        facts.loaded = selection.window->row_count;
        if (selection.window->scope)
            facts.title = selection.window->scope->view.recording.title;
    }
    facts.matched = selection.match_count;
    facts.search_text = selection.search_text;
    facts.levels = selection.levels;
    return facts;
}

void filtered_export_section(CollaborationViewState& state, bool may_export,
                             std::vector<RemoteViewCommand>& commands) {
    const ScreenRect rect = dialog_rect_in_host_area();
    // A host area 800 wide gives 720, cut to 560; one of 500 gives 420; one of 300 gives 220,
    // raised to 240.
    const float width =
        std::clamp(rect.max_x - rect.min_x - 80.0f, kSectionMinWidth, kSectionMaxWidth);
    bool choose = false;
    bool close = false;
    // The open test, the body and the queued command all use this one value, so they agree on the
    // selection whatever happens to the state's field meanwhile.
    const SharedFilterResult selection = state.frozen_export_selection;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kSectionMargin, kSectionMargin));
    // Read back after the push, so that the body can set the same padding again for the scroll
    // area it opens. The inner push is undone at the end of the body and the outer one after
    // host_modal.
    const ImVec2 padding = ImGui::GetStyle().WindowPadding;
    // The body dereferences `selection`, which relies on host_modal running it only while the open
    // argument is true.
    const ModalFrame frame = host_modal(
        kSectionName, selection != nullptr, rect,
        [&] {
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
            window_heading_label(kExportSectionHeading);
            const float height = reserved_scroll_height(rect_height(rect), kListReserve,
                                                        kListMinHeight, kSectionListMaxHeight);
            bounded_scroll_area("export_selection_summary", height, [&] {
                for (const std::string& line :
                     export_section_lines(export_selection_facts(*selection)))
                    remote_line(line, LineColour::Default);
            });
            if (!may_export)
                remote_line(kExportNeedsDownloadText, LineColour::Default);
            ImGui::Separator();
            ImGui::BeginDisabled(!may_export);
            // The button call stands first so that the button is drawn even when exporting is not
            // permitted; with the operands swapped it would vanish instead of being greyed out.
            choose = primary_action_button(kChooseExportFileButton) && may_export;
            ImGui::EndDisabled();
            ImGui::SameLine();
            close = secondary_action_button(kCloseButton, true);
            ImGui::PopStyleVar();
        },
        ModalOptions{width - 2.0f * kSectionMargin, false,
                     [&state] { remember_focus(state.export_focus_return); }});
    ImGui::PopStyleVar();
    // The key press is consumed so that the same Escape does not also close another window that
    // tests for it later in the frame.
    if (frame == ModalFrame::Escaped) {
        consume_key_press(ImGuiKey_Escape);
        close = true;
    }
    if (!choose && !close)
        return;
    if (choose) {
        // The origin is the remote recording window and not this section, because choosing a file
        // closes the section and a refusal needs a window that is still there.
        note_refusal_origin(state, CollaborationWindow::RemoteRecording);
        commands.push_back(ChooseExportFile{selection});
    }
    // Choosing and closing both end here. Without a selection the modal is no longer asked to open
    // next frame, and the popup is closed at once as well.
    state.frozen_export_selection.reset();
    close_popup(ImGui::GetID(kSectionName));
    return_focus(state.export_focus_return);
}

std::optional<ExportDetailsFacts> export_details_facts(const InvestigationState& investigation,
                                                       const ExportFacts& status,
                                                       std::uint64_t view_serial,
                                                       const std::string& recording_id) {
    // The export's run and outcome are forgotten with the scope they ran in.
    const InvestigationScope* scope = investigation.scope.get();
    // The view's id is compared as well as the recording's, so a run from one view is not shown in
    // another view of the same recording.
    if (!investigation.export_run || !scope || scope->view.view_id != view_serial ||
        scope->view.recording.id != recording_id)
        return std::nullopt;
    const ExportRun& run = *investigation.export_run;
    ExportDetailsFacts facts;
    // Taken from the run and not from the present filter, so the details still describe what was
    // exported after the filter changes. The values are given by position: title, matching,
    // loaded, search text, levels.
    facts.selection = ExportSelectionFacts{run.recording_title, run.matching_records,
                                           run.loaded_records, run.search_text, run.levels};
    facts.recording_id = recording_id;
    facts.destination = run.destination.string();
    facts.phase = status.phase;
    facts.records_written = status.records_written;
    // While a run is active, a stored outcome is left out; once it is over, the outcome is added
    // only if one has been recorded.
    if (status.phase == ExportPhase::Running || !investigation.export_status)
        return facts;
    // A status that is not a failure is read as ExportStatusExported, and std::get throws for any
    // other alternative, so a new kind of status needs its own branch here. An export without a
    // warning leaves both error and warning empty.
    if (const auto* failed = std::get_if<ExportStatusFailed>(&*investigation.export_status)) {
        facts.error = format_investigation_error(failed->error);
        if (failed->partial_file)
            facts.partial_file = failed->partial_file->string();
    } else if (const auto& warning =
                   std::get<ExportStatusExported>(*investigation.export_status).warning) {
        facts.warning = format_investigation_error(*warning);
    }
    return facts;
}

void export_details_window(CollaborationViewState& state, std::uint64_t view_serial,
                           const ExportDetailsFacts& facts, bool locked,
                           std::vector<RemoteViewCommand>& commands) {
    const ScreenRect rect = dialog_rect_in_host_area();
    // This prepares the next window to be begun, so it has to come before Begin with no other
    // window in between.
    place_next_secondary_window(rect, kDetailsMaxWidth);
    const std::string name =
        std::string(kExportDetailsTitle) + "###remote_export_details" + std::to_string(view_serial);
    bool open = true;
    note_opening_focus(name.c_str());
    if (ImGui::Begin(name.c_str(), &open,
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        const float height = reserved_scroll_height(rect_height(rect), kListReserve, kListMinHeight,
                                                    kDetailsListMaxHeight);
        bounded_scroll_area("export_details_lines", height, [&facts] {
            for (const StatusLine& line : export_details_lines(facts))
                remote_line(line.text, line.colour);
        });
        ImGui::Separator();
        // The cancel button exists only during a run and is greyed out while `locked`; "Close"
        // works in both cases and moves to the start of the line once the run is over.
        if (facts.phase == ExportPhase::Running) {
            if (secondary_action_button(kCancelExportButton, !locked))
                commands.push_back(CancelFilteredExport{});
            ImGui::SameLine();
        }
        if (secondary_action_button(kCloseButton, true))
            open = false;
    }
    if (escape_closes_current_window())
        open = false;
    ImGui::End();
    // Closing only hides the details. The run goes on, since nothing but the cancel button queues
    // CancelFilteredExport here.
    if (!open) {
        state.export_details_open = false;
        return_opening_focus(name.c_str());
    }
}

}  // namespace morvel::ui
