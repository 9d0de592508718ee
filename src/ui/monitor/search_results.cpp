/*
 * Draws the results panel from a finished search and turns clicks in it into changes of the
 * monitor. show_search_results picks the listed indices once and shares them between the header,
 * with its count and copy button, and the body, whose state is decided from the results, the
 * running search and its error. The list lays out just the rows in view, placing them by their
 * position in the list. Its drag state is taken from the monitor at the start of the row drawing
 * and must be put back at the end. The indices point into the monitor's retained records and are
 * checked before use.
 */
#include "ui/monitor/search_results.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <imgui.h>
#include <imgui_internal.h>

#include "domain/log/log_record.hpp"
#include "ui/monitor/drag_selection_view.hpp"
#include "ui/monitor/record_table.hpp"
#include "ui/monitor/record_table_rules.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/icons.hpp"

namespace morvel::ui {

using palette::rgb;

std::string search_results_count(std::size_t rows) {
    return std::to_string(rows) + (rows == 1 ? " row" : " rows");
}

// The order of the tests is the rule. Missing results are settled first, then an empty query, then
// listed rows, and the remaining texts explain why a real query shows no row.
SearchResultsBody search_results_body(const SearchResultsBodyInputs& in) {
    // Without results, a recorded error gives Nothing even while a search is in flight, so
    // "Searching…" does not stand beside a failure.
    if (!in.has_results)
        return in.search_in_flight && !in.search_error ? SearchResultsBody::Searching
                                                       : SearchResultsBody::Nothing;
    if (in.query_empty)
        return SearchResultsBody::EnterSearchTerm;
    // Rows win over a running search: the previous list stays on screen while a new search works,
    // instead of giving way to "Searching…" on each edit.
    if (in.listed > 0)
        return SearchResultsBody::List;
    if (in.search_in_flight)
        return SearchResultsBody::SearchingCentred;
    return in.exclude ? SearchResultsBody::NoNonmatchingRows : SearchResultsBody::NoMatchingLogs;
}

const char* search_results_body_text(SearchResultsBody body) {
    switch (body) {
        case SearchResultsBody::Searching:
        case SearchResultsBody::SearchingCentred:
            return "Searching…";
        case SearchResultsBody::EnterSearchTerm:
            return "Enter a search term to find log entries";
        case SearchResultsBody::NoMatchingLogs:
            return "No matching logs";
        case SearchResultsBody::NoNonmatchingRows:
            return "No nonmatching rows";
        case SearchResultsBody::Nothing:
        case SearchResultsBody::List:
            break;
    }
    return "";
}

// The span does not own its indices, so the results must stay alive while it is in use. Exclude is
// tested before the empty query, so an empty query empties the Include list but leaves the
// non-matching list as the search stored it.
std::span<const std::uint64_t> listed_search_rows(const SearchResult* results, bool exclude) {
    if (results == nullptr)
        return {};
    if (exclude)
        return results->non_matches.view();
    if (results->query_empty)
        return {};
    return results->matches.view();
}

RowsToCopy search_results_rows_to_copy(const RecordHandles& records,
                                       std::span<const std::uint64_t> listed) {
    RowsToCopy rows;
    rows.records.reserve(listed.size());
    for (const std::uint64_t index : listed) {
        // The bound is tested before the handle is read. An index past the end or an empty handle
        // is left out, so the copy can hold fewer rows than were listed.
        if (index < records.size() && records[index])
            rows.records.push_back(records[index]);
    }
    return rows;
}

// The two salts differ by the mode, so switching between Include and Exclude changes the identity
// although the other inputs stay equal. The value names both the drag and the list's child window.
std::uint32_t search_results_identity(const MonitorSession& monitor) {
    const std::uint32_t table = record_table_identity({monitor.id, monitor.clear_generation, false,
                                                       monitor.search_text, monitor.show_info,
                                                       monitor.show_warn, monitor.show_error});
    // A salt of its own keeps the list apart from the record table of the same inputs.
    const std::uint32_t identity = table ^ (monitor.filter_excludes ? 0x5EA2C0DEu : 0x5EA2C1DEu);
    return identity == 0 ? 1 : identity;  // the toolkit reads id 0 as "no id"
}

ResultRowWindow search_result_row_window(float top, float bottom, std::size_t rows) {
    // The test is written as a negation so that NaN gives row 0 as well as negative values. The
    // cap of 1e18 comes before the cast because converting a double too large for the integer type
    // is undefined.
    const auto clamp_row = [rows](double v) {
        if (!(v > 0.0))
            return std::size_t{0};
        return std::min(rows, static_cast<std::size_t>(std::min(v, 1e18)));
    };
    // For a view from 60 to 160 in 100 rows, the first row is floor(2.4) = 2 and the end is
    // ceil(6.4) + 1 = 8, so rows 2 to 7 are laid out, one beyond the last visible. Scrolled past
    // the end, both values become the row count and the range is empty.
    ResultRowWindow w;
    w.first = clamp_row(std::floor(top / kSearchResultPitch));
    w.end = clamp_row(std::ceil(bottom / kSearchResultPitch) + 1.0);
    // A bottom above the top would give an end before the first row; raising it keeps the range
    // empty rather than reversed.
    w.end = std::max(w.end, w.first);
    return w;
}

void jump_to_search_result(MonitorSession& monitor, std::uint64_t record_id) {
    monitor.selection.clear();
    monitor.selection.insert(record_id);
    // Following and any pending scroll to the newest record are cancelled before the jump is set,
    // as they would compete with it for the table's scroll position.
    monitor.follow_incoming = false;
    monitor.scroll_to_newest_frames = 0;
    monitor.jump_to_record = record_id;
    monitor.jump_frames = 2;
}

namespace {

ImU32 level_tag_colour(LogLevel level) {
    switch (level) {
        case LogLevel::Error:
            return palette::kRed;
        case LogLevel::Warn:
            return palette::kAmber;
        case LogLevel::Info:
            return rgb(56, 161, 105);
        case LogLevel::Debug:
            return rgb(129, 161, 183);
        case LogLevel::Verbose:
            return rgb(127, 140, 141);
        // Log shares the neutral colour with any value outside the enumeration, which also falls
        // through to the return below the switch.
        case LogLevel::Log:
            break;
    }
    return palette::kSecondaryText;
}

// The font is pushed before the text is measured, because CalcTextSize uses the current font and
// the centring would otherwise be off.
void dim_label(const char* text, bool centred) {
    ImGui::PushFont(find_font(FontFamily::Proportional, 10.0f));
    if (centred) {
        const float w = ImGui::CalcTextSize(text).x;
        // Half of the spare width is added to the cursor: 180 points of text in 300 start 60 in.
        // Text wider than the area would give a negative shift, so the cursor's own position is
        // the lower limit.
        ImGui::SetCursorPosX(
            std::max(ImGui::GetCursorPosX() + (ImGui::GetContentRegionAvail().x - w) / 2.0f,
                     ImGui::GetCursorPosX()));
    }
    ImGui::PushStyleColor(ImGuiCol_Text, palette::kDimText);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void show_search_results_actions(const SearchResultsInputs& in,
                                 std::span<const std::uint64_t> listed, float right, float top,
                                 bool narrow) {
    MonitorSession& m = *in.monitor;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // The buttons are placed from right to left, with `right` as the moving edge. Starting from
    // 500 with a spacing of 8, the close button spans 470 to 496 and the copy button then ends at
    // 462.
    right -= 4.0f;
    ImGui::SetCursorScreenPos(ImVec2(right - 26.0f, top));
    if (icon_button(IconKind::Close, "Close search results", 26.0f, 26.0f, false).clicked) {
        // Text and panel flag change before the submit, so the callback sees the cleared query.
        // The submit can drop the rows behind `listed`; after it, this function reads just the
        // span's size unless a copy was clicked.
        m.search_text.clear();
        m.search_panel_open = false;
        if (in.submit_search)
            in.submit_search(m);
    }
    right -= 26.0f + spacing;
    const bool can_copy = in.results != nullptr && !listed.empty();
    // The disabled block is opened and closed whether or not copying is possible, since ImGui
    // needs the pair balanced. A disabled button keeps its place but reports no click.
    ImGui::BeginDisabled(!can_copy);
    bool copy = false;
    if (narrow) {
        ImGui::SetCursorScreenPos(ImVec2(right - 26.0f, top));
        copy = icon_button(IconKind::Copy, "Copy results", 26.0f, 26.0f, false).clicked;
    } else {
        // The button is aligned by its right edge, so its width must be known before it is drawn:
        // the label plus the frame padding on both sides.
        const float w =
            ImGui::CalcTextSize("Copy results").x + 2.0f * ImGui::GetStyle().FramePadding.x;
        ImGui::SetCursorScreenPos(
            ImVec2(right - w, top + (26.0f - ImGui::GetFrameHeight()) / 2.0f));
        copy = themed_button("Copy results");
    }
    ImGui::EndDisabled();
    // The copy is handed over as a request on the window, holding record handles and not text.
    // Without a window the click has no effect.
    if (copy && can_copy && in.window != nullptr)
        in.window->copy_rows = search_results_rows_to_copy(m.retained, listed);
}

void show_search_results_header(const SearchResultsInputs& in,
                                std::span<const std::uint64_t> listed, bool narrow) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const float height = 26.0f;
    ImGui::SetCursorScreenPos(
        ImVec2(start.x + 6.0f, start.y + (height - ImGui::GetTextLineHeight()) / 2.0f));
    ImGui::PushFont(find_font(FontFamily::InterBold, 14.0f));
    ImGui::TextUnformatted("Search results");
    ImGui::PopFont();
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, palette::kDimText);
    ImGui::TextUnformatted(search_results_count(listed.size()).c_str());
    ImGui::PopStyleColor();
    show_search_results_actions(in, listed, start.x + width, start.y, narrow);
    // The actions moved the cursor to the right-hand side. It is put back below the fixed header
    // height, and the empty item registers that area with the parent.
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + height));
    ImGui::Dummy(ImVec2(width, 0.0f));
}

