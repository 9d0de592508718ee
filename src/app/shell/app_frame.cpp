#include "app/shell/app_frame.hpp"

#include "app/session/usb_auto_detect_monitor_set.hpp"
#include "app/shell/worker_drain.hpp"

namespace morvel {

void update_app_frame(AppState& app, FrameHost& host) {
    // The frame's port table: one reference, held until the frame ends. A cell left behind
    // by a failed worker gives an empty table that says discovery stopped.
    const UsbDiscoverySnapshot ports = app.discovery_snapshot->snapshot();

    drain_worker_results(app);

    // USB auto-detect, before the window is drawn: it reads the same port table and the
    // auto-detect choice of the accepted preferences.
    SessionAutoDetectMonitors monitors(app.monitor_set, app.capture_system);
    poll_usb_auto_detect(app.usb_auto_detect, *ports,
                         app.preferences_store.stored->preferences.auto_detect, monitors);

    host.request_repaint_after(kRepaintInterval);
    host.draw_panels(app, *ports);
}

}  // namespace morvel
