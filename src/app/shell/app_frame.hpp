// The per-frame update of the application object. The window calls it once per frame on
// the GUI thread; the drawing itself is the window's (FrameHost), called at its place in the
// frame's order.
#pragma once

#include <chrono>

#include "app/capture/usb_device_table.hpp"
#include "app/shell/app_state.hpp"

namespace morvel {

// Every frame asks for the next one after this delay, so worker answers are picked up
// without input events.
inline constexpr std::chrono::milliseconds kRepaintInterval{50};

// What one frame may ask of the window that runs it.
class FrameHost {
  public:
    virtual ~FrameHost() = default;
    // Draws the window's panels from the application state and the frame's port table.
    virtual void draw_panels(AppState& app, const UsbDiscoveryState& ports) = 0;
    // Asks for another frame after `delay` even without input.
    virtual void request_repaint_after(std::chrono::milliseconds delay) = 0;
};

// Runs one frame, in this order: takes the port table that port discovery published last
// (the one every later step of the frame reads), drains the shell's workers, runs USB
// auto-detect, asks for the next frame and draws. The monitor pumps, the reconnection of
// idle monitors, the other hand-offs and the exit flow join the order as their subsystems
// arrive.
void update_app_frame(AppState& app, FrameHost& host);

}  // namespace morvel