void show_search_result_rows(const SearchResultsInputs& in, std::span<const std::uint64_t> listed) {
    MonitorSession& m = *in.monitor;
    // The listed indices ascend, and so do their record ids: the rows read as a record list.
    const RecordRowView view(m.retained, listed);
    const std::uint32_t identity = search_results_identity(m);
    char area_name[256];
    // This rebuilds the name ImGui gives a child window begun by id: the parent's name, a slash
    // and the id in hex. The drag needs the window from the previous frame, before BeginChild
    // runs; in the list's first frame the lookup finds none.
    ImFormatString(area_name, sizeof area_name, "%s/%08X", ImGui::GetCurrentWindow()->Name,
                   identity);
    // The drag is moved out of the monitor, updated and moved back in the last line, so an early
    // return in between would lose it. It runs ahead of BeginChild because its autoscroll has to
    // be set before the window begins.
    DragSelection drag = update_drag_selection(
        std::move(m.results_drag),
        read_drag_frame_input(identity, ImGui::FindWindowByName(area_name), kSearchResultPitch),
        RecordDragRows(view));
    const bool dragging = drag_in_progress(drag);

    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    // The pitch includes the gap: with a spacing of 4 a row is 21 points high and the next starts
    // 25 below it.
    const float row_height = std::max(kSearchResultPitch - spacing, 1.0f);
    const float estimate = in.results == nullptr ? 0.0f
                                                 : (m.filter_excludes ? in.results->non_match_width
                                                                      : in.results->match_width);
    // Rows out of view are never submitted, so the scroll range must be stated up front. The last
    // row has no gap after it: 100 rows with a spacing of 4 take 2496 points.
    const float content_height =
        std::max(static_cast<float>(listed.size()) * kSearchResultPitch - spacing, 0.0f);
    const float available = ImGui::GetContentRegionAvail().x;
    // A horizontal extent is given only when the estimated row width exceeds the area; 0 leaves
    // that axis to ImGui.
    ImGui::SetNextWindowContentSize(ImVec2(estimate > available ? estimate : 0.0f, content_height));
    // The negative x leaves the horizontal scroll alone while the drag moves the list vertically.
    if (drag.autoscroll)
        ImGui::SetNextWindowScroll(ImVec2(-1.0f, *drag.autoscroll));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    // ImGui keeps the scroll position per child window, so a new identity, after a changed text,
    // level or mode, also starts a list at its top.
    ImGui::BeginChild(static_cast<ImGuiID>(identity), ImVec2(0.0f, 0.0f), false,
                      ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoNav);
    // The padding is read when the child begins, so it is popped at once and does not reach the
    // windows opened inside it, such as menus.
    ImGui::PopStyleVar();
    // Rows are as wide as the area or the estimated text, whichever is larger, so highlight and
    // click area still cover the view after a sideways scroll.
    const float row_width = std::max(ImGui::GetContentRegionAvail().x, estimate);
    const float top = ImGui::GetScrollY();
    ImGuiWindow* area = ImGui::GetCurrentWindow();
    const float bottom = top + area->InnerRect.GetHeight();
    const ResultRowWindow window = search_result_row_window(top, bottom, listed.size());
    const DragBandSlot band_slot = drag.band_slot ? reserve_drag_band_slot() : DragBandSlot{};

    ImFont* mono = find_font(FontFamily::Monospace, 10.0f);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    for (std::size_t i = window.first; i < window.end; ++i) {
        const std::uint64_t index = listed[i];
        // A skipped row leaves its slot blank, because the rows after it are placed by their own
        // list position and do not move up.
        if (index >= m.retained.size() || !m.retained[index])
            continue;
        const LogRecord& record = *m.retained[index];
        // The position follows from the list index, not from the previous row: row 8 starts at 200
        // whether or not rows 0 to 7 were laid out.
        ImGui::SetCursorPos(ImVec2(0.0f, static_cast<float>(i) * kSearchResultPitch));
        const ImVec2 min = ImGui::GetCursorScreenPos();
        const ImVec2 max(min.x + row_width, min.y + row_height);
        // The button's label is the same in each row, so the record id tells them apart. The upper
        // half is folded into the lower because ImGui takes an int and a plain cast would discard
        // it.
        ImGui::PushID(static_cast<int>(record.id ^ (record.id >> 32)));
        const bool clicked = ImGui::InvisibleButton("##result", ImVec2(row_width, row_height));
        const bool hovered = ImGui::IsItemHovered();
        const bool selected = m.selection.contains(record.id);
        if (hovered || selected)
            draw->AddRectFilled(min, max, palette::kCardFill);
        if (selected) {
            draw->AddRect(ImVec2(min.x + 0.5f, min.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f),
                          palette::kSelectionStroke, 0.0f, 0, 1.0f);
            draw->AddLine(ImVec2(min.x + 2.0f, min.y + 3.0f), ImVec2(min.x + 2.0f, max.y - 3.0f),
                          palette::kSelectionStroke, 3.0f);
        }
        const float middle = (min.y + max.y) / 2.0f;
        // Without a time the tag starts at 14. With one it starts at 116 or 8 past the time's end:
        // a time 90 wide ends at 104 and keeps 116, one 100 wide ends at 114 and pushes the tag to
        // 122. The fixed minimum keeps tags in a column for ordinary times.
        float tag_x = 14.0f;
        if (const auto time = row_time_text(record, in.line_times_unknown)) {
            draw->AddText(mono, 9.5f, ImVec2(min.x + 14.0f, middle - 9.5f / 2.0f),
                          palette::kSecondaryText, time->data(), time->data() + time->size());
            const float end =
                14.0f +
                mono->CalcTextSizeA(9.5f, 1e9f, 0.0f, time->data(), time->data() + time->size()).x;
            tag_x = std::max(116.0f, end + 8.0f);
        }
        const std::string_view tag = log_level_tag(record.level);
        draw->AddText(mono, 9.5f, ImVec2(min.x + tag_x, middle - 9.5f / 2.0f),
                      level_tag_colour(record.level), tag.data(), tag.data() + tag.size());
        const float message_x = min.x + tag_x + 42.0f;
        // The clip keeps a long message inside its row. Passing true intersects it with the list's
        // own clip, so nothing is painted outside the scrolled area.
        draw->PushClipRect(ImVec2(message_x, min.y), max, true);
        draw->AddText(mono, 10.5f, ImVec2(message_x, middle - 10.5f / 2.0f), palette::kLightText,
                      record.message().data(), record.message().data() + record.message().size());
        draw->PopClipRect();
        if (hovered && !dragging)
            ImGui::SetTooltip("%s", kSearchResultHoverText);
        // Rows that were laid out are recorded with their screen rectangles for
        // finish_record_list_drag, which runs after the loop. Rows outside the window are not in
        // this list.
        drag.drawn_rows.push_back(DrawnRow{ImGui::GetItemID(), record.id,
                                           ScreenRect{min.x, min.y, max.x, max.y}});
        // While a drag is in progress, neither the menu nor the click is handled, so letting go of
        // the mouse over a row does not jump to it and replace the selection.
        if (!dragging) {
            if (begin_context_menu_with_margin("##row_menu")) {
                show_record_row_menu(m.retained[index], m.retained, &m.selection, in.window);
                ImGui::EndPopup();
            }
            if (clicked) {
                jump_to_search_result(m, record.id);
                // An immediate repaint is requested so that the jump is carried out without
                // waiting for further input.
                if (in.window != nullptr)
                    in.window->repaint_after = std::chrono::milliseconds(0);
            }
        }
        ImGui::PopID();
    }
    // This must come after the loop, which fills drawn_rows, and before EndChild, while the list
    // is still the current window.
    finish_record_list_drag(view, drag, band_slot, *area, in.window);
    ImGui::EndChild();
    m.results_drag = std::move(drag);
}

}  // namespace

