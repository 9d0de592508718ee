#include "ui/monitor/record_table.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/session/monitors/copy_job.hpp"
#include "ui/monitor/drag_selection_view.hpp"
#include "ui/monitor/record_row_cells.hpp"
#include "ui/monitor/record_table_rules.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/record_cell_frame.hpp"
#include "ui/widgets/small_widgets.hpp"

namespace morvel::ui {

namespace {

constexpr float kHoverDelaySeconds = 0.5f;

// The anchor lives in the enclosing window's widget memory under keys derived from the
// table's identity, so a new identity finds none.
struct AnchorKeys {
    ImGuiID stored, has_anchor, id_low, id_high, offset, outside_low, outside_high, at_bottom;
};

AnchorKeys anchor_keys(std::uint32_t identity) {
    const ImGuiID base = ImHashData(&identity, sizeof identity, 0x5C4A7u);
    return {base + 1, base + 2, base + 3, base + 4, base + 5, base + 6, base + 7, base + 8};
}

std::optional<ScrollAnchor> load_anchor(ImGuiStorage& storage, const AnchorKeys& k) {
    if (!storage.GetBool(k.stored))
        return std::nullopt;
    ScrollAnchor a;
    a.has_anchor = storage.GetBool(k.has_anchor);
    a.record_id =
        static_cast<std::uint32_t>(storage.GetInt(k.id_low)) |
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(storage.GetInt(k.id_high))) << 32);
    a.offset_in_row = storage.GetFloat(k.offset);
    a.outside_count =
        static_cast<std::uint32_t>(storage.GetInt(k.outside_low)) |
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(storage.GetInt(k.outside_high)))
         << 32);
    a.at_bottom = storage.GetBool(k.at_bottom);
    return a;
}

void store_anchor(ImGuiStorage& storage, const AnchorKeys& k, const ScrollAnchor& a) {
    storage.SetBool(k.stored, true);
    storage.SetBool(k.has_anchor, a.has_anchor);
    storage.SetInt(k.id_low, static_cast<int>(static_cast<std::uint32_t>(a.record_id)));
    storage.SetInt(k.id_high, static_cast<int>(static_cast<std::uint32_t>(a.record_id >> 32)));
    storage.SetFloat(k.offset, a.offset_in_row);
    storage.SetInt(k.outside_low, static_cast<int>(static_cast<std::uint32_t>(a.outside_count)));
    storage.SetInt(k.outside_high,
                   static_cast<int>(static_cast<std::uint32_t>(a.outside_count >> 32)));
    storage.SetBool(k.at_bottom, a.at_bottom);
}

void show_record_rows(const RecordTableInputs& in, const RecordRowView& view, RowWindow window,
                      float row_width, DragSelection& drag) {
    const bool dragging = drag_in_progress(drag);
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const float row_height = std::max(kRecordRowPitch - spacing, 1.0f);
    ImGui::SetCursorPosY(static_cast<float>(window.first) * kRecordRowPitch);
    for (std::size_t i = window.first; i < window.end; ++i) {
        const LogRecord* record = view.row(i);
        if (record == nullptr)
            continue;
        ImGui::SetCursorPosY(static_cast<float>(i) * kRecordRowPitch);
        const bool selected = in.view.selected_rows && in.view.selected_rows->contains(record->id);
        ImGui::PushID(static_cast<int>(record->id ^ (record->id >> 32)));
        RecordRowCells cells;
        cells.row_number = i + 1;
        cells.time = row_time_text(*record, in.line_times_unknown);
        cells.level = record->level;
        cells.message = record->message();
        const RecordFrameResponse response = show_record_cell_frame(
            "##row", record->level, selected, row_width, row_height,
            [&](ImVec2 min, ImVec2 max) { show_record_row_cells(cells, min, max); });
        if (response.hovered && GImGui->HoveredIdTimer >= kHoverDelaySeconds)
            ImGui::SetTooltip("%s", kRecordRowHoverText);
        drag.drawn_rows.push_back(DrawnRow{ImGui::GetItemID(), record->id,
                                           ScreenRect{response.min.x, response.min.y,
                                                      response.max.x, response.max.y}});
        if (!dragging) {
            if (begin_context_menu_with_margin("##row_menu")) {
                show_record_row_menu(view.shared_row(i), *in.records, in.view.selected_rows,
                                     in.window);
                ImGui::EndPopup();
            }
            if (response.clicked && in.view.selected_rows)
                toggle_row_selection(*in.view.selected_rows, record->id);
        }
        ImGui::PopID();
    }
}

}  // namespace

