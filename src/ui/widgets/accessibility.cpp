#include "ui/widgets/accessibility.hpp"

#include <algorithm>

#include "ui/widgets/frame_memory.hpp"

namespace morvel::ui {

namespace {

// The notes of the current context's current frame.
std::vector<AccessibleNote>& frame_notes() {
    static FrameMemory<std::vector<AccessibleNote>> notes;
    return notes.get();
}

// The note of the last item, made when missing. Items without an id are told apart by their
// top left corner. Searched from the newest note: an item is labelled and described right
// after it is drawn, so a frame of many labelled items stays linear.
AccessibleNote& last_item_note() {
    std::vector<AccessibleNote>& notes = frame_notes();
    const ImGuiID id = ImGui::GetItemID();
    const ImVec2 min = ImGui::GetItemRectMin();
    auto it = std::find_if(notes.rbegin(), notes.rend(), [&](const AccessibleNote& n) {
        return n.id == id && (id != 0 || (n.min.x == min.x && n.min.y == min.y));
    });
    if (it != notes.rend())
        return *it;
    notes.push_back(AccessibleNote{id, min, {}, {}});
    return notes.back();
}

}  // namespace

void label_last_item(std::string_view label) {
    last_item_note().label = std::string(label);
}

void label_last_button(std::string_view label) {
    AccessibleNote& note = last_item_note();
    note.role = AccessibleRole::Button;
    note.label = std::string(label);
}

void describe_last_item(std::string_view description) {
    last_item_note().description = std::string(description);
}

std::vector<AccessibleNote> accessible_notes() {
    return frame_notes();
}

const AccessibleNote* find_accessible(std::string_view label) {
    for (const AccessibleNote& note : frame_notes()) {
        if (note.label == label)
            return &note;
    }
    return nullptr;
}

}  // namespace morvel::ui
