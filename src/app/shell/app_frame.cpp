#include "app/shell/app_frame.hpp"

#include "app/shell/worker_drain.hpp"

namespace morvel {

void update_app_frame(AppState& app, FrameHost& host) {
    // The frame's port table: one reference, held until the frame ends. A cell left behind
    // by a failed worker gives an empty table that says discovery stopped.
    const UsbDiscoverySnapshot ports = app.discovery_snapshot->snapshot();

    drain_worker_results(app);

    host.request_repaint_after(kRepaintInterval);
    host.draw_panels(app, *ports);
}

}  // namespace morvel
