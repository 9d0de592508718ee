#include "ui/monitor/monitor_workspace.hpp"

#include <algorithm>
#include <variant>

#include <imgui.h>
#include <imgui_internal.h>

#include "support/text_rules.hpp"
#include "ui/monitor/record_table.hpp"
#include "ui/monitor/workspace_layout.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/icons.hpp"

namespace morvel::ui {

std::string file_picker_line(std::string_view monitor_title) {
    return "File picker open for " + std::string(monitor_title);
}

std::string retained_rows_label(std::uint64_t retained) {
    return std::to_string(retained) + " retained rows";
}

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

bool workspace_filter_set(std::string_view search_text, bool show_info, bool show_warn,
                          bool show_error) {
    return !trim_unicode_white_space(search_text).empty() || !show_info || !show_warn ||
           !show_error;
}

WorkspaceFilterWiring wire_workspace_filter(const WorkspaceFilterInputs& in) {
    WorkspaceFilterWiring w;
    if (in.closing) {
        w.every_row_passes = true;
        w.closing_notice = in.filter_set;
        return w;
    }
    if (in.search_panel_open) {
        w.pane_shown = true;
        w.every_row_passes = in.show_info && in.show_warn && in.show_error;
        w.use_previous_results = !in.current_results_present;
        return w;
    }
    w.every_row_passes = in.stored_query_present && in.stored_query_empty_all_levels;
    return w;
}

namespace {

void label(std::string_view text, ImU32 colour) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

// The amber chip that opens the preview details.
void preview_chip(const WorkspaceInputs& in) {
    const std::string text = preview_chip_text(in.rows_outside_preview);
    ImFont* font = find_font(FontFamily::Proportional, 12.0f);
    const float available = ImGui::GetContentRegionAvail().x;
    const float text_width =
        font->CalcTextSizeA(12.0f, 1e9f, 0.0f, text.c_str()).x;
    const float width = std::min(text_width + 27.0f, std::max(available, 1.0f));
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + width, min.y + 24.0f);
    ImGui::InvisibleButton("##preview_chip", ImVec2(width, 24.0f));
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID open_key = ImGui::GetID("##preview_chip_open");
    bool open = storage->GetBool(open_key);
    if (ImGui::IsItemClicked())
        open = !open;
    const bool hovered = ImGui::IsItemHovered();
    if (hovered)
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    if (hovered || open)
        draw->AddRectFilled(min, max, palette::kHoverFill, 4.0f);
    if (ImGui::IsItemFocused())
        draw->AddRect(ImVec2(min.x + 0.5f, min.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f),
                      palette::kSecondaryText, 4.0f);
    draw->PushClipRect(min, ImVec2(max.x - 27.0f, max.y), true);
    draw->AddText(font, 12.0f, ImVec2(min.x + 2.0f, (min.y + max.y - 12.0f) / 2.0f),
                  palette::kAmber, text.c_str());
    draw->PopClipRect();
    const ImVec2 icon_centre(max.x - 10.0f, (min.y + max.y) / 2.0f);
    paint_icon(ImVec2(icon_centre.x - 7.5f, icon_centre.y - 7.5f),
               ImVec2(icon_centre.x + 7.5f, icon_centre.y + 7.5f), IconKind::Notice,
               palette::kAmber);
    if (open && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)))
        open = false;
    storage->SetBool(open_key, open);
    if (open) {
        ImGui::SetNextWindowPos(ImVec2(max.x + 4.0f, min.y));
        ImGui::SetNextWindowSize(ImVec2(420.0f, 0.0f));
        ImGui::Begin("##preview_details", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_AlwaysAutoResize);
        ImGui::PushFont(find_font(FontFamily::InterMedium, 14.0f));
        ImGui::TextUnformatted(text.c_str());
        ImGui::PopFont();
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(
            preview_details_text(in.rows_outside_preview, in.rows_not_fitting).c_str());
        ImGui::PopTextWrapPos();
        ImGui::End();
    }
}

