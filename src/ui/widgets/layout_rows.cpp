/*
 * Places items by moving the ImGui cursor before each one is submitted. Open rows register
 * themselves in a shared list, so widgets can find the innermost row of their window without being
 * handed it. Each call to item must be followed by the item itself, whose rectangle the next call
 * or the destructor reads.
 */
#include "ui/widgets/layout_rows.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <vector>

namespace morvel::ui {

namespace {

// The open rows, innermost last; each belongs to the window it was opened in.
std::vector<LayoutRow*>& open_rows() {
    static std::vector<LayoutRow*> rows;
    return rows;
}

}  // namespace

// The initialisers build on one another, start_ to right_ to next_right_, so the members must stay
// declared in this order.
LayoutRow::LayoutRow(RowFlow flow, float spacing)
    : flow_(flow),
      spacing_(spacing < 0.0f ? ImGui::GetStyle().ItemSpacing.x : spacing),
      start_(ImGui::GetCursorScreenPos()),
      right_(start_.x + ImGui::GetContentRegionAvail().x),
      next_right_(right_),
      bottom_(start_.y),
      window_(ImGui::GetCurrentWindow()) {
    open_rows().push_back(this);
}

LayoutRow::~LayoutRow() {
    auto& rows = open_rows();
    rows.erase(std::remove(rows.begin(), rows.end(), this), rows.end());
    if (flow_ != RowFlow::RightToLeft || items_ == 0 || ImGui::GetCurrentWindow() != window_)
        return;
    bottom_ = std::max(bottom_, ImGui::GetItemRectMax().y);
    ImGui::SetCursorScreenPos(start_);
    ImGui::Dummy(ImVec2(0.0f, bottom_ - start_.y));
}

void LayoutRow::item(float width) {
    if (flow_ == RowFlow::RightToLeft) {
        // An item's height is known only after it is submitted, so each call records the previous
        // item's bottom; the destructor records the last.
        if (items_ > 0)
            bottom_ = std::max(bottom_, ImGui::GetItemRectMax().y);
        // With a row from 0 to 300 and spacing 8, widths 80 and 60 go to x 220 and 152. Items
        // never start left of the row.
        const float x = std::max(start_.x, next_right_ - width);
        ImGui::SetCursorScreenPos(ImVec2(x, start_.y));
        next_right_ = x - spacing_;
    } else if (items_ > 0) {
        if (fits_on_line(ImGui::GetItemRectMax().x, spacing_, width, right_))
            ImGui::SameLine(0.0f, spacing_);
        else
            ImGui::SetCursorScreenPos(ImVec2(start_.x, ImGui::GetCursorScreenPos().y));
    }
    ++items_;
}

LayoutRow* current_layout_row() {
    const auto& rows = open_rows();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if ((*it)->window_ == window)
            return *it;
    }
    return nullptr;
}

void row_item(float width) {
    if (LayoutRow* row = current_layout_row())
        row->item(width);
}

bool layout_right_to_left() {
    const LayoutRow* row = current_layout_row();
    return row != nullptr && row->flow() == RowFlow::RightToLeft;
}

bool fits_on_line(float line_end, float spacing, float width, float right) {
    return line_end + spacing + width <= right;
}

void same_line_at_top(float spacing) {
    ImGui::SameLine(0.0f, spacing);
    ImGui::GetCurrentWindow()->DC.CurrLineTextBaseOffset = 0.0f;
}

float button_width(const char* label) {
    return ImGui::CalcTextSize(label, nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x;
}

}  // namespace morvel::ui
