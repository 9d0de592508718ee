#include "ui/settings/held_scroll_place.hpp"

#include <imgui.h>

#include <cmath>

namespace morvel::ui {

namespace {

// Scroll positions the toolkit sets come within this of each other.
constexpr float kSamePlace = 0.5f;

}  // namespace

std::optional<float> keep_scroll_place(HeldScrollPlace& place, float y, float max,
                                       ScrollHold hold) {
    // The toolkit moves the area only up, to the end of a shorter content; the operator's
    // scrolling moves it anywhere else.
    const bool pulled_up = y < place.last_y - kSamePlace && y >= max - kSamePlace;
    const bool moved_by_operator = !pulled_up && std::fabs(y - place.last_y) > kSamePlace;
    if (hold == ScrollHold::Forget || moved_by_operator)
        place.held.reset();
    if (hold == ScrollHold::Hold && !place.held)
        place.held = moved_by_operator ? y : place.last_y;
    std::optional<float> back;
    if (place.held && y < *place.held - kSamePlace && max >= *place.held - kSamePlace)
        back = place.held;
    place.last_y = back.value_or(y);
    return back;
}

void keep_window_scroll_place(ScrollHold hold) {
    ImGuiStorage* memory = ImGui::GetStateStorage();
    const ImGuiID last_id = ImGui::GetID("##scroll_place_last");
    const ImGuiID held_id = ImGui::GetID("##scroll_place_held");
    const ImGuiID holding_id = ImGui::GetID("##scroll_place_holding");
    HeldScrollPlace place;
    place.last_y = memory->GetFloat(last_id, ImGui::GetScrollY());
    if (memory->GetBool(holding_id))
        place.held = memory->GetFloat(held_id);
    if (const auto back =
            keep_scroll_place(place, ImGui::GetScrollY(), ImGui::GetScrollMaxY(), hold))
        ImGui::SetScrollY(*back);
    memory->SetFloat(last_id, place.last_y);
    memory->SetBool(holding_id, place.held.has_value());
    if (place.held)
        memory->SetFloat(held_id, *place.held);
}

}  // namespace morvel::ui
