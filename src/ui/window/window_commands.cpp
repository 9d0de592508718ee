/*
 * Finds the window edge under the pointer and carries out the moves, resizes and state changes
 * recorded for a frame. A move or resize is first offered to the X11 window manager; when that
 * fails, WindowDrag keeps the grab point between calls and later calls move or size the window
 * until the left button is up. apply_window_commands therefore has to keep running each frame
 * during such a drag, even when the frame's commands are empty. The edge test and the resize
 * arithmetic work on plain numbers and touch no window.
 */
#include "ui/window/window_commands.hpp"

#include "app/shell/native_options.hpp"

#include <GLFW/glfw3.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

// GLFW's X11 accessors (its native header would also pull in the RandR headers).
extern "C" Display* glfwGetX11Display(void);
extern "C" Window glfwGetX11Window(GLFWwindow* window);

#include <imgui.h>

#include <algorithm>
#include <cstring>

namespace morvel::ui {

namespace {

constexpr long kMoveResizeMove = 8;  // _NET_WM_MOVERESIZE_MOVE
constexpr long kSourceApplication = 1;

// Whether the window manager announces _NET_WM_MOVERESIZE among the hints it supports.
bool window_manager_moves(Display* display, Atom moveresize) {
    // True asks only for an atom that already exists. None means no client has ever interned the
    // name, so no window manager can have announced its hints under it.
    const Atom supported = XInternAtom(display, "_NET_SUPPORTED", True);
    if (supported == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    // Reads at most 4096 32-bit units from the start of the property, which is one atom per unit;
    // a hint listed beyond that would not be found.
    if (XGetWindowProperty(display, DefaultRootWindow(display), supported, 0, 4096, False, XA_ATOM,
                           &type, &format, &count, &remaining, &data) != Success ||
        data == nullptr)
        return false;
    bool found = false;
    // For a property of format 32 Xlib returns an array of longs, also where a long is 64 bits, so
    // the elements have the size of Atom.
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count && !found; ++i)
        found = atoms[i] == moveresize;
    // The buffer belongs to the caller once the read succeeds. The loop stops through its
    // condition instead of returning, so this line is reached whether or not the atom was found.
    XFree(data);
    return found;
}

// Hands the move (direction 8) or the resize of an edge (0 to 7) to the window manager, which
// follows the pointer until the button is up.
bool start_window_manager_move(GLFWwindow* window, double cursor_x, double cursor_y,
                               long direction = kMoveResizeMove) {
    Display* display = glfwGetX11Display();
    const Window x_window = glfwGetX11Window(window);
    // False from here or from the atom test below means nothing was sent, and tells the caller to
    // follow the pointer itself.
    if (display == nullptr || x_window == 0)
        return false;
    const Atom moveresize = XInternAtom(display, "_NET_WM_MOVERESIZE", True);
    if (moveresize == None || !window_manager_moves(display, moveresize))
        return false;
    int wx = 0, wy = 0;
    glfwGetWindowPos(window, &wx, &wy);
    // The button press gave this client an automatic pointer grab. It has to be released before
    // the request goes out, or the window manager could not grab the pointer to follow it.
    XUngrabPointer(display, CurrentTime);
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = x_window;
    event.xclient.message_type = moveresize;
    event.xclient.format = 32;
    // The message wants root coordinates, while GLFW gives the cursor relative to the window: with
    // the window at 100 and the cursor at 250.7 the value is 100 + 250 = 350.
    event.xclient.data.l[0] = wx + static_cast<long>(cursor_x);
    event.xclient.data.l[1] = wy + static_cast<long>(cursor_y);
    event.xclient.data.l[2] = direction;
    event.xclient.data.l[3] = Button1;
    event.xclient.data.l[4] = kSourceApplication;
    // Goes to the root window with the substructure masks, because that is where a window manager
    // listens for such requests.
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    // Without the flush the request could sit in Xlib's output buffer while the user is already
    // dragging.
    XFlush(display);
    return true;
}

WindowRect current_rect(GLFWwindow* window) {
    WindowRect r;
    glfwGetWindowPos(window, &r.x, &r.y);
    glfwGetWindowSize(window, &r.width, &r.height);
    return r;
}

}  // namespace

std::optional<WindowEdge> window_edge_at(float x, float y, float width, float height,
                                         float border) {
    // The right and bottom limits are exclusive: in a window 1000 wide, x = 999 is on the right
    // edge and x = 1000 is outside.
    if (x < 0 || y < 0 || x >= width || y >= height)
        return std::nullopt;
    const float corner = 2.0f * border;
    const bool left = x < border;
    const bool right = x >= width - border;
    const bool top = y < border;
    const bool bottom = y >= height - border;
    const bool near_left = x < corner;
    const bool near_right = x >= width - corner;
    const bool near_top = y < corner;
    const bool near_bottom = y >= height - corner;
    // Corners are tested before sides, since a corner point also meets a side's condition. With a
    // border of 5 the corner reach is 10: (3, 8) gives TopLeft and (3, 12) gives Left. A point
    // must still lie in the border band, so (8, 8) gives nothing and the corner zone is L-shaped.
    if ((top && near_left) || (left && near_top))
        return WindowEdge::TopLeft;
    if ((top && near_right) || (right && near_top))
        return WindowEdge::TopRight;
    if ((bottom && near_left) || (left && near_bottom))
        return WindowEdge::BottomLeft;
    if ((bottom && near_right) || (right && near_bottom))
        return WindowEdge::BottomRight;
    if (top)
        return WindowEdge::Top;
    if (bottom)
        return WindowEdge::Bottom;
    if (left)
        return WindowEdge::Left;
    if (right)
        return WindowEdge::Right;
    return std::nullopt;
}

WindowRect resized_window_rect(WindowRect start, WindowEdge edge, int dx, int dy, int min_width,
                               int min_height) {
    WindowRect r = start;
    const bool pulls_left = edge == WindowEdge::Left || edge == WindowEdge::TopLeft ||
                            edge == WindowEdge::BottomLeft;
    const bool pulls_right = edge == WindowEdge::Right || edge == WindowEdge::TopRight ||
                             edge == WindowEdge::BottomRight;
    const bool pulls_top = edge == WindowEdge::Top || edge == WindowEdge::TopLeft ||
                           edge == WindowEdge::TopRight;
    const bool pulls_bottom = edge == WindowEdge::Bottom || edge == WindowEdge::BottomLeft ||
                              edge == WindowEdge::BottomRight;
    if (pulls_right)
        r.width = std::max(start.width + dx, min_width);
    // The position follows from the clamped width, which keeps the right edge still at the
    // minimum. From x = 100 and width 800, dx = 300 with a minimum of 640 gives width 640 and x =
    // 260, so the right edge stays at 900. The top edge works the same way with y and height.
    if (pulls_left) {
        r.width = std::max(start.width - dx, min_width);
        r.x = start.x + start.width - r.width;
    }
    if (pulls_bottom)
        r.height = std::max(start.height + dy, min_height);
    if (pulls_top) {
        r.height = std::max(start.height - dy, min_height);
        r.y = start.y + start.height - r.height;
    }
    return r;
}

std::optional<WindowEdge> sense_window_edges(GLFWwindow* window) {
    if (window == nullptr || window_maximized(window))
        return std::nullopt;
    const ImGuiIO& io = ImGui::GetIO();
    const ImVec2 size = ImGui::GetMainViewport()->Size;
    const ImVec2 pos = ImGui::GetMainViewport()->Pos;
    // Subtracting the viewport's origin gives a position measured from the window's own corner.
    // With no mouse position ImGui reports a huge negative one, which the edge test rejects as
    // outside.
    const std::optional<WindowEdge> edge =
        window_edge_at(io.MousePos.x - pos.x, io.MousePos.y - pos.y, size.x, size.y);
    if (!edge)
        return std::nullopt;
    switch (*edge) {
    case WindowEdge::Left:
    case WindowEdge::Right:
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        break;
    case WindowEdge::Top:
    case WindowEdge::Bottom:
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
        break;
    case WindowEdge::TopLeft:
    case WindowEdge::BottomRight:
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNWSE);
        break;
    case WindowEdge::TopRight:
    case WindowEdge::BottomLeft:
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNESW);
        break;
    }
    // Checked after the cursor has been set, so the resize shape already shows on hover and the
    // edge is reported only in the frame of the press.
    if (!ImGui::IsMouseClicked(ImGuiMouseButton_Left))
        return std::nullopt;
    return edge;
}

