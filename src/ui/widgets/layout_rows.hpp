// Rows the toolkit lacks: a row whose items flow onto the next line when the width runs out,
// and a row laid out from the right edge of the available width.
//
//   LayoutRow row(RowFlow::RightToLeft);   // open for a scope; ends when it goes out of it
//   if (secondary_action_button("Close", true)) ...   // the widgets of this folder place
//   if (primary_action_button("Apply")) ...           // themselves in the open row
//   row.item(ImGui::CalcTextSize("Other").x + 2 * ImGui::GetStyle().FramePadding.x);
//   ImGui::Button("Other");                           // any other item: give its width first
//
// In a right-to-left row the first item stands at the right edge and each next one to the
// left of the one before; in a wrapping row items go left to right and an item that does not
// fit in what is left of the line starts the next one.
#pragma once

#include <cstdint>

#include <imgui.h>

struct ImGuiWindow;

namespace morvel::ui {

enum class RowFlow : std::uint8_t { Wrapping, RightToLeft };

class LayoutRow;
LayoutRow* current_layout_row();

class LayoutRow {
  public:
    // Opens the row at the cursor, as wide as the available width; items `spacing` points
    // apart (the style's item spacing when negative).
    explicit LayoutRow(RowFlow flow, float spacing = -1.0f);
    // Ends the row: the cursor goes to the row's left edge, below its lowest item.
    ~LayoutRow();
    LayoutRow(const LayoutRow&) = delete;
    LayoutRow& operator=(const LayoutRow&) = delete;

    // Moves the cursor to where the next item, `width` points wide, goes.
    void item(float width);
    RowFlow flow() const { return flow_; }

  private:
    friend LayoutRow* current_layout_row();
    RowFlow flow_;
    float spacing_;
    ImVec2 start_;
    float right_;
    float next_right_;  // right-to-left: where the next item must end
    float bottom_;
    int items_ = 0;
    ImGuiWindow* window_;
};

// The innermost row open in the current window; null outside a row.
LayoutRow* current_layout_row();
// Places the next item, `width` points wide, in the innermost open row of the current window;
// does nothing outside a row.
void row_item(float width);
// True inside a right-to-left row: a widget made of several items adds them right to left.
bool layout_right_to_left();

// Whether the next item of a wrapping row goes on the current line: the last item ended at
// `line_end`, the next is `width` wide, `spacing` apart, and the line ends at `right`.
bool fits_on_line(float line_end, float spacing, float width, float right);

// Continues the line beside the group that just ended, `spacing` points after it, with the
// next text standing at the top of the line: a caption over a field in the next column lines up
// with the caption of the first instead of dropping to the first column's field text.
void same_line_at_top(float spacing);

// The width of a button of the current font for `label` (the part before "##").
float button_width(const char* label);

}  // namespace morvel::ui
