#include "headless_gui.hpp"

#include <imgui_internal.h>

#include "ui/theme/theme.hpp"

namespace morvel::ui::testing {

namespace {

// One atlas for the program's fonts shared by every context of the process: the fonts are
// baked once (the program keeps an atlas that already holds them, and bakes anew one that a
// test left holding others), not once per test.
ImFontAtlas* program_font_atlas() {
    static ImFontAtlas* atlas = new ImFontAtlas();  // lives as long as the process
    return atlas;
}

}  // namespace

// The toolkit's default font alone goes to an atlas of the context's own.
HeadlessGui::HeadlessGui(bool program_fonts)
    : context_(ImGui::CreateContext(program_fonts ? program_font_atlas() : nullptr)) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(1200.0f, 800.0f);
    io.DeltaTime = 1.0f / 60.0f;
    if (program_fonts)
        install_fonts_and_theme();
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    io.MousePos = ImVec2(-1.0f, -1.0f);
}

HeadlessGui::~HeadlessGui() {
    ImGui::DestroyContext(context_);
}

void HeadlessGui::pointer(ImVec2 position, bool primary_down) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = position;
    io.MouseDown[0] = primary_down;
}

std::string HeadlessGui::frame(const std::function<void()>& body) {
    ImGui::SetCurrentContext(context_);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::LogToBuffer();
    body();
    std::string text = context_->LogBuffer.c_str();
    ImGui::LogFinish();
    ImGui::End();
    ImGui::Render();
    return text;
}

void HeadlessGui::bare_frame(const std::function<void()>& body) {
    ImGui::SetCurrentContext(context_);
    ImGui::NewFrame();
    body();
    ImGui::Render();
}

ClickFrames click_last_item(HeadlessGui& gui, const std::function<bool()>& draw) {
    ClickFrames out;
    ImVec2 middle;
    gui.frame([&] {
        out.first = draw();
        const ImVec2 min = ImGui::GetItemRectMin();
        const ImVec2 max = ImGui::GetItemRectMax();
        middle = ImVec2((min.x + max.x) / 2.0f, (min.y + max.y) / 2.0f);
    });
    gui.pointer(middle, true);
    gui.frame([&] { out.pressed = draw(); });
    gui.pointer(middle, false);
    gui.frame([&] { out.released = draw(); });
    return out;
}

}  // namespace morvel::ui::testing