void journal_history_row(const WorkspaceInputs& in, bool has_journal) {
    MonitorSession& m = *in.monitor;
    ImGui::BeginDisabled(!(in.accepts_input && has_journal));
    if (ImGui::Button("Journal history…"))
        in.actions->push_back(session_action::OpenLocalHistory{m.id});
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (in.rows_outside_preview == 0) {
        label(retained_rows_label(m.retained.size()), palette::kDimText);
        if (ImGui::IsItemHovered()) {
            std::optional<std::uint64_t> first, last;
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

void show_monitor_workspace(const WorkspaceInputs& in) {
    MonitorSession& m = *in.monitor;
    ImGui::PushID(static_cast<int>(m.id ^ (m.id >> 32)));

    if (in.file_picker_title) {
        const std::string line = file_picker_line(*in.file_picker_title);
        ImGui::PushFont(find_font(FontFamily::Proportional, 11.0f));
        label(line, palette::kSecondaryText);
        ImGui::PopFont();
    }

    // The rule across the panel.
    {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float left = ImGui::GetWindowPos().x;
        ImGui::GetWindowDrawList()->AddLine(ImVec2(left, at.y),
                                            ImVec2(left + ImGui::GetWindowWidth(), at.y),
                                            palette::kStroke, 1.0f);
        ImGui::Dummy(ImVec2(0.0f, 1.0f));
    }

    const bool line_times_unknown = m.source_notes.recovery.has_value();
    if (line_times_unknown)
        label(kRecoveredRecordsLine, palette::kSecondaryText);

    const bool has_journal = m.journal_status != nullptr;
    if (in.rows_outside_preview > 0 || has_journal)
        journal_history_row(in, has_journal);

    const bool closing = !is_open(m.close_state);
    WorkspaceFilterInputs filter;
    filter.closing = closing;
    filter.filter_set = workspace_filter_set(m.search_text, m.show_info, m.show_warn, m.show_error);
    filter.search_panel_open = m.search_panel_open;
    filter.show_info = m.show_info;
    filter.show_warn = m.show_warn;
    filter.show_error = m.show_error;
    // Until background search stores the submitted query, the entered one stands for it.
    filter.stored_query_present = true;
    filter.stored_query_empty_all_levels = !filter.filter_set;
    const WorkspaceFilterWiring wiring = wire_workspace_filter(filter);
    if (wiring.closing_notice) {
        ImGui::PushStyleColor(ImGuiCol_ChildBg, palette::kBarFill);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14.0f, 4.0f));
        ImGui::BeginChild("##filter_paused", ImVec2(0.0f, ImGui::GetTextLineHeight() + 8.0f),
                          false, ImGuiWindowFlags_AlwaysUseWindowPadding);
        label(kFilterPausedLine, palette::kSecondaryText);
        ImGui::EndChild();
        ImGui::PopStyleVar();
        ImGui::PopStyleColor();
    }

    const std::optional<std::uint64_t> jump = m.jump_to_record;
    if (jump)
        m.follow_incoming = false;

    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const WorkspacePaneHeights heights = workspace_pane_heights(
        ImGui::GetContentRegionAvail().y, spacing, m.results_pane_ratio, wiring.pane_shown);

    RecordTableInputs table;
    table.monitor_id = m.id;
    table.records = &m.retained;
    table.every_row_passes = wiring.every_row_passes;
    table.pane_shown = wiring.pane_shown;
    table.record_generation = m.clear_generation;
    table.search_text = m.search_text;
    table.show_info = m.show_info;
    table.show_warn = m.show_warn;
    table.show_error = m.show_error;
    table.jump_request = jump;
    table.table_height = heights.table;
    table.rows_outside_preview = in.rows_outside_preview;
    table.line_times_unknown = line_times_unknown;
    table.view = {&m.selection, &m.follow_incoming, &m.scroll_to_newest_frames, &m.jump_to_record,
                  &m.jump_frames};
    show_record_table(table);

    if (wiring.pane_shown) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float width = ImGui::GetContentRegionAvail().x;
        ImGui::InvisibleButton("##results_splitter", ImVec2(width, 8.0f));
        const bool active = ImGui::IsItemHovered() || ImGui::IsItemActive();
        if (ImGui::IsItemHovered())
            ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
        ImGui::GetWindowDrawList()->AddLine(
            ImVec2(at.x, at.y + 4.0f), ImVec2(at.x + width, at.y + 4.0f),
            active ? palette::kSelectionStroke : palette::kStroke, 1.0f);
        if (ImGui::IsItemActive())
            m.results_pane_ratio = splitter_ratio_after_drag(heights, m.results_pane_ratio,
                                                             ImGui::GetIO().MouseDelta.y);
        ImGui::Dummy(ImVec2(width, heights.pane));
    }
    ImGui::PopID();
}

}  // namespace morvel::ui
