// The options of the program's one native window and of the runner that drives it.
#pragma once

#include <string>

#include "app/shell/window_icon.hpp"

namespace morvel {

struct InnerSize {
    int width = 0;   // points
    int height = 0;  // points
    friend bool operator==(const InnerSize&, const InnerSize&) = default;
};

// The smallest inner size of the program's window.
inline constexpr InnerSize kMorvelMinInnerSize{800, 600};

// Everything not named here keeps the runner's default: the window system chooses the
// position, and the window is resizable, visible, not maximized and not full screen.
struct NativeOptions {
    std::string app_name;  // also the window system's class name
    std::string title;
    InnerSize inner_size;
    InnerSize min_inner_size;
    // With the system caption and border. The program's window has neither: its own title bar
    // moves, maximizes, minimizes and closes it, and its edges resize it.
    bool decorated = true;
    RgbaImage icon;
    // The runner keeps no file of its own: neither the window's place nor the toolkit's
    // widget memory survive a restart.
    bool persist_runner_storage = false;
};

// The program's window: "Morvel", 1200 x 800, no smaller than 800 x 600, without system
// decorations.
NativeOptions morvel_native_options(RgbaImage icon);

}  // namespace morvel