void show_search_results(const SearchResultsInputs& in) {
    MonitorSession& m = *in.monitor;
    const bool exclude = m.filter_excludes;
    // The mode and the rows are fixed before the header runs, so the count, the copy and the list
    // work on the same rows within a frame.
    const std::span<const std::uint64_t> listed = listed_search_rows(in.results, exclude);
    const float width = ImGui::GetContentRegionAvail().x;
    const bool narrow = width < kSearchResultsWideMinWidth;

    show_search_results_header(in, listed, narrow);
    // Closed by its header's button: the search it submitted dropped the results listed here.
    if (!m.search_panel_open)
        return;
    // ImGui adds the item spacing after this item, so just the remainder of 6 points is requested:
    // 2 for a spacing of 4, and 0 when the spacing is already 6 or more.
    ImGui::Dummy(ImVec2(0.0f, std::max(6.0f - ImGui::GetStyle().ItemSpacing.y, 0.0f)));
    ImGui::Separator();

    SearchResultsBodyInputs body;
    body.has_results = in.results != nullptr;
    body.search_in_flight = m.search_running;
    body.search_error = m.search_notice.has_value();
    // Emptiness is taken from the query that produced the results and not from the text in the
    // box, which may already be ahead of them.
    body.query_empty = in.results != nullptr && in.results->query_empty;
    body.listed = listed.size();
    body.exclude = exclude;
    const SearchResultsBody state = search_results_body(body);
    switch (state) {
        case SearchResultsBody::Nothing:
            break;
        case SearchResultsBody::Searching:
            ImGui::TextUnformatted(search_results_body_text(state));
            break;
        case SearchResultsBody::List:
            show_search_result_rows(in, listed);
            break;
        // The four remaining states are short messages, drawn dimmed and centred with the same 16
        // points of space above.
        default:
            ImGui::Dummy(ImVec2(0.0f, 16.0f));
            dim_label(search_results_body_text(state), true);
            break;
    }
}

}  // namespace morvel::ui
