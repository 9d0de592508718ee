// Start-up without the world: a fixed environment, port discovery without its thread, and a
// preferences load that answers when the test says so.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/preferences/preferences_store_files.hpp"
#include "app/shell/app_frame.hpp"
#include "app/shell/app_state.hpp"
#include "platform/folders.hpp"

namespace morvel::testing {

inline EnvironmentLookup fake_environment(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) -> std::optional<std::string> {
        auto it = values.find(name);
        if (it == values.end())
            return std::nullopt;
        return it->second;
    };
}

// The real preferences workers, with the configuration folder found in `environment`.
inline PreferencesLauncher launcher_in(EnvironmentLookup environment) {
    PreferencesLauncher launcher = system_preferences_launcher();
    launcher.find_preferences_path = [environment]() -> std::optional<std::filesystem::path> {
        auto folders = platform::find_user_folders(environment);
        if (!folders)
            return std::nullopt;
        return preferences_file_path(folders->configuration);
    };
    return launcher;
}

// A preferences load without a thread: the test answers it, or loses it, when it likes.
class ScriptedLoad {
  public:
    PreferencesLauncher launcher() {
        PreferencesLauncher launcher;
        launcher.find_preferences_path = [] {
            return std::optional<std::filesystem::path>("/config/Morvel/config/preferences.json");
        };
        launcher.start_load = [this](PreferencesLoadRequest) {
            auto [sender, receiver] = make_channel<PreferencesAnswer>(1);
            sender_ = std::move(sender);
            ++loads;
            return Result<PreferencesWorker, std::string>(
                PreferencesWorker{WorkerHandle<void>(), std::move(receiver)});
        };
        launcher.start_save = [](PreferencesSaveRequest) {
            return Result<PreferencesWorker, std::string>(err(std::string("not in this test")));
        };
        return launcher;
    }
    bool answer(PreferencesAnswer value) {
        const bool sent = sender_.try_send(std::move(value)) == SendStatus::Sent;
        sender_.reset();
        return sent;
    }
    void lose_worker() { sender_.reset(); }

    int loads = 0;

  private:
    Sender<PreferencesAnswer> sender_;
};

// Port discovery without a thread: the cell alone, or the error of a failed start.
inline AppStartup quiet_startup(std::map<std::string, std::string> environment,
                                PreferencesLauncher preferences,
                                std::optional<std::string> discovery_error = std::nullopt) {
    AppStartup startup;
    startup.environment = fake_environment(std::move(environment));
    startup.capture.environment = startup.environment;
    startup.start_port_discovery = [discovery_error] {
        PortDiscovery discovery;
        if (!discovery_error)
            discovery.cell = std::make_shared<PortDiscoveryCell>();
        discovery.start_error = discovery_error;
        return discovery;
    };
    startup.preferences = std::move(preferences);
    return startup;
}

// No home and no XDG variables: no configuration folder, so nothing is loaded.
inline AppStartup startup_without_folders(std::map<std::string, std::string> environment = {}) {
    auto lookup = fake_environment(environment);
    return quiet_startup(std::move(environment), launcher_in(std::move(lookup)));
}

// The application state of `startup`, with no update channel listener.
inline std::unique_ptr<AppState> app_state_from(const AppStartup& startup) {
    auto [sender, receiver] = make_channel<UpdateHandoff>(1);
    return create_app_state(std::move(sender), startup);
}

// One frame without a window: the steps before drawing, then those after. Gives what the
// frame asked of the window and the port table the panels would have drawn from.
struct FrameRun {
    WindowRequests requests;
    UsbDiscoverySnapshot ports;
};
inline FrameRun run_frame(AppState& app, FrameInput input = {}) {
    update_app_frame(app, input);
    FrameRun run;
    run.ports = app.frame.ports;
    finish_app_frame(app);
    run.requests = app.frame.window;
    return run;
}

}  // namespace morvel::testing
