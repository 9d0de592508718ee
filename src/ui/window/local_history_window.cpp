/*
 * Draws the window that shows one page of a saved journal snapshot and turns its buttons into
 * requests. Plain functions derive the texts, button states, row colours and geometry from the
 * window state; show_journal_snapshot_window then draws header, toolbar, scrolling page and footer
 * with them. Nothing here loads a page or closes the window: a press goes through record into the
 * state's request_slot, and the drawing follows the page state and the worker's job as they stand
 * in that frame.
 */
#include "ui/window/local_history_window.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "app/session/local_history_requests.hpp"
#include "support/hex.hpp"
#include "ui/widgets/journal_sidebar.hpp"
#include "ui/monitor/record_row_cells.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/icons.hpp"

namespace morvel::ui {

std::string history_header_line(const std::optional<std::string>& monitor_title,
                                const std::optional<LocalHistorySource>& source) {
    std::string line = "Pinned monitor: ";
    line += monitor_title ? *monitor_title : std::string("Unavailable monitor");
    line += " · recording ";
    if (source) {
        const auto& id = source->expected_identity.recording;
        // Four bytes give eight hex digits, a short label that need not be unique; the id must be
        // at least four bytes long.
        line += encode_hex_lower(std::span<const std::uint8_t>(id.data(), 4));
    } else {
        line += "unavailable";
    }
    return line;
}

std::string history_summary_line(const LocalHistorySource& source) {
    return std::to_string(source.line_limit) + " parsed records at " +
           std::to_string(source.committed.bytes) +
           " saved raw bytes · reconstructed line times unavailable";
}

std::string history_parser_line(const LocalHistorySource& source) {
    return std::string("Parser: ") + kSnapshotParser + " · source epoch " +
           std::to_string(source.expected_identity.epoch);
}

SnapshotToolbar snapshot_toolbar(const LocalHistoryWindowState& window) {
    // Without a journal every button would only be refused, and a page still stopping is not
    // this window's.
    if (!window.history_source)
        return {};
    // Busy means a pending page or a worker that still holds a job. The spinner is the exact
    // opposite of idle, so it never turns beside an enabled button.
    const bool idle = !window.page_pending && !window.page_worker.job;
    SnapshotToolbar bar;
    bar.first = idle;
    // A page that starts at 1 has nothing before it, while one that starts at 201 does. First and
    // refresh need no loaded page.
    bar.previous = idle && window.page_state && window.page_state->page_first_sequence > 1;
    bar.next = idle && window.page_state && window.page_state->next_sequence.has_value();
    bar.refresh = idle;
    bar.spinner = !idle;
    return bar;
}

std::string snapshot_page_status(const LocalHistoryPage& page) {
    // Returning here keeps count - 1 below from wrapping round at zero.
    if (page.records.empty())
        return kNoParsedRecords;
    const std::uint64_t count = page.records.size();
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // The last number is inclusive: 100 records from 201 end at 300. The test subtracts so that it
    // cannot overflow itself; a sum past the largest value is shown as that value.
    const std::uint64_t last =
        page.page_first_sequence > max - (count - 1) ? max : page.page_first_sequence + (count - 1);
    const char* state = page.next_sequence    ? "More snapshot rows"
                        : page.reached_cutoff ? "Reached saved cutoff"
                                              : "End of loaded parsed snapshot";
    return "Records " + std::to_string(page.page_first_sequence) + "–" + std::to_string(last) + " · " +
           state;
}

// Centres the page and its surroundings in the area. An area of 1280 by 800 at 0, 0 gives width
// 900 and height 480, both at their upper limits, and position 190, 87.5. The 145 is the height
// the window adds to the page, and show_journal_snapshot_window must use the same number. A small
// area can get a size larger than itself, so the caller fits the window to the area afterwards.
HistoryWindowGeometry history_window_geometry(ImVec2 area_min, ImVec2 area_size) {
    HistoryWindowGeometry g;
    g.width = std::clamp(area_size.x - 64.0f, 240.0f, 900.0f);
    g.height = std::clamp(area_size.y - 230.0f, 64.0f, 480.0f);
    g.position = ImVec2(area_min.x + area_size.x / 2.0f - g.width / 2.0f,
                        area_min.y + area_size.y / 2.0f - (g.height + 145.0f) / 2.0f);
    return g;
}

ImU32 snapshot_level_colour(LogLevel level) {
    switch (level) {
        case LogLevel::Error:
            return palette::rgb(218, 85, 99);
        case LogLevel::Warn:
            return palette::rgb(218, 174, 72);
        case LogLevel::Info:
            return palette::rgb(56, 161, 105);
        case LogLevel::Debug:
            return palette::rgb(129, 161, 183);
        case LogLevel::Verbose:
            return palette::rgb(127, 140, 141);
        case LogLevel::Log:
            break;
    }
    return palette::rgb(183, 183, 183);
}

namespace {

// The row item and the list clipper both use this; if they differed, the clipper would pick the
// wrong rows for the scroll position.
constexpr float kRowHeight = 22.0f;

// Replaces whatever the slot holds, so the last choice made in a frame wins. The ids go along so
// that the request names its monitor and window.
void record(LocalHistoryWindowState& window, LocalHistoryRequestKind kind) {
    window.request_slot = LocalHistoryRequest{kind, window.history_monitor_id, window.history_window_id};
}

void small_dim(const char* text) {
    ImGui::PushFont(find_font(TextStyle::Small));
    ImGui::PushStyleColor(ImGuiCol_Text, palette::kDimText);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

// The angle comes from the clock, so no state is kept: 6 radians a second is about one turn in
// 1.05 seconds, and the 4.2 radian arc leaves a third of the circle open. The Dummy reserves the
// space, as drawing through the draw list does not move the cursor.
void spinner() {
    const float size = ImGui::GetFrameHeight();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    const ImVec2 centre(at.x + size / 2.0f, at.y + size / 2.0f);
    const float radius = size * 0.3f;
    const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PathArcTo(centre, radius, start, start + 4.2f, 16);
    draw->PathStroke(palette::kSecondaryText, 0, 2.0f);
}

void header_line(const LocalHistoryWindowState& window, float width) {
    const std::string line = history_header_line(window.history_title, window.history_source);
    ImFont* font = ImGui::GetFont();
    const std::string shown = elide_to_width(font, ImGui::GetFontSize(), line, width);
    ImGui::TextUnformatted(shown.c_str());
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", line.c_str());
}

void show_snapshot_toolbar(LocalHistoryWindowState& window) {
    const SnapshotToolbar bar = snapshot_toolbar(window);
    auto button = [&](const char* text, bool enabled, LocalHistoryRequestKind kind) {
        ImGui::BeginDisabled(!enabled);
        if (themed_button(text) && enabled)
            record(window, kind);
        ImGui::EndDisabled();
        ImGui::SameLine();
    };
    button("First page", bar.first, LocalHistoryRequestKind::FirstPage);
    button("Previous page", bar.previous, LocalHistoryRequestKind::PreviousPage);
    button("Next page", bar.next, LocalHistoryRequestKind::NextPage);
    button("Refresh latest", bar.refresh, LocalHistoryRequestKind::RefreshLatest);
    // Every button ends with SameLine, so without the spinner NewLine must end the row, or the
    // next item would land beside the buttons.
    if (bar.spinner)
        spinner();
    else
        ImGui::NewLine();
}

void show_snapshot_footer(LocalHistoryWindowState& window) {
    if (themed_button("Close"))
        record(window, LocalHistoryRequestKind::Close);
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    small_dim(kOriginalsPreserved);
}

// Draws a one-line header with an invisible button across it and the icon and text painted on top;
// a click opens the full failure text in a popup. OpenPopup and BeginPopup must stay under the
// same pushed ID, or the popup would not be found.
void failure_header(const std::string& failure) {
    const float width = ImGui::GetContentRegionAvail().x;
    ImFont* font = find_font(FontFamily::Proportional, 12.0f);
    const std::string title = elide_to_width(font, 12.0f, kJournalPageUnavailable, width - 27.0f);
    const float height = std::max(ImGui::GetFrameHeight(), 20.0f);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const std::string label = std::string(kJournalPageUnavailable) + " details";
    ImGui::PushID("##page_failure");
    const bool clicked =
        ImGui::InvisibleButton(label.c_str(), ImVec2(std::max(width - 1.0f, 1.0f), height));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float middle = min.y + height / 2.0f;
    paint_icon(ImVec2(min.x + 2.0f, middle - 7.0f), ImVec2(min.x + 16.0f, middle + 7.0f),
               IconKind::Notice, palette::kRed);
    draw->AddText(font, 12.0f, ImVec2(min.x + 22.0f, middle - 6.5f), palette::kRed, title.c_str());
    if (clicked)
        ImGui::OpenPopup("##page_failure_details");
    if (ImGui::IsPopupOpen("##page_failure_details"))
        ImGui::SetNextWindowPos(ImVec2(min.x, min.y + height + 2.0f));
    if (ImGui::BeginPopup("##page_failure_details")) {
        ImGui::PushStyleColor(ImGuiCol_Text, palette::kLightText);
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 28.0f);
        ImGui::TextUnformatted(failure.c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        ImGui::EndPopup();
    }
    ImGui::PopID();
}

void show_snapshot_row_menu(const LogRecord& row) {
    if (begin_context_menu_with_margin("##row_menu")) {
        if (ImGui::MenuItem("Copy record"))
            ImGui::SetClipboardText(std::string(row.raw()).c_str());
        ImGui::EndPopup();
    }
}

// Lays out the row as one Selectable and paints number, tag and message over it. Painted text
// takes no space, so the item must be as wide as the text for the horizontal scrollbar to reach
// its end: parts of 40, 30 and 500 with two gaps of 8 need 586, and a shorter row fills the
// available width. The font is pushed first because CalcTextSize measures with the current one.
void show_snapshot_row(const LogRecord& row, std::uint64_t number) {
    ImFont* mono = find_font(TextStyle::Monospace);
    ImGui::PushFont(mono);
    const std::string number_text = std::to_string(number);
    const std::string_view tag = log_level_tag(row.level);
    const std::string_view message = row.message();
    const ImGuiStyle& style = ImGui::GetStyle();
    const float row_width = ImGui::CalcTextSize(number_text.c_str()).x +
                            ImGui::CalcTextSize(tag.data(), tag.data() + tag.size()).x +
                            ImGui::CalcTextSize(message.data(), message.data() + message.size()).x +
                            2.0f * style.ItemSpacing.x;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::Selectable("##row", false, ImGuiSelectableFlags_AllowItemOverlap,
                      ImVec2(std::max(row_width, ImGui::GetContentRegionAvail().x), kRowHeight));
    show_snapshot_row_menu(row);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float y = start.y + (kRowHeight - ImGui::GetFontSize()) / 2.0f;
    float x = start.x;
    draw->AddText(ImVec2(x, y), palette::kDimText, number_text.c_str());
    x += ImGui::CalcTextSize(number_text.c_str()).x + style.ItemSpacing.x;
    draw->AddText(ImVec2(x, y), snapshot_level_colour(row.level), tag.data(),
                  tag.data() + tag.size());
    x += ImGui::CalcTextSize(tag.data(), tag.data() + tag.size()).x + style.ItemSpacing.x;
    draw->AddText(ImVec2(x, y), ImGui::GetColorU32(ImGuiCol_Text), message.data(),
                  message.data() + message.size());
    ImGui::PopFont();
}

// The clipper submits just the rows near the view, which works because all have the same height.
// The index serves as ID because the row items share one label, and on a page that starts at 201
// index 3 is numbered 204.
void show_snapshot_rows(const LocalHistoryPage& page, float width, float height) {
    ImGui::BeginChild("##show_snapshot_rows", ImVec2(width, height), false,
                      ImGuiWindowFlags_HorizontalScrollbar);
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(page.records.size()),
                  kRowHeight + ImGui::GetStyle().ItemSpacing.y);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            ImGui::PushID(i);
            show_snapshot_row(*page.records[static_cast<std::size_t>(i)],
                         page.page_first_sequence + static_cast<std::uint64_t>(i));
            ImGui::PopID();
        }
    }
    ImGui::EndChild();
}

