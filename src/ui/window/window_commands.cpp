#include "ui/window/window_commands.hpp"

#include <GLFW/glfw3.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

// GLFW's X11 accessors (its native header would also pull in the RandR headers).
extern "C" Display* glfwGetX11Display(void);
extern "C" Window glfwGetX11Window(GLFWwindow* window);

#include <cstring>

namespace morvel::ui {

namespace {

constexpr long kMoveResizeMove = 8;  // _NET_WM_MOVERESIZE_MOVE
constexpr long kSourceApplication = 1;

// Whether the window manager announces _NET_WM_MOVERESIZE among the hints it supports.
bool window_manager_moves(Display* display, Atom moveresize) {
    const Atom supported = XInternAtom(display, "_NET_SUPPORTED", True);
    if (supported == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), supported, 0, 4096, False, XA_ATOM,
                           &type, &format, &count, &remaining, &data) != Success ||
        data == nullptr)
        return false;
    bool found = false;
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count && !found; ++i)
        found = atoms[i] == moveresize;
    XFree(data);
    return found;
}

// Hands the move to the window manager, which follows the pointer until the button is up.
bool start_window_manager_move(GLFWwindow* window, double cursor_x, double cursor_y) {
    Display* display = glfwGetX11Display();
    const Window x_window = glfwGetX11Window(window);
    if (display == nullptr || x_window == 0)
        return false;
    const Atom moveresize = XInternAtom(display, "_NET_WM_MOVERESIZE", True);
    if (moveresize == None || !window_manager_moves(display, moveresize))
        return false;
    int wx = 0, wy = 0;
    glfwGetWindowPos(window, &wx, &wy);
    XUngrabPointer(display, CurrentTime);
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = x_window;
    event.xclient.message_type = moveresize;
    event.xclient.format = 32;
    event.xclient.data.l[0] = wx + static_cast<long>(cursor_x);
    event.xclient.data.l[1] = wy + static_cast<long>(cursor_y);
    event.xclient.data.l[2] = kMoveResizeMove;
    event.xclient.data.l[3] = Button1;
    event.xclient.data.l[4] = kSourceApplication;
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
    return true;
}

}  // namespace

void apply_window_commands(GLFWwindow* window, const WindowCommands& commands, WindowDrag& drag) {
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
            glfwSetWindowPos(window, wx + static_cast<int>(x - drag.grab_x),
                             wy + static_cast<int>(y - drag.grab_y));
        }
    }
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
