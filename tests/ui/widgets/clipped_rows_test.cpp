// The list that builds only its rows in view: which rows a view meets, and, in frames, that a
// clipped list takes exactly the room of the full list wherever it is scrolled while it draws
// only the rows around the view.
#include "ui/widgets/clipped_rows.hpp"

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "ui/headless_gui.hpp"

namespace morvel::ui {
namespace {

using testing::HeadlessGui;

TEST(ClippedRows, TheRowsAViewMeetsWithOneMoreOnEachSide) {
    // Rows of 10 at 0, 10, 20, 30, 40; the list ends at 50.
    const std::vector<float> tops = {0.0f, 10.0f, 20.0f, 30.0f, 40.0f};
    struct Case {
        float view_min;
        float view_max;
        ClippedRowSpan span;
    };
    const Case cases[] = {
        {0.0f, 50.0f, {0, 5}},     // the whole list
        {12.0f, 18.0f, {0, 3}},    // inside row 1: rows 0..2
        {20.0f, 30.0f, {1, 4}},    // exactly row 2
        {19.5f, 30.5f, {0, 5}},    // rows 1..3 touched
        {-100.0f, -1.0f, {0, 1}},  // above the list: the first row
        {60.0f, 90.0f, {4, 5}},    // below the list: the last row
        {45.0f, 45.0f, {3, 5}},    // an empty view inside the last row
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rows_in_view(tops, 50.0f, c.view_min, c.view_max), c.span)
            << c.view_min << ".." << c.view_max;
    }
    EXPECT_EQ(rows_in_view({}, 0.0f, 0.0f, 100.0f), ClippedRowSpan{});
}

// 60 rows of three heights (one fractional) with a line of text each, in a child 200 high.
struct RowsFrame {
    static float height(std::size_t i) { return i % 3 == 0 ? 48.0f : i % 3 == 1 ? 62.5f : 30.0f; }

    // The list drawn clipped or whole at `scroll`; notes the drawn rows and where the cursor
    // ended below the text that follows the list.
    void draw(bool clipped, float scroll) {
        drawn.clear();
        gui.frame([&] {
            ImGui::SetNextWindowScroll(ImVec2(0.0f, scroll));
            ImGui::BeginChild("##rows", ImVec2(300.0f, 200.0f));
            const auto row = [&](std::size_t i) {
                drawn.push_back(i);
                ImGui::PushID(static_cast<int>(i));
                ImGui::Button("row", ImVec2(200.0f, height(i)));
                ImGui::SameLine();
                ImGui::SmallButton("\u2026");
                ImGui::PopID();
            };
            if (clipped) {
                clipped_rows(kCount, height, row);
            } else {
                for (std::size_t i = 0; i < kCount; ++i)
                    row(i);
            }
            ImGui::TextUnformatted("below");
            end_y = ImGui::GetCursorPosY();
            ImGui::EndChild();
        });
    }

    static constexpr std::size_t kCount = 60;
    HeadlessGui gui;
    std::vector<std::size_t> drawn;
    float end_y = 0.0f;
};

TEST(ClippedRows, TakesTheWholeListsRoomAndDrawsOnlyTheRowsAroundTheView) {
    RowsFrame frame;
    for (const float scroll : {0.0f, 700.0f, 1400.0f, 100000.0f}) {
        // The toolkit rounds each line's position on the screen, so the whole list's own
        // length may differ by a few points between scroll positions.
        frame.draw(false, scroll);
        frame.draw(false, scroll);
        const float whole_end = frame.end_y;
        ASSERT_EQ(frame.drawn.size(), RowsFrame::kCount);
        frame.draw(true, scroll);
        frame.draw(true, scroll);
        EXPECT_EQ(frame.end_y, whole_end) << scroll;
        ASSERT_FALSE(frame.drawn.empty()) << scroll;
        // A few rows fill a 200-point view; they are consecutive and include the edges' rows.
        EXPECT_LE(frame.drawn.size(), 8u) << scroll;
        EXPECT_EQ(frame.drawn.back() - frame.drawn.front() + 1, frame.drawn.size()) << scroll;
    }
    frame.draw(true, 0.0f);
    EXPECT_EQ(frame.drawn.front(), 0u);
    frame.draw(true, 100000.0f);  // scrolled to the end
    EXPECT_EQ(frame.drawn.back(), RowsFrame::kCount - 1);
}

}  // namespace
}  // namespace morvel::ui
