// What a frame asks of the native window: start a move, maximize or restore, minimize. The
// title bar records them while it draws; the runner carries them out after the frame.
#pragma once

#include <cstdint>
#include <optional>

struct GLFWwindow;

namespace morvel::ui {

// An edge or corner of the window that a resize pulls, numbered as the window manager's
// _NET_WM_MOVERESIZE directions.
enum class WindowEdge : std::uint8_t {
    TopLeft = 0,
    Top = 1,
    TopRight = 2,
    Right = 3,
    BottomRight = 4,
    Bottom = 5,
    BottomLeft = 6,
    Left = 7,
};

// The width (points) of the band along the window's border that resizes it.
inline constexpr float kResizeBorder = 5.0f;

// The edge or corner under (x, y) in a window of `width` × `height`, or none inside the band.
// Corners take a square of twice the border.
std::optional<WindowEdge> window_edge_at(float x, float y, float width, float height,
                                         float border = kResizeBorder);

struct WindowRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

// The window after pulling `edge` by (dx, dy) from `start`, no smaller than the minimum size;
// the opposite edges stay where they were.
WindowRect resized_window_rect(WindowRect start, WindowEdge edge, int dx, int dy, int min_width,
                               int min_height);

struct WindowCommands {
    bool start_drag = false;
    std::optional<WindowEdge> start_resize;
    std::optional<bool> set_maximized;
    bool minimize = false;
};

// A move or resize that the program follows itself because no window manager took it over.
struct WindowDrag {
    bool manual = false;
    double grab_x = 0;
    double grab_y = 0;
    std::optional<WindowEdge> resizing;
    WindowRect resize_start;
    double resize_grab_x = 0;  // the pointer in screen coordinates
    double resize_grab_y = 0;
};

// The edge under the pointer while the window is not maximized: shows the resize cursor and,
// on a press of the primary button, gives the edge to pull. Reads the toolkit's input of this
// frame.
std::optional<WindowEdge> sense_window_edges(GLFWwindow* window);

// Carries out the frame's commands on the native window: a move or a resize goes to the
// window manager (_NET_WM_MOVERESIZE) when it supports that, else the window follows the
// pointer while the button stays down.
void apply_window_commands(GLFWwindow* window, const WindowCommands& commands, WindowDrag& drag);

// The window system's maximized state.
bool window_maximized(GLFWwindow* window);

}  // namespace morvel::ui