// The table's scroll area as the previous frame left it, when that frame drew it. An area of
// an identity left a while ago is not one: the toolkit keeps its window but, once unused for
// its memory-compaction time, empties its id stack, from which no id can be derived any more.
ImGuiWindow* previous_scroll_area(std::uint32_t identity) {
    char name[256];
    ImFormatString(name, sizeof name, "%s/%08X", ImGui::GetCurrentWindow()->Name, identity);
    ImGuiWindow* area = ImGui::FindWindowByName(name);
    if (area == nullptr || !(area->WasActive || area->Active))
        return nullptr;
    return area;
}

// The operator scrolls the area in this frame (wheel or scrollbar): that input wins over a
// requested offset, and the anchor saved after the frame records where it led.
bool operator_is_scrolling(ImGuiWindow* area) {
    if (area == nullptr)
        return false;
    ImGuiContext& g = *GImGui;
    if (area->ScrollTarget.y != FLT_MAX)
        return true;
    return g.ActiveId != 0 && (g.ActiveId == ImGui::GetWindowScrollbarID(area, ImGuiAxis_Y) ||
                               g.ActiveId == ImGui::GetWindowScrollbarID(area, ImGuiAxis_X));
}

void show_record_row_menu(const std::shared_ptr<const LogRecord>& record,
                          const RetainedRecords& records,
                          const std::unordered_set<std::uint64_t>* selected_rows,
                          WindowRequests* window) {
    if (ImGui::Button("Copy row")) {
        if (window != nullptr)
            window->copy_rows = RowsToCopy{{record}, std::nullopt};
        ImGui::CloseCurrentPopup();
    }
    const std::size_t selected = selected_rows ? selected_rows->size() : 0;
    if (row_menu_offers_copy_all(selected)) {
        menu_separator();
        if (ImGui::Button(copy_all_selected_label(selected).c_str())) {
            if (window != nullptr)
                window->copy_rows = rows_with_ids(records, *selected_rows);
            ImGui::CloseCurrentPopup();
        }
    }
}

