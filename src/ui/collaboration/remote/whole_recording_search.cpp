/*
 * Draws one dialog, frame by frame, from state it does not own: an optional query in the view
 * state decides whether anything is drawn, and the investigation state supplies the running
 * search, its error and its last page. A user's action becomes a command appended to the caller's
 * list, so no search runs here and the page shown stays the old one until the investigation state
 * carries another. Both search commands note this window as the refusal origin first, which ties
 * them to the refusal line in the body. Closing resets the optional only after the body, which
 * holds a reference into it, has returned.
 */
#include "ui/collaboration/remote/whole_recording_search.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "app/collaboration/investigation_error.hpp"
#include "ui/collaboration/refusal_line.hpp"
#include "ui/collaboration/remote/remote_lines.hpp"
#include "ui/collaboration/remote/remote_tool_rules.hpp"
#include "ui/widgets/cards.hpp"
#include "ui/widgets/collaboration_widgets.hpp"
#include "ui/widgets/menu_button.hpp"
#include "ui/widgets/secondary_window.hpp"
#include "ui/widgets/small_widgets.hpp"
#include "ui/widgets/text_elide.hpp"
#include "ui/widgets/window_escape.hpp"

namespace morvel::ui {

namespace {

constexpr float kMaxWidth = 456.0f;
constexpr float kFieldReserve = 84.0f;
constexpr float kMinFieldWidth = 64.0f;
constexpr float kResultsReserve = 72.0f;
constexpr float kResultsMinHeight = 20.0f;
constexpr float kResultsMaxHeight = 360.0f;

// The extent and any index notice come before the check for hits, so a page without matches still
// tells how much of the recording it speaks for.
void result_list(const HistoryPage& page) {
    remote_line(indexed_extent_line(page), LineColour::Default);
    if (auto notice = index_notice(page))
        remote_line(*notice, LineColour::Amber);
    if (page.hits.empty()) {
        remote_line(kNoIndexedMatchesText, LineColour::Default);
        return;
    }
    for (const HistoryHit& hit : page.hits)
        remote_line(history_hit_line(hit), LineColour::Default);
}

// The text field edits `query` in place, so the code below the field already sees this frame's
// typing. The results are labelled with investigation.search_words instead, because the page
// belongs to those words and not to what is being typed.
void search_body(CollaborationViewState& state, std::string& query, std::uint64_t view_serial,
                 const std::string& title, const InvestigationState& investigation, float bottom,
                 std::vector<RemoteViewCommand>& commands) {
    // A cut title shows itself in full on hover; one that fits gets the same hover text.
    const float width = ImGui::GetContentRegionAvail().x;
    truncated_text(title, width, ImGui::GetColorU32(ImGuiCol_Text));
    if (ImGui::CalcTextSize(title.data(), title.data() + title.size()).x <= width)
        hover_text(title);
    remote_line(kWholeSearchIntro, LineColour::Default);

    const bool running = investigation.search_worker.has_value();
    // Leaves room for the button on the same row: 300 points available give a field of 300 - 84 =
    // 216, and below 148 points the 64-point floor takes over.
    ImGui::SetNextItemWidth(
        std::max(ImGui::GetContentRegionAvail().x - kFieldReserve, kMinFieldWidth));
    TextFieldResponse field;
    field.changed = ImGui::InputTextWithHint("##search_words", kSearchWordsHint, &query);
    // Both calls refer to the item submitted last, so they must stay between the text field and
    // the button.
    field.id = ImGui::GetItemID();
    field.lost_focus = ImGui::IsItemDeactivated();
    ImGui::SameLine();
    if (create_action_button(kSearchButton, search_submit_enabled(query, running), field)) {
        note_refusal_origin(state, CollaborationWindow::WholeRecordingSearch);
        // The first value tells the two searches apart: false here, true for the next page of
        // matches.
        commands.push_back(SearchWholeRecording{false, view_serial, query});
    }
    if (running) {
        ImGui::SameLine();
        show_spinner();
    }
    if (auto refusal = search_words_refusal(query))
        remote_line(*refusal, LineColour::Red);
    if (investigation.search_error)
        remote_line(format_investigation_error(*investigation.search_error), LineColour::Red);
    show_refusal_line(state, CollaborationWindow::WholeRecordingSearch);

    const SharedHistoryPage& page = investigation.search_page;
    if (!page)
        return;
    ImGui::Separator();
    const std::string summary = search_results_summary(investigation.search_words, page->through);
    remote_line(summary, LineColour::Default);
    hover_text(summary);
    const bool has_next = page->next_after.has_value();
    // The key becomes the id of the scroll area, and ImGui keeps scroll state per id, so the
    // words, the view and the presence of a next page all take part in it.
    const std::string key = search_results_key(investigation.search_words, view_serial, has_next);
    // `bottom` and the cursor are both in screen coordinates; the difference is the room left, and
    // it is right only once the lines above have moved the cursor.
    const float height =
        reserved_scroll_height(bottom - ImGui::GetCursorScreenPos().y, kResultsReserve,
                               kResultsMinHeight, kResultsMaxHeight);
    bounded_scroll_area(
        key.c_str(), height, [&page] { result_list(*page); }, kResultsMinHeight);
    // The button is drawn only when the page names a continuation, and whether it can be pressed
    // depends on the searched words, the current text and the running search together.
    if (has_next &&
        secondary_action_button(kNextMatchesButton,
                                next_matches_enabled(investigation.search_words, query, running))) {
        note_refusal_origin(state, CollaborationWindow::WholeRecordingSearch);
        commands.push_back(SearchWholeRecording{true, view_serial, query});
    }
}

}  // namespace

void whole_recording_search_window(CollaborationViewState& state, std::uint64_t view_serial,
                                   const std::string& title,
                                   const InvestigationState& investigation,
                                   std::vector<RemoteViewCommand>& commands) {
    if (!state.whole_recording_search_query)
        return;
    const ScreenRect rect = dialog_rect_in_host_area();
    place_next_secondary_window(rect, kMaxWidth);
    // ImGui takes the window's identity from "###" onwards, so the visible title plays no part in
    // it and each view serial has its own window; serial 7 ends in "###whole_recording_search7".
    const std::string name =
        std::string(kWholeSearchTitle) + "###whole_recording_search" + std::to_string(view_serial);
    bool open = true;
    note_opening_focus(name.c_str());
    // Begin returns false for a collapsed or fully clipped window; the body is skipped then, but
    // End is still required.
    if (ImGui::Begin(name.c_str(), &open,
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_AlwaysAutoResize))
        search_body(state, *state.whole_recording_search_query, view_serial, title, investigation,
                    rect.max_y, commands);
    // Asks about the current window, so it has to run before End.
    if (escape_closes_current_window())
        open = false;
    ImGui::End();
    // With the query gone, the next call returns at the top, so one closing records one command.
    if (!open) {
        state.whole_recording_search_query.reset();
        commands.push_back(CloseWholeRecordingSearch{view_serial});
        return_opening_focus(name.c_str());
    }
}

}  // namespace morvel::ui
