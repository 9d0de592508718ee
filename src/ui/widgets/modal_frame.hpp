// The main window's modal frame, shared by the dialog host and the screens that draw a modal
// over their panel.
#pragma once

#include <functional>
#include <optional>

#include <imgui.h>

#include "app/session/records/row_hit_test.hpp"

namespace morvel::ui {

// The toolkit's index of an open popup with this id, at any level; closing it closes the
// popups above it too.
std::optional<int> open_popup_level(ImGuiID id);
void close_popup(ImGuiID id);
// Another modal than `id` is open: a modal waits until it is gone.
bool other_modal_open(ImGuiID id);

enum class ModalFrame : std::uint8_t { NotShown, Shown, Escaped };

// What a modal may ask beyond the plain frame: a fixed content width, the login card's look
// (fill 20,20,20, stroke 48,48,48, radius 12, inner margin 20) and a call made just before
// the modal opens.
struct ModalOptions {
    std::optional<float> content_width;
    bool login_card = false;
    std::function<void()> on_open;
};

// One modal of the host: a layer over a dimmed screen, centred, kept within the screen inset
// by 16 points, sized by its body. It is shown while `wanted` holds and no other modal sits
// above it, and closed as soon as `wanted` stops holding. Escape is reported only when this
// modal is the topmost one and no popup is open over it; the caller decides what it means.
ModalFrame host_modal(const char* name, bool wanted, const ScreenRect& screen,
                      const std::function<void()>& body, const ModalOptions& options = {});

// Takes a press of `key` in this frame away from the widgets and windows drawn after this call:
// they no longer see it as pressed (or repeating) in this frame.
void consume_key_press(ImGuiKey key);

// Dims the whole screen behind the current window with `colour`: a full-screen rectangle
// moved to the front of the window's draw list, so it lies under the window's own drawing.
void dim_screen_behind_window(ImU32 colour);

}  // namespace morvel::ui
