// What the widgets tell an assistive reader about themselves: the role (a button, where the
// item says so), the accessible label (what the item is called) and description of the items
// of one frame. No reader is connected: the toolkit has no bridge to one. The notes are kept
// for the frame that wrote them, where tests read them back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace morvel::ui {

// What kind of item a note is about, where the item says so.
enum class AccessibleRole : std::uint8_t {
    Unstated,  // a label, a field named by its caption: the note holds its text alone
    Button,
};

struct AccessibleNote {
    ImGuiID id = 0;  // the item's toolkit id; 0 for an item without one
    ImVec2 min;      // the item's top left corner, which tells items without an id apart
    AccessibleRole role = AccessibleRole::Unstated;
    std::string label;
    std::string description;
};

// Notes the accessible label of the last item added, replacing one noted earlier in the frame.
void label_last_item(std::string_view label);
// Notes the last item added as a button labelled `label`.
void label_last_button(std::string_view label);
// Notes the accessible description of the last item added.
void describe_last_item(std::string_view description);

// The notes of the current toolkit context's latest frame (empty once a newer frame began
// without notes).
std::vector<AccessibleNote> accessible_notes();
// The note of the item labelled `label` in that frame; null when none is.
const AccessibleNote* find_accessible(std::string_view label);

}  // namespace morvel::ui