void show_record_table(const RecordTableInputs& in) {
    // Which rows are shown.
    std::span<const std::size_t> indices;
    bool indexed = false;
    if (!in.every_row_passes) {
        if (!in.results) {
            if (in.search_in_flight && !in.search_error)
                ImGui::TextUnformatted("Searching…");
            return;
        }
        indexed = true;
        indices = in.pane_shown && !in.results->query_empty ? in.results->level_rows
                                                            : in.results->matching_rows;
    }
    static const RetainedRecords kNoRecords;
    const RetainedRecords& records = in.records ? *in.records : kNoRecords;
    const RecordRowView view = indexed ? RecordRowView(records, indices) : RecordRowView(records);
    const std::size_t n = view.size();

    const float available_width = ImGui::GetContentRegionAvail().x;
    float estimate = 0.0f;
    if (in.results) {
        estimate = in.results->matching_width;
        if (in.pane_shown)
            estimate = std::max(estimate, in.results->nonmatching_width);
    }
    // Rows are as wide as the area inside its vertical scrollbar, or the estimate when wider;
    // only then does the area scroll sideways, taking the scrollbar's height from the rows.
    const ImGuiStyle& style = ImGui::GetStyle();
    const bool wide = estimate > available_width - style.ScrollbarSize;
    // The toolkit gives a child area the whole points of its height; offsets are worked out for
    // that height, so that the end that following asks for is the end the area reaches.
    const float table_height = std::floor(in.table_height);
    const float visible_height = table_height - (wide ? style.ScrollbarSize : 0.0f);

    const std::uint32_t identity =
        record_table_identity({in.monitor_id, in.record_generation, in.pane_shown, in.search_text,
                               in.show_info, in.show_warn, in.show_error});
    ImGuiStorage& storage = *ImGui::GetStateStorage();
    const AnchorKeys keys = anchor_keys(identity);
    // The identity this monitor's table was drawn under last: a table that comes back to an
    // identity it had before (a level switch turned off and on again, the results pane opened
    // and closed) starts afresh all the same.
    const std::uint64_t monitor_key = in.monitor_id;
    const ImGuiID last_identity_key = ImHashData(&monitor_key, sizeof monitor_key, 0x1D3A7u);
    const bool fresh_identity =
        static_cast<std::uint32_t>(storage.GetInt(last_identity_key)) != identity;
    storage.SetInt(last_identity_key, static_cast<int>(identity));

    // The drag selection, before the scroll offset is decided: a drag in progress stops the
    // following of incoming records, and its autoscroll holds the offset.
    const RecordDragRows drag_rows(view);
    DragSelection fresh_drag;
    DragSelection& kept_drag = in.view.drag ? *in.view.drag : fresh_drag;
    DragSelection drag = update_drag_selection(
        std::move(kept_drag),
        read_drag_frame_input(identity, previous_scroll_area(identity), kRecordRowPitch),
        drag_rows);
    if (drag_in_progress(drag)) {
        if (in.view.follow_incoming)
            *in.view.follow_incoming = false;
        if (in.view.scroll_to_newest_frames)
            *in.view.scroll_to_newest_frames = 0;
    }

    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    ScrollInputs scroll;
    scroll.jump_to_record = in.jump_request;
    scroll.follow_incoming = in.view.follow_incoming && *in.view.follow_incoming;
    scroll.scroll_to_newest_frames =
        in.view.scroll_to_newest_frames ? *in.view.scroll_to_newest_frames : 0;
    scroll.anchor = load_anchor(storage, keys);
    scroll.fresh_identity = fresh_identity;
    scroll.rows_outside_preview = in.rows_outside_preview;
    scroll.item_spacing = spacing;
    scroll.table_height = visible_height;
    scroll.drag_autoscroll = drag.autoscroll;
    ScrollRequest request = requested_scroll_offset(view, scroll);
    bool operator_scrolled = operator_is_scrolling(previous_scroll_area(identity));
    if (operator_scrolled && !scroll.drag_autoscroll)
        request.offset.reset();

    const float content_height = std::max(static_cast<float>(n) * kRecordRowPitch - spacing, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    // The content is as wide as the area inside its vertical scrollbar, whether that is shown
    // or not. Left to the toolkit, the content width would be the rows' width of the frame
    // before, which is too wide in the frame where the vertical scrollbar appears; the
    // horizontal scrollbar it brings for that frame shortens the view below the offset that
    // follow asked for, and the table would stop following.
    const float content_width = wide ? estimate : std::max(available_width - style.ScrollbarSize, 1.0f);
    ImGui::SetNextWindowContentSize(ImVec2(content_width, content_height));
    if (request.offset)
        ImGui::SetNextWindowScroll(ImVec2(-1.0f, *request.offset));
    ImGui::BeginChild(static_cast<ImGuiID>(identity), ImVec2(available_width, table_height),
                      false, ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoNav);
    ImGui::PopStyleVar();
    const float row_width = std::max(ImGui::GetContentRegionAvail().x, estimate);
    const float top = ImGui::GetScrollY();
    ImGuiWindow* area = ImGui::GetCurrentWindow();
    const float visible = area->InnerRect.GetHeight();
    const DragBandSlot band_slot = drag.band_slot ? reserve_drag_band_slot() : DragBandSlot{};
    show_record_rows(in, view, record_row_window(top, top + visible, n), row_width, drag);
    const float scrolled = ImGui::GetScrollY();
    // A press on the scrollbar moves the view in the frame it lands in.
    operator_scrolled = operator_scrolled || operator_is_scrolling(area);
    finish_record_list_drag(view, drag, band_slot, *area, in.window);
    ImGui::EndChild();
    kept_drag = std::move(drag);

    if (!(n == 0 && in.search_in_flight)) {
        store_anchor(storage, keys,
                     anchor_after_frame(view, scrolled, content_height, visible,
                                        in.rows_outside_preview,
                                        request.to_end && request.offset && !operator_scrolled));
    }

    if (in.view.jump_to_record && in.view.jump_frames && in.view.scroll_to_newest_frames) {
        ViewRequestCountdowns countdowns{*in.view.jump_to_record, *in.view.jump_frames,
                                         *in.view.scroll_to_newest_frames};
        count_down_view_requests(countdowns, in.jump_request.has_value());
        *in.view.jump_to_record = countdowns.jump_to_record;
        *in.view.jump_frames = countdowns.jump_frames;
        *in.view.scroll_to_newest_frames = countdowns.scroll_to_newest_frames;
    }
}

}  // namespace morvel::ui
