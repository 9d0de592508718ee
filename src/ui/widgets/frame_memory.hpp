// A value kept for one frame of one toolkit context: read in a later frame or another context
// it starts afresh. For what the widgets note while a frame is drawn.
#pragma once

#include <imgui.h>

namespace morvel::ui {

template <class T>
class FrameMemory {
  public:
    // The value of the current context's current frame.
    T& get() {
        ImGuiContext* context = ImGui::GetCurrentContext();
        const int frame = ImGui::GetFrameCount();
        if (context != context_ || frame != frame_) {
            context_ = context;
            frame_ = frame;
            value_ = T{};
        }
        return value_;
    }

  private:
    ImGuiContext* context_ = nullptr;
    int frame_ = -1;
    T value_{};
};

}  // namespace morvel::ui
