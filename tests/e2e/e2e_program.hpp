// The whole program for a journey: real workers (preferences, port discovery, captures,
// autosave, sessions) in fresh XDG folders of a temporary home, the real frame and screens in
// the frame driver, a simulated device linked into a device folder of its own that port
// discovery scans beside the real sysfs, and scripted file dialogs.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/capture/port_discovery.hpp"
#include "app/capture/usb_identity.hpp"
#include "app/preferences/preferences_document.hpp"
#include "app/preferences/preferences_store.hpp"
#include "app/preferences/preferences_store_files.hpp"
#include "app/session/scripted_file_dialogs.hpp"
#include "ui/frame_driver.hpp"
#include "platform/folders.hpp"
#include "platform/temp_folder.hpp"
#include "simulated_device.hpp"
#include "ui/monitor/device_sidebar.hpp"
#include "ui/window/main_panels.hpp"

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

// The port discovery's entry for `port`, once it lists it.
inline std::optional<DetectedPort> listed_port(const AppState& state, const std::string& port) {
    const UsbDiscoverySnapshot ports = state.discovery_snapshot->snapshot();
    if (!ports)
        return std::nullopt;
    for (const DetectedPort& p : ports->detected_ports) {
        if (p.port_name == port)
            return p;
    }
    return std::nullopt;
}

// The operator picks `port` in the connect section's port box and presses "Connect Device";
// runs frames until the first monitor's capture runs. False when a step found nothing to
// click or the capture did not start within `limit` for each wait.
inline bool connect_through_window(ui::testing::FrameDriver& driver, const std::string& port,
                                   std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::optional<DetectedPort> listed;
    if (!driver.run_until(
            [&](const AppState& state) {
                listed = listed_port(state, port);
                return listed.has_value();
            },
            limit))
        return false;
    if (!driver.click_in(ui::kLeftPanelName, "##port"))
        return false;
    driver.frame();  // the list is placed in the frame after it opened
    if (!driver.click(listed->label))
        return false;
    if (driver.app().monitor_set.monitors.front().port_name != port)
        return false;
    if (!driver.click_in(ui::kLeftPanelName, ui::kConnectText))
        return false;
    return driver.run_until(
        [](const AppState& state) {
            return state.monitor_set.monitors.front().capture_drain.has_value();
        },
        limit);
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
        return driver_->run_until(
            [&](const AppState& state) { return listed_port(state, port).has_value(); },
            std::chrono::seconds(30));
    }

    // The operator picks the listed device in the port box and connects the first monitor.
    bool connect() { return connect_through_window(*driver_, device_->port().string()); }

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

    // Preferences saved before the program starts, as a previous run would have left them.
    void write_preferences(const PreferencesDocument& document) const {
        std::filesystem::create_directories(configuration());
        const auto bytes = write_preferences_document(document);
        std::ofstream(preferences_file(), std::ios::binary) << bytes.value();
    }
    // The saved preferences file as it is now; nothing when it is missing or unreadable.
    std::optional<PreferencesDocument> saved_preferences() const {
        std::ifstream in(preferences_file(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        auto parsed = parse_preferences_document(bytes);
        if (!in.is_open() || !parsed)
            return std::nullopt;
        return std::move(parsed.value());
    }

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
