// What a frame asks of the native window: start a move, maximize or restore, minimize. The
// title bar records them while it draws; the runner carries them out after the frame.
#pragma once

#include <optional>

struct GLFWwindow;

namespace morvel::ui {

struct WindowCommands {
    bool start_drag = false;
    std::optional<bool> set_maximized;
    bool minimize = false;
};

// A move that the program follows itself because no window manager took it over.
struct WindowDrag {
    bool manual = false;
    double grab_x = 0;
    double grab_y = 0;
};

// Carries out the frame's commands on the native window: a move goes to the window manager
// (_NET_WM_MOVERESIZE) when it supports that, else the window follows the pointer while the
// button stays down.
void apply_window_commands(GLFWwindow* window, const WindowCommands& commands, WindowDrag& drag);

// The window system's maximized state.
bool window_maximized(GLFWwindow* window);

}  // namespace morvel::ui
