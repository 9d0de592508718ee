// A GUI toolkit context without a window or renderer, for running frames in tests.
#pragma once

#include <imgui.h>

#include <functional>
#include <string>

namespace morvel::ui::testing {

class HeadlessGui {
  public:
    // With the program's fonts and theme, or with the toolkit's default font only.
    explicit HeadlessGui(bool program_fonts = true);
    ~HeadlessGui();
    HeadlessGui(const HeadlessGui&) = delete;
    HeadlessGui& operator=(const HeadlessGui&) = delete;

    // Runs one frame that draws `body` inside a window covering the display and gives back
    // the text the frame drew, one line per row.
    std::string frame(const std::function<void()>& body);

    // Runs one frame of `body` with no window of its own, for screens that open their own
    // top-level windows.
    void bare_frame(const std::function<void()>& body);

    // Pointer state for the next frame.
    void pointer(ImVec2 position, bool primary_down);

  private:
    ImGuiContext* context_;
};

// Clicks the last item that `draw` lays out: one frame to find it, one pressing on its
// middle, one releasing. Gives what `draw` returned in each of the three frames.
struct ClickFrames {
    bool first = false;
    bool pressed = false;
    bool released = false;
};
ClickFrames click_last_item(HeadlessGui& gui, const std::function<bool()>& draw);

}  // namespace morvel::ui::testing