void apply_window_commands(GLFWwindow* window, const WindowCommands& commands, WindowDrag& drag) {
    // A new resize is ignored while a move or resize is already being followed here, so its start
    // rectangle and grab point are not overwritten.
    if (commands.start_resize && !drag.manual && !drag.resizing) {
        double x = 0, y = 0;
        glfwGetCursorPos(window, &x, &y);
        if (!start_window_manager_move(window, x, y, static_cast<long>(*commands.start_resize))) {
            drag.resizing = commands.start_resize;
            drag.resize_start = current_rect(window);
            // The grab point is kept in screen coordinates because pulling the left or top edge
            // moves the window's origin, which would shift a window-relative cursor position even
            // with the mouse at rest.
            drag.resize_grab_x = drag.resize_start.x + x;
            drag.resize_grab_y = drag.resize_start.y + y;
        }
    }
    if (drag.resizing) {
        // The button is polled, so the drag ends at the first call that finds it up.
        if (glfwGetMouseButton(window, GLFW_MOUSE_BUTTON_LEFT) != GLFW_PRESS) {
            drag.resizing.reset();
        } else {
            double x = 0, y = 0;
            glfwGetCursorPos(window, &x, &y);
            const WindowRect now = current_rect(window);
            // The whole offset since the grab, applied to the start rectangle, so clamping and
            // rounding do not add up over frames. Grabbed at screen x 905, with the window now at
            // 100 and the cursor at 835, dx is 30.
            const int dx = static_cast<int>(now.x + x - drag.resize_grab_x);
            const int dy = static_cast<int>(now.y + y - drag.resize_grab_y);
            const WindowRect r = resized_window_rect(drag.resize_start, *drag.resizing, dx, dy,
                                                     kMorvelMinInnerSize.width,
                                                     kMorvelMinInnerSize.height);
            // Position and size are sent only when they differ from the present ones, so a pointer
            // at rest causes no requests.
            if (r.x != now.x || r.y != now.y)
                glfwSetWindowPos(window, r.x, r.y);
            if (r.width != now.width || r.height != now.height)
                glfwSetWindowSize(window, r.width, r.height);
        }
    }
    if (commands.start_drag) {
        double x = 0, y = 0;
        glfwGetCursorPos(window, &x, &y);
        if (!start_window_manager_move(window, x, y)) {
            // No window manager to hand the move to: follow the pointer ourselves.
            drag.manual = true;
            drag.grab_x = x;
            drag.grab_y = y;
        }
    }
    if (drag.manual) {
        if (glfwGetMouseButton(window, GLFW_MOUSE_BUTTON_LEFT) != GLFW_PRESS) {
            drag.manual = false;
        } else {
            double x = 0, y = 0;
            glfwGetCursorPos(window, &x, &y);
            int wx = 0, wy = 0;
            glfwGetWindowPos(window, &wx, &wy);
            // Here the grab point is window-relative, so the difference is the step still to make:
            // grabbed at 200, cursor now at 212, window at 100 gives 112. Once the window has
            // moved, the cursor reads 200 again.
            glfwSetWindowPos(window, wx + static_cast<int>(x - drag.grab_x),
                             wy + static_cast<int>(y - drag.grab_y));
        }
    }
    // An empty optional leaves the state alone; false is a request to restore.
    if (commands.set_maximized) {
        if (*commands.set_maximized)
            glfwMaximizeWindow(window);
        else
            glfwRestoreWindow(window);
    }
    if (commands.minimize)
        glfwIconifyWindow(window);
}

bool window_maximized(GLFWwindow* window) {
    return glfwGetWindowAttrib(window, GLFW_MAXIMIZED) == GLFW_TRUE;
}

}  // namespace morvel::ui