void show_snapshot_source_details(const LocalHistorySource& source) {
    ImGui::TextUnformatted(history_parser_line(source).c_str());
    ImGui::TextUnformatted(path_as_text(source.journal_path).c_str());
}

// A failure does not hide a loaded page: both are drawn when both are there. The final Dummy fills
// what is left, so content ending 180 below the top of a 300 high area is followed by 120 of empty
// space.
void show_journal_snapshot_page(const LocalHistoryWindowState& window, float width, float height) {
    const ImVec2 top = ImGui::GetCursorPos();
    ImGui::PushTextWrapPos(0.0f);
    if (window.history_source) {
        ImGui::TextUnformatted(history_summary_line(*window.history_source).c_str());
        if (ImGui::TreeNodeEx("Source details", ImGuiTreeNodeFlags_NoAutoOpenOnLog)) {
            show_snapshot_source_details(*window.history_source);
            ImGui::TreePop();
        }
    }
    ImGui::PopTextWrapPos();
    if (const std::optional<std::string> failure = local_history_failure_text(window))
        failure_header(*failure);
    if (window.page_state) {
        ImGui::TextUnformatted(snapshot_page_status(*window.page_state).c_str());
        show_snapshot_rows(*window.page_state, width - 16.0f, std::min(height, 220.0f));
    }
    // The page takes at least the scroll area's height and nearly its width.
    const ImVec2 end = ImGui::GetCursorPos();
    if (end.y < top.y + height)
        ImGui::Dummy(ImVec2(width - 16.0f, top.y + height - end.y));
    else
        ImGui::Dummy(ImVec2(width - 16.0f, 0.0f));
}

}  // namespace

