#include "app/shell/app_frame.hpp"

namespace morvel {

void update_app_frame(AppState& app, FrameHost& host) {
    host.request_repaint_after(kRepaintInterval);
    host.draw_panels(app);
}

}  // namespace morvel
