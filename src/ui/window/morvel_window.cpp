#include "ui/window/morvel_window.hpp"

#include <utility>

#include "app/shell/app_frame.hpp"
#include "ui/theme/theme.hpp"
#include "ui/window/main_panels.hpp"

namespace morvel::ui {

namespace {

// The window's side of one frame.
class WindowFrameHost : public FrameHost {
  public:
    explicit WindowFrameHost(FrameContext& frame) : frame_(frame) {}
    void draw_panels(AppState& app, const UsbDiscoveryState& ports) override {
        draw_main_panels(app, ports);
    }
    void request_repaint_after(std::chrono::milliseconds delay) override {
        frame_.request_repaint_after(delay);
    }

  private:
    FrameContext& frame_;
};

}  // namespace

void MorvelApp::update(FrameContext& frame) {
    WindowFrameHost host(frame);
    update_app_frame(*state_, host);
}

GuiAppCreator morvel_app_creator(Sender<UpdateHandoff> handoff_sender, AppCreation creation) {
    // std::function needs a copyable target; the runner calls it once.
    auto sender = std::make_shared<Sender<UpdateHandoff>>(std::move(handoff_sender));
    return [sender, creation = std::move(creation)]() -> std::unique_ptr<GuiApp> {
        auto state = create_app_state(std::move(*sender), creation.startup);
        install_fonts_and_theme(creation.fonts);
        return std::make_unique<MorvelApp>(std::move(state));
    };
}

Result<void, std::string> run_morvel_window(const NativeOptions& options,
                                            Sender<UpdateHandoff> handoff_sender) {
    return run_native_window(options, morvel_app_creator(std::move(handoff_sender)));
}

}  // namespace morvel::ui
