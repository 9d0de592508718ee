#include "ui/window/software_update_panel.hpp"

#include <imgui.h>

#include "ui/widgets/small_widgets.hpp"
#include "ui/window/menu_bar.hpp"

namespace morvel::ui {

namespace {

void status_row(const char* text) {
    show_spinner();
    ImGui::SameLine();
    ImGui::TextUnformatted(text);
}

}  // namespace

void show_software_updates_window_body(const std::function<void()>& section) {
    if (section)
        section();
}

void show_software_update_panel(bool& window_open, const std::function<void()>& section) {
    const float height = ImGui::GetFrameHeight();
    ImGui::BeginGroup();
    ImGui::PushID("software_update_title");
    ImGui::BeginChild("##title_row", ImVec2(ImGui::GetContentRegionAvail().x, height), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground);
    show_update_window_title_row(window_open);
    ImGui::EndChild();
    ImGui::PopID();
    ImGui::EndGroup();
    if (section)
        section();
}

void show_update_checking_status() { status_row("Checking for updates…"); }

void show_update_download_status() { status_row("Downloading and verifying the update…"); }

}  // namespace morvel::ui
