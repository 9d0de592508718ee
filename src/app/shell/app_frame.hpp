// The per-frame update of the application object. The window calls it once per frame on
// the GUI thread; the drawing itself is the window's (FrameHost), called at its place in the
// frame's order.
#pragma once

#include <chrono>

#include "app/shell/app_state.hpp"

namespace morvel {

// Every frame asks for the next one after this delay, so worker answers are picked up
// without input events.
inline constexpr std::chrono::milliseconds kRepaintInterval{50};

// What one frame may ask of the window that runs it.
class FrameHost {
  public:
    virtual ~FrameHost() = default;
    // Draws the window's panels from the application state.
    virtual void draw_panels(AppState& app) = 0;
    // Asks for another frame after `delay` even without input.
    virtual void request_repaint_after(std::chrono::milliseconds delay) = 0;
};

// Runs one frame: the controllers' steps in their order, the repaint request and the
// drawing. The worker drains, the monitor pumps and the exit flow join the order as their
// subsystems arrive.
void update_app_frame(AppState& app, FrameHost& host);

}  // namespace morvel
