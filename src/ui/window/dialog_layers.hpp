// What the dialog host's floating windows share: whether Escape reaches a window (no modal
// layer stands above it) and the frame that review bodies are drawn in.
#pragma once

#include <functional>

struct ImGuiWindow;

namespace morvel::ui {

// Escape was pressed in this frame and `window` may take input: no modal layer of the
// viewport stands above it.
bool escape_pressed_for_layer(const ImGuiWindow* window);

// Draws `body` inside a framed area (card fill, stroke, rounded corners, inner margin).
void show_framed_content(const std::function<void()>& body);

}  // namespace morvel::ui
