#include "app/shell/run_main.hpp"

#include <limits>
#include <optional>
#include <utility>

#include "app/shell/window_icon.hpp"

namespace morvel {

Result<void, std::string> run_main(const WindowRunner& run_window) {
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

    // One look, without waiting. Nothing prepares a package yet: the update worker and the
    // updater launch come later, and the launch of a received hand-off belongs here, after
    // the window has closed.
    std::optional<UpdateHandoff> handoff = receiver.try_recv();
    static_cast<void>(handoff);
    return {};
}

}  // namespace morvel
