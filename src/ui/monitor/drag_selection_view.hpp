// The toolkit's side of a record list's drag selection: this frame's pointer events read into
// a DragFrameInput, the band's slot reserved beneath the rows, and after the rows the band,
// the accent line, the label, the cursor and the repaint requests.
#pragma once

#include <chrono>
#include <optional>

#include <imgui.h>

#include "app/session/records/drag_selection.hpp"
#include "app/shell/frame_state.hpp"
#include "ui/monitor/record_table_rules.hpp"

struct ImGuiWindow;

namespace morvel::ui {

// The drag's input for the list `identity` whose scroll area as the previous frame left it is
// `list_area` (null when there was none), with rows on `row_pitch`.
DragFrameInput read_drag_frame_input(ImGuiID identity, ImGuiWindow* list_area, float row_pitch);

// A rectangle reserved in a draw list before the rows, filled in after them.
struct DragBandSlot {
    ImDrawList* draw = nullptr;
    int first_vertex = -1;
};

// Reserves the band's slot in the current window's draw list.
DragBandSlot reserve_drag_band_slot();

// Paints what the finish asks in the current window (the list's scroll area): the band in its
// slot, the accent line beside it, the label in the top-right corner of `visible`, the copy
// cursor. Gives the repaint the drag asks for, if any.
std::optional<std::chrono::milliseconds> show_drag_finish(const DragSelection& state,
                                                          const DragFinish& finish,
                                                          const DragBandSlot& slot,
                                                          const ScreenRect& visible);

// The shown rows of a record list (the record table, the search results) as the drag reads
// them.
class RecordDragRows final : public DragRows {
  public:
    explicit RecordDragRows(const RecordRowView& view) : view_(view) {}
    std::size_t size() const override { return view_.size(); }
    Position find(std::uint64_t record_id) const override;
    std::optional<std::uint64_t> record_at(std::size_t row) const override;

  private:
    const RecordRowView& view_;
};

// A record list's drag finish inside its scroll area `area`, after the rows: the band, the
// label and the cursor, the repaint the drag asks for, and on release the dragged rows handed
// to the frame's copy road.
void finish_record_list_drag(const RecordRowView& view, DragSelection& drag,
                             const DragBandSlot& band_slot, ImGuiWindow& area,
                             WindowRequests* window);

}  // namespace morvel::ui
