// The whole program for a journey: real workers (preferences, port discovery, captures,
// autosave, sessions) in fresh XDG folders of a temporary home, the real frame and screens in
// the frame driver, a simulated device linked into a device folder of its own that port
// discovery scans beside the real sysfs, and scripted file dialogs.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/capture/port_discovery.hpp"
#include "app/capture/usb_identity.hpp"
#include "app/preferences/preferences_store.hpp"
#include "app/preferences/preferences_store_files.hpp"
#include "app/session/monitor_port_choice.hpp"
#include "app/session/scripted_file_dialogs.hpp"
#include "frame_driver.hpp"
#include "platform/folders.hpp"
#include "platform/temp_folder.hpp"
#include "simulated_device.hpp"

namespace morvel::testing {

// The environment the program sees instead of the process's: a home with its XDG folders.
inline platform::EnvironmentLookup e2e_environment(const std::filesystem::path& home) {
    return [home = home.string()](const char* name) -> std::optional<std::string> {
        const std::string_view n(name);
        if (n == "HOME")
            return home;
        if (n == "XDG_CONFIG_HOME")
            return home + "/config";
        if (n == "XDG_DATA_HOME")
            return home + "/data";
        return std::nullopt;
    };
}

// What the program reads from the world, in that home; port discovery also scans `dev`.
inline AppStartup e2e_startup(const std::filesystem::path& home,
                              std::optional<std::filesystem::path> dev = std::nullopt) {
    AppStartup startup;
    startup.environment = e2e_environment(home);
    startup.capture.environment = e2e_environment(home);
    startup.preferences = system_preferences_launcher();
    const auto folders = platform::find_user_folders(e2e_environment(home));
    startup.preferences.find_preferences_path =
        [file = preferences_file_path(folders->configuration)]()
        -> std::optional<std::filesystem::path> { return file; };
    startup.start_port_discovery = [dev] {
        return start_port_discovery(
            system_serial_port_scanner({"/sys", dev.value_or("/dev")}),
            [](std::chrono::milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
    };
    return startup;
}

class E2eProgram {
  public:
    E2eProgram() {
        std::filesystem::create_directories(dev_folder());
        std::filesystem::create_directories(home_ / "Documents");
        device_ = std::make_unique<SimulatedDevice>(dev_folder() / "ttyV0");
    }

    // Starts the program (the window and the first frame). A second start after `stop` is a
    // new process on the same folders.
    void start() {
        driver_ = std::make_unique<ui::testing::FrameDriver>(creation());
        driver_->app().file_dialogs = &dialogs_;
        driver_->frame();
    }
    void stop() { driver_.reset(); }

    ui::testing::FrameDriver& driver() { return *driver_; }
    AppState& app() { return driver_->app(); }
    SimulatedDevice& device() { return *device_; }
    ScriptedFileDialogs& dialogs() { return dialogs_; }

    MonitorSession& monitor() { return app().monitor_set.monitors.front(); }

    // Waits for port discovery to list the device.
    bool device_listed() {
        const std::string port = device_->port().string();
        return driver_->run_until([&](const AppState& state) {
            const UsbDiscoverySnapshot ports = state.discovery_snapshot->snapshot();
            return ports &&
                   std::any_of(ports->detected_ports.begin(), ports->detected_ports.end(),
                               [&](const DetectedPort& p) { return p.port_name == port; });
        });
    }

    // The operator picks the listed device and connects the first monitor.
    void connect() {
        const std::string port = device_->port().string();
        driver_->frame([&](AppState& state) {
            MonitorSession& first = state.monitor_set.monitors.front();
            select_detected_port(first, DetectedPortChoice{port, port, port});
            state.frame.actions.push_back(session_action::Connect{first.id});
        });
    }

    // The first monitor's capture journal, once its reader has created it.
    std::filesystem::path journal_path() {
        std::filesystem::path path;
        driver_->run_until([&](const AppState& state) {
            const MonitorSession& first = state.monitor_set.monitors.front();
            if (!first.capture_drain || !first.capture_drain->journal_status)
                return false;
            path = snapshot_journal_status(*first.capture_drain->journal_status)
                       .journal_path.value_or(std::filesystem::path());
            return !path.empty();
        });
        return path;
    }

    // Runs frames until the first monitor holds at least `count` records.
    bool records_reach(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        return driver_->run_until(
            [count](const AppState& state) {
                return state.monitor_set.monitors.front().retained.size() >= count;
            },
            limit);
    }

    const std::filesystem::path& home() const { return home_.path(); }
    std::filesystem::path dev_folder() const { return home_.path() / "dev"; }
    std::filesystem::path configuration() const { return folders()->configuration; }
    std::filesystem::path data() const { return folders()->local_data; }
    std::filesystem::path preferences_file() const {
        return preferences_file_path(configuration());
    }

    platform::EnvironmentLookup environment() const { return e2e_environment(home_.path()); }

  private:
    std::optional<platform::UserFolders> folders() const {
        return platform::find_user_folders(environment());
    }

    ui::AppCreation creation() const {
        ui::AppCreation creation;
        creation.startup = e2e_startup(home_.path(), dev_folder());
        return creation;
    }

    TempFolder home_;
    std::unique_ptr<SimulatedDevice> device_;
    ScriptedFileDialogs dialogs_;
    std::unique_ptr<ui::testing::FrameDriver> driver_;
};

}  // namespace morvel::testing
