/*
 * Bridges the toolkit and a record list's drag selection, whose decisions are made elsewhere.
 * Before the rows, pointer, key and timing state is packed into a DragFrameInput and an invisible
 * quad is reserved in the draw list. After the rows, finish_record_list_drag asks
 * finish_drag_selection for this frame's outcome, has show_drag_finish paint it, and passes
 * repaint, wake and copy requests to the window. The slot must be reserved before the rows are
 * drawn, because draw order is what puts the band beneath them.
 */
#include "ui/monitor/drag_selection_view.hpp"

#include <imgui_internal.h>

#include "ui/theme/palette.hpp"
#include "ui/widgets/record_cell_frame.hpp"
#include "ui/widgets/small_widgets.hpp"
#include "ui/widgets/window_focus.hpp"

namespace morvel::ui {

namespace {

// The band: the accent at alpha 26 of 255, premultiplied (7, 20, 17, 26).
ImU32 band_fill() {
    return straight_from_premultiplied(7, 20, 17, 26);
}

}  // namespace

DragFrameInput read_drag_frame_input(ImGuiID identity, ImGuiWindow* list_area, float row_pitch) {
    const ImGuiContext& g = *GImGui;
    const ImGuiIO& io = g.IO;
    DragFrameInput in;
    in.frame = static_cast<std::uint64_t>(g.FrameCount);
    in.list_identity = identity;
    in.primary_pressed = io.MouseClicked[ImGuiMouseButton_Left];
    // The toolkit keeps the position of the last press, so this still names where the drag began
    // on later frames while the button is held.
    in.press_position = {io.MouseClickedPos[ImGuiMouseButton_Left].x,
                         io.MouseClickedPos[ImGuiMouseButton_Left].y};
    in.primary_held = io.MouseDown[ImGuiMouseButton_Left];
    in.primary_released = io.MouseReleased[ImGuiMouseButton_Left];
    in.pointer = {io.MousePos.x, io.MousePos.y};
    in.click_distance = io.MouseDragThreshold;
    // The toolkit's input carries no touch contacts of its own.
    in.touch_active = false;
    // Tooltips take no input, so the row's hover text never stands between press and list.
    in.press_on_list_layer = list_area != nullptr && g.HoveredWindow == list_area;
    in.window_focused = window_focused();
    // The false turns key repeat off, so holding Escape reports one press.
    in.escape_pressed = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    // Reads the disabled state in force at the call, so the call has to sit inside the same
    // BeginDisabled scope as the list.
    in.list_disabled = (g.CurrentItemFlags & ImGuiItemFlags_Disabled) != 0;
    in.input_time = g.Time;
    in.time_step = io.DeltaTime;
    in.row_pitch = row_pitch;
    in.item_spacing = g.Style.ItemSpacing.y;
    return in;
}

DragBandSlot reserve_drag_band_slot() {
    DragBandSlot slot;
    slot.draw = ImGui::GetWindowDrawList();
    slot.draw->PrimReserve(6, 4);
    // PrimReserve has already grown the buffer: with 120 vertices before, the size is now 124 and
    // the quad starts at 120. An index is kept, not a pointer, because adding rows can reallocate
    // the buffer.
    slot.first_vertex = slot.draw->VtxBuffer.Size - 4;
    // Writes the indices and texture coordinates now. If the slot is never filled, the zero-sized
    // transparent quad shows nothing.
    slot.draw->PrimRect(ImVec2(0, 0), ImVec2(0, 0), IM_COL32(0, 0, 0, 0));
    return slot;
}

std::optional<std::chrono::milliseconds> show_drag_finish(const DragSelection& state,
                                                          const DragFinish& finish,
                                                          const DragBandSlot& slot,
                                                          const ScreenRect& visible) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    if (finish.band && slot.draw != nullptr && slot.first_vertex >= 0) {
        const ScreenRect& b = *finish.band;
        // Clockwise from the top left, the order in which PrimRect wrote the vertices; another
        // order would twist the two triangles.
        const ImVec2 corners[4] = {ImVec2(b.min_x, b.min_y), ImVec2(b.max_x, b.min_y),
                                   ImVec2(b.max_x, b.max_y), ImVec2(b.min_x, b.max_y)};
        for (int i = 0; i < 4; ++i) {
            ImDrawVert& v = slot.draw->VtxBuffer[slot.first_vertex + i];
            v.pos = corners[i];
            v.col = band_fill();
        }
        const float x = visible.min_x + 2.0f;
        draw->AddLine(ImVec2(x, b.min_y), ImVec2(x, b.max_y), palette::kAccent, 2.0f);
    }
    if (finish.copy_cursor)
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (finish.label) {
        show_monitor_drag_label(ImVec2(visible.min_x, visible.min_y),
                                ImVec2(visible.max_x, visible.max_y), *finish.label);
    }
    std::optional<std::chrono::milliseconds> repaint;
    // The button's live state is checked as well, so a drag state left over after release asks for
    // no more repaints.
    if (state.dragging && state.phase != DragPhase::Idle && ImGui::IsMouseDown(0))
        repaint = kDragRepaintInterval;
    return repaint;
}

DragRows::Position RecordDragRows::find(std::uint64_t record_id) const {
    const RowPosition at = find_row_position(view_, record_id);
    return Position{at.found, at.position};
}

std::optional<std::uint64_t> RecordDragRows::record_at(std::size_t row) const {
    const LogRecord* record = view_.row(row);
    return record ? std::optional<std::uint64_t>(record->id) : std::nullopt;
}

void finish_record_list_drag(const RecordRowView& view, DragSelection& drag,
                             const DragBandSlot& band_slot, ImGuiWindow& area,
                             WindowRequests* window) {
    const ScreenRect visible{area.InnerRect.Min.x, area.InnerRect.Min.y, area.InnerRect.Max.x,
                             area.InnerRect.Max.y};
    DragFinishInput finish_in;
    finish_in.frame = static_cast<std::uint64_t>(ImGui::GetFrameCount());
    finish_in.visible = visible;
    finish_in.clip = ScreenRect{area.InnerClipRect.Min.x, area.InnerClipRect.Min.y,
                                area.InnerClipRect.Max.x, area.InnerClipRect.Max.y};
    finish_in.input_time = ImGui::GetTime();
    const DragFinish finish = finish_drag_selection(drag, finish_in, RecordDragRows(view));
    const auto repaint = show_drag_finish(drag, finish, band_slot, visible);
    if (window == nullptr)
        return;
    // The shortest wait wins: if 100 ms is already requested and the drag asks for 16, 16 is
    // stored; a pending 10 would stay.
    if (repaint && (!window->repaint_after || *repaint < *window->repaint_after))
        window->repaint_after = *repaint;
    // The notice goes away when its time is up, also in a window that rests by then.
    if (finish.notice_ends_in)
        request_wake_after(*window, *finish.notice_ends_in);
    // Both ends are inclusive, so rows 3 to 7 reserve 5 places. The first must not exceed the
    // last, since the difference is unsigned.
    if (finish.copy_first && finish.copy_last) {
        RowsToCopy rows;
        rows.records.reserve(*finish.copy_last - *finish.copy_first + 1);
        for (std::size_t i = *finish.copy_first; i <= *finish.copy_last; ++i) {
            // A row that yields no record is skipped, so the copy can hold fewer rows than were
            // reserved.
            if (auto record = view.shared_row(i))
                rows.records.push_back(std::move(record));
        }
        window->copy_rows = std::move(rows);
    }
}

}  // namespace morvel::ui
