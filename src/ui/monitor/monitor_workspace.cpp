/*
 * Draws one monitor's workspace for a single ImGui frame, from top to bottom, so each part takes
 * the space left by those above it. Small pure functions build the texts and decide which rows and
 * panes the filter allows; show_monitor_workspace gathers their inputs from the monitor, then
 * hands the outcome to the record table and the results pane. User choices leave as queued
 * actions, while view state such as the follow flag and the pane ratio is written straight back to
 * the monitor. Search results are checked against the retained count before use, and they stay
 * held for the whole frame.
 */
#include "ui/monitor/monitor_workspace.hpp"

#include <algorithm>
#include <memory>
#include <variant>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/session/local_history_requests.hpp"
#include "support/text_rules.hpp"
#include "ui/monitor/details_chip.hpp"
#include "ui/monitor/record_table.hpp"
#include "ui/monitor/search_bar.hpp"
#include "ui/monitor/search_results.hpp"
#include "ui/monitor/workspace_layout.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/notice_card.hpp"
#include "ui/widgets/small_widgets.hpp"

namespace morvel::ui {

std::string file_picker_line(std::string_view monitor_title) {
    return "File picker open for " + std::string(monitor_title);
}

std::string retained_rows_label(std::uint64_t retained) {
    return std::to_string(retained) + " retained rows";
}

// An absent id is written as "None", so an empty monitor reads "None–None". With ids 3 and 9 and 2
// rows not fitting, the text is "Retained record IDs: 3–9. 2 rows could not fit in this session
// preview."
std::string retained_rows_hover(std::optional<std::uint64_t> first_id,
                                std::optional<std::uint64_t> last_id, std::uint64_t not_fit) {
    auto id = [](std::optional<std::uint64_t> v) { return v ? std::to_string(*v) : "None"; };
    return "Retained record IDs: " + id(first_id) + "–" + id(last_id) + ". " +
           std::to_string(not_fit) + " rows could not fit in this session preview.";
}

std::string preview_chip_text(std::uint64_t outside) {
    return std::to_string(outside) + " rows outside preview";
}

std::string preview_details_text(std::uint64_t outside, std::uint64_t not_fit) {
    return "Bounded local preview: the RAM budget has omitted " + std::to_string(outside) +
           " parsed rows (" + std::to_string(not_fit) +
           " could not fit). Original committed bytes remain in their capture journals. Save "
           "Session, text export, search and copy cover retained rows only; use older pages to "
           "inspect the current journal.";
}

// The text is trimmed first, so a search of nothing but blanks does not count as a filter.
bool workspace_filter_set(std::string_view search_text, bool show_info, bool show_warn,
                          bool show_error) {
    return !trim_unicode_white_space(search_text).empty() || !show_info || !show_warn ||
           !show_error;
}

// The cases are tried in order and the first wins. A closing monitor therefore hides the pane even
// when its search panel is open, lets every row pass, and asks for the notice only if a filter was
// set.
WorkspaceFilterWiring wire_workspace_filter(const WorkspaceFilterInputs& in) {
    WorkspaceFilterWiring w;
    if (in.closing) {
        w.every_row_passes = true;
        w.closing_notice = in.filter_set;
        return w;
    }
    if (in.search_panel_open) {
        w.pane_shown = true;
        // With the pane open, only the level switches decide whether the table takes every row;
        // the search text has no say here. With Info off and the other two on, every_row_passes is
        // false.
        w.every_row_passes = in.show_info && in.show_warn && in.show_error;
        w.use_previous_results = !in.current_results_present;
        return w;
    }
    // Without the pane, a stored query must exist and filter nothing. A monitor with no stored
    // query yet leaves every_row_passes false.
    w.every_row_passes = in.stored_query_present && in.stored_query_empty_all_levels;
    return w;
}

// A result that scanned more records than are now retained is refused: one that scanned 500 is
// dropped when 200 remain, while equal counts are accepted. The pointer returned is borrowed, so
// the caller must keep the shared_ptr alive while using it.
const SearchResult* usable_search_result(const std::shared_ptr<const SearchResult>& result,
                                         std::size_t retained) {
    if (!result || result->scanned > retained)
        return nullptr;
    return result.get();
}

namespace {

// Both ends of the text are passed because a string_view need not end in a null character.
void label(std::string_view text, ImU32 colour) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

// The margin at the left and right of the workspace's content: the search bar's band and the
// lines below its rule start this far inside the panel.
constexpr float kContentMargin = 16.0f;

// The chip's ids derive from this value under the monitor's ids.
constexpr std::uint64_t kPreviewChipSalt = 0x9E5F1E77;

// The amber chip whose card explains the bounded preview.
void preview_chip(const WorkspaceInputs& in) {
    const std::string text = preview_chip_text(in.rows_outside_preview);
    // The details lambda captures this string by reference, so the string has to outlive every
    // call of the lambda.
    const std::string text_of_details =
        preview_details_text(in.rows_outside_preview, in.rows_not_fitting);
    ChipDetails details;
    details.full = [&text_of_details] { show_text_label(text_of_details); };
    show_details_chip(kPreviewChipSalt, text, palette::kAmber, details, false);
}

// The row can also appear for a monitor without a journal, when rows lie outside the preview; the
// button is then drawn but disabled.
void show_journal_history_row(const WorkspaceInputs& in, bool has_journal) {
    MonitorSession& m = *in.monitor;
    ImGui::BeginDisabled(!(in.accepts_input && has_journal));
    if (ImGui::Button("Journal history…"))
        in.actions->push_back(session_action::OpenLocalHistory{m.id});
    ImGui::EndDisabled();
    ImGui::SameLine();
    // The plain count and the amber chip exclude each other: as soon as one row is outside the
    // preview, the chip takes the place of the count and its tooltip.
    if (in.rows_outside_preview == 0) {
        label(retained_rows_label(m.retained.size()), palette::kDimText);
        if (ImGui::IsItemHovered()) {
            std::optional<std::uint64_t> first, last;
            // front() and back() are undefined on an empty container, so both ids stay unset in
            // that case and the tooltip prints "None" for them.
            if (!m.retained.empty()) {
                first = m.retained.front()->id;
                last = m.retained.back()->id;
            }
            ImGui::SetTooltip("%s", retained_rows_hover(first, last, in.rows_not_fitting).c_str());
        }
    } else {
        preview_chip(in);
    }
}

}  // namespace

namespace {

// The search bar in its band: fill RGB 20, 16 points of margin left and right, no vertical item
// spacing inside.
void search_bar_band(const WorkspaceInputs& in, bool updating) {
    MonitorSession& m = *in.monitor;
    const float width = ImGui::GetContentRegionAvail().x;
    // The rows are measured at the width inside both margins: a band 800 wide gives 768. The lower
    // bound of 1 keeps the width positive in a very narrow panel.
    const SearchBarRows rows = search_bar_rows(std::max(width - 2.0f * kContentMargin, 1.0f));
    const float height = rows.first + rows.second + (m.search_notice ? kChipHeight : 0.0f);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, palette::kBarFill);
    // BeginChild reads the fill and padding when it opens the child, so both are pushed before it
    // and popped right after, before the bar's own widgets are drawn.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kContentMargin, 0.0f));
    ImGui::BeginChild("##search_bar", ImVec2(width, height), false,
                      ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar |
                          ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
    SearchBarInputs bar;
    bar.monitor = &m;
    // Static, so the pointer given to the bar stays valid when the workspace has no destination;
    // the bar gets a default one instead of null.
    static const CommandDestination kNoDestination;
    bar.destination = in.destination ? &*in.destination : &kNoDestination;
    bar.search_updating = updating;
    bar.actions = in.actions;
    bar.window = in.window;
    bar.submit_search = in.submit_search;
    show_search_bar(bar);
    ImGui::PopStyleVar();
    ImGui::EndChild();
}

}  // namespace

void show_monitor_workspace(const WorkspaceInputs& in) {
    MonitorSession& m = *in.monitor;
    // PushID takes an int, so the upper half of the id is folded into the lower half instead of
    // being cut off: 0x100000002 becomes 3. The scope keeps widget state of different monitors
    // apart and is closed by the PopID at the end.
    ImGui::PushID(static_cast<int>(m.id ^ (m.id >> 32)));

    if (in.actions != nullptr)
        show_preferences_notice(in.preferences_notice, *in.actions);

    // The line about an open file chooser, at the content's margin as the workspace's other
    // lines are.
    if (in.file_picker_title) {
        ImGui::Indent(kContentMargin);
        add_colored_label(file_picker_line(*in.file_picker_title), 11.0f, palette::kSecondaryText);
        ImGui::Unindent(kContentMargin);
    }

    if (in.actions != nullptr && manager_notice_shown(in.manager_notice, m.title, m.notice)) {
        show_manager_notice(in.manager_notice, m.id, *in.actions);
        if (in.notices_drawn != nullptr)
            in.notices_drawn->set_notice = true;
    }

    // This looks at the live search fields, whereas query_narrows below looks at the stored query.
    // The two can differ while the fields have changed and the query has not.
    const bool filter_set =
        workspace_filter_set(m.search_text, m.show_info, m.show_warn, m.show_error);
    const bool query_present = m.search_query.has_value();
    const bool query_narrows =
        query_present && (!m.search_query->text.empty() || !m.search_query->show_info ||
                          !m.search_query->show_warn || !m.search_query->show_error);
    search_bar_band(in, search_updating(m.search_running, query_present, query_narrows));

    // The rule across the panel.
    {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // The line starts at the window's edge rather than at the cursor, so it also crosses the
        // side padding. Drawing through the draw list does not move the cursor; the Dummy below
        // reserves the line's height.
        const float left = ImGui::GetWindowPos().x;
        ImGui::GetWindowDrawList()->AddLine(ImVec2(left, at.y),
                                            ImVec2(left + ImGui::GetWindowWidth(), at.y),
                                            palette::kStroke, 1.0f);
        ImGui::Dummy(ImVec2(0.0f, 1.0f));
    }

    // The recovered-records line and the history row start at the content's margin.
    ImGui::Indent(kContentMargin);
    const bool line_times_unknown = m.source_notes.recovery.has_value();
    if (line_times_unknown)
        label(kRecoveredRecordsLine, palette::kSecondaryText);

    const bool has_journal = monitor_has_committed_journal(m);
    if (in.rows_outside_preview > 0 || has_journal)
        show_journal_history_row(in, has_journal);
    ImGui::Unindent(kContentMargin);

    const bool closing = !is_open(m.close_state);
    // The results this frame draws from are held until it ends: the results pane's close button
    // starts a new search, which replaces them on the monitor while the pane still reads them.
    const std::shared_ptr<const SearchResult> current_held = m.current_result;
    const std::shared_ptr<const SearchResult> previous_held = m.previous_result;
    const SearchResult* current = usable_search_result(current_held, m.retained.size());
    const SearchResult* previous = usable_search_result(previous_held, m.retained.size());
    WorkspaceFilterInputs filter;
    filter.closing = closing;
    filter.filter_set = filter_set;
    filter.search_panel_open = m.search_panel_open;
    filter.show_info = m.show_info;
    filter.show_warn = m.show_warn;
    filter.show_error = m.show_error;
    filter.stored_query_present = query_present;
    // True only for a query that exists and filters nothing; a missing query also has
    // query_narrows false, hence the extra test.
    filter.stored_query_empty_all_levels = query_present && !query_narrows;
    filter.current_results_present = current != nullptr;
    const WorkspaceFilterWiring wiring = wire_workspace_filter(filter);
    if (wiring.closing_notice) {
        ImGui::PushStyleColor(ImGuiCol_ChildBg, palette::kBarFill);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14.0f, 4.0f));
        ImGui::BeginChild("##filter_paused", ImVec2(0.0f, ImGui::GetTextLineHeight() + 8.0f), false,
                          ImGuiWindowFlags_AlwaysUseWindowPadding);
        label(kFilterPausedLine, palette::kSecondaryText);
        ImGui::EndChild();
        ImGui::PopStyleVar();
        ImGui::PopStyleColor();
    }

    // The request is copied because the table also receives a pointer to the monitor's own field.
    // Following is switched off first, so the table never gets a jump request together with
    // following on.
    const std::optional<std::uint64_t> jump = m.jump_to_record;
    if (jump)
        m.follow_incoming = false;

    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    // Measured only now, when everything above has been laid out, so the height available is what
    // the table, splitter and pane must share.
    const WorkspacePaneHeights heights = workspace_pane_heights(
        ImGui::GetContentRegionAvail().y, spacing, m.results_pane_ratio, wiring.pane_shown);

    RecordTableInputs table;
    table.monitor_id = m.id;
    table.records = &m.retained;
    table.every_row_passes = wiring.every_row_passes;
    // The previous result stands in only while the pane is open and no usable current one exists.
    // If the chosen pointer is null, table.results stays unset.
    const SearchResult* table_result = wiring.use_previous_results ? previous : current;
    if (table_result != nullptr) {
        RecordTableResults r;
        r.matching_rows = table_result->matches.view();
        r.nonmatching_rows = table_result->non_matches.view();
        r.level_rows = table_result->level_passing.view();
        r.query_empty = table_result->query_empty;
        r.matching_width = table_result->match_width;
        r.nonmatching_width = table_result->non_match_width;
        table.results = r;
    }
    table.pane_shown = wiring.pane_shown;
    table.record_generation = m.clear_generation;
    table.search_text = m.search_text;
    table.show_info = m.show_info;
    table.show_warn = m.show_warn;
    table.show_error = m.show_error;
    table.search_in_flight = m.search_running;
    table.search_error = m.search_notice.has_value();
    table.jump_request = jump;
    table.table_height = heights.table;
    table.rows_outside_preview = in.rows_outside_preview;
    table.line_times_unknown = line_times_unknown;
    // These pointers let the table write selection, following, scrolling, jump and drag state back
    // to the monitor, where it lasts until the next frame. They are matched by position, so their
    // order must follow the fields of the view.
    table.view = {&m.selection,      &m.follow_incoming, &m.scroll_to_newest_frames,
                  &m.jump_to_record, &m.jump_frames,     &m.table_drag};
    table.window = in.window;
    show_record_table(table);

    if (wiring.pane_shown) {
        // Taken before the button, which moves the cursor on. The line is then drawn 4 points
        // down, in the middle of the 8-point strip that can be grabbed.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float width = ImGui::GetContentRegionAvail().x;
        ImGui::InvisibleButton("##results_splitter", ImVec2(width, 8.0f));
        // An item stays active while the mouse button is held, so the highlight and the drag
        // continue when the pointer leaves the strip.
        const bool active = ImGui::IsItemHovered() || ImGui::IsItemActive();
        if (ImGui::IsItemHovered())
            ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
        ImGui::GetWindowDrawList()->AddLine(
            ImVec2(at.x, at.y + 4.0f), ImVec2(at.x + width, at.y + 4.0f),
            active ? palette::kSelectionStroke : palette::kStroke, 1.0f);
        // The heights of this frame are already fixed, so the new ratio takes effect in the next
        // one.
        if (ImGui::IsItemActive())
            m.results_pane_ratio = splitter_ratio_after_drag(heights, m.results_pane_ratio,
                                                             ImGui::GetIO().MouseDelta.y);
        // ImGui reads a child height of 0 as "fill the rest", so the height is kept at 1 or more.
        ImGui::BeginChild("##search_results_pane", ImVec2(width, std::max(heights.pane, 1.0f)),
                          false, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
        SearchResultsInputs results;
        results.monitor = &m;
        // The pane gets only the current result, null if there is none, even when the table has
        // fallen back to the previous one.
        results.results = current;
        results.destination = in.destination ? &*in.destination : nullptr;
        results.window = in.window;
        results.line_times_unknown = line_times_unknown;
        results.submit_search = in.submit_search;
        show_search_results(results);
        ImGui::EndChild();
    }
    ImGui::PopID();
}

}  // namespace morvel::ui
