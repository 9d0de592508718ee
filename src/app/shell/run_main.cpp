#include "app/shell/run_main.hpp"

#include <limits>
#include <optional>
#include <utility>

#include "app/shell/software_update_launch.hpp"
#include "app/shell/window_icon.hpp"

namespace morvel {

Result<void, std::string> run_main(const WindowRunner& run_window,
                                   const UpdaterLauncher& launch) {
    auto icon = decode_png_rgba(window_icon_png());
    if (!icon.ok())
        return err(std::move(icon).error());

    NativeOptions options = morvel_native_options(std::move(icon).value());

    // Unbounded: at most one hand-off is ever sent, by the application's on-exit step.
    auto [sender, receiver] = make_channel<UpdateHandoff>(std::numeric_limits<std::size_t>::max());

    auto ran = run_window(options, std::move(sender));
    if (!ran.ok()) {
        // A hand-off sent before the failure is dropped unseen: no update after a failed run.
        receiver.reset();
        return ran;
    }

    // One look, without waiting. The updater is started only now that the window has closed;
    // it waits for this process to end before it touches anything.
    std::optional<UpdateHandoff> handoff = receiver.try_recv();
    if (!handoff)
        return {};
    if (launch)
        launch(std::move(*handoff));
    else
        launch_updater(std::move(*handoff));
    return {};
}

}  // namespace morvel
