// A headless toolkit context for the benchmarks of screens: the theme and fonts installed and
// the font atlas built, no window and no renderer. Frames are NewFrame … Render.
#pragma once

#include <imgui.h>

#include "ui/theme/theme.hpp"

namespace morvel::bench {

class HeadlessToolkit {
  public:
    HeadlessToolkit(float width, float height) : context_(ImGui::CreateContext()) {
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(width, height);
        io.DeltaTime = 1.0f / 60.0f;
        ui::install_fonts_and_theme();
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~HeadlessToolkit() { ImGui::DestroyContext(context_); }
    HeadlessToolkit(const HeadlessToolkit&) = delete;
    HeadlessToolkit& operator=(const HeadlessToolkit&) = delete;

  private:
    ImGuiContext* context_;
};

}  // namespace morvel::bench