void show_journal_snapshot_window(LocalHistoryWindowState& window, ImVec2 area_min, ImVec2 area_size) {
    if (!window.history_open || !window.history_visible)
        return;
    const HistoryWindowGeometry g = history_window_geometry(area_min, area_size);
    const ImGuiStyle& style = ImGui::GetStyle();
    ImVec2 size(g.width + 2.0f * style.WindowPadding.x, g.height + 145.0f);
    size.x = std::max(1.0f, std::min(size.x, area_size.x - 32.0f));
    size.y = std::max(1.0f, std::min(size.y, area_size.y - 32.0f));
    ImVec2 pos = g.position;
    // std::clamp requires its lower bound not to exceed its upper, so in an area too small for the
    // margins the upper is raised to the lower. For a window 916 wide in an area 1280 wide at 0, x
    // may run from 16 to 348.
    pos.x = std::clamp(pos.x, area_min.x + 16.0f,
                       std::max(area_min.x + 16.0f, area_min.x + area_size.x - 16.0f - size.x));
    pos.y = std::clamp(pos.y, area_min.y + 16.0f,
                       std::max(area_min.y + 16.0f, area_min.y + area_size.y - 16.0f - size.y));
    ImGui::SetNextWindowPos(pos, ImGuiCond_Always);
    ImGui::SetNextWindowSize(size, ImGuiCond_Always);
    // Begin clears this when the title bar's close button is pressed. history_open itself is not
    // touched here, so the window is drawn until that changes.
    bool keep_open = true;
    if (!ImGui::Begin(kLocalHistoryWindowTitle, &keep_open,
                      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                          ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings)) {
        // ImGui needs End even when Begin returns false.
        ImGui::End();
        if (!keep_open)
            record(window, LocalHistoryRequestKind::Close);
        return;
    }
    const float width = g.width;
    ImGui::PushItemWidth(width);
    header_line(window, width);
    small_dim(kSnapshotCaption);
    show_snapshot_toolbar(window);
    ImGui::Separator();

    const float remaining = ImGui::GetContentRegionAvail().y;
    // Keeps 64 for the separator and footer: with 400 left and a planned height of 480 the page
    // gets 336. It never exceeds the planned height nor falls below 24.
    const float page_height = std::min(g.height, std::max(remaining - 64.0f, 24.0f));
    ImGui::BeginChild("##show_journal_snapshot_page", ImVec2(width, page_height), false,
                      ImGuiWindowFlags_HorizontalScrollbar);
    show_journal_snapshot_page(window, width, page_height);
    ImGui::EndChild();

    ImGui::Separator();
    show_snapshot_footer(window);
    ImGui::PopItemWidth();
    ImGui::End();
    // The close control counts after the content.
    if (!keep_open)
        record(window, LocalHistoryRequestKind::Close);
}

}  // namespace morvel::ui
