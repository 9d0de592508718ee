// The program without worker threads or folders, for window tests: an empty port table and no
// configuration folder, so the first monitor opens at once with the default settings.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/capture/port_discovery.hpp"
#include "app/preferences/preferences_worker.hpp"
#include "ui/window/morvel_window.hpp"

namespace morvel::ui::testing {

inline AppCreation quiet_creation() {
    AppCreation creation;
    auto environment = [](const char*) -> std::optional<std::string> { return std::nullopt; };
    creation.startup.environment = environment;
    creation.startup.capture.environment = environment;
    creation.startup.start_port_discovery = [] {
        PortDiscovery discovery;
        discovery.cell = std::make_shared<PortDiscoveryCell>();
        return discovery;
    };
    creation.startup.preferences.find_preferences_path = [] {
        return std::optional<std::filesystem::path>();
    };
    return creation;
}

// The quiet program with a home and a data folder for the captures' journals: `home`, and
// "share" inside it as the data home.
inline AppCreation creation_with_data_folder(const std::filesystem::path& home_folder) {
    AppCreation creation = quiet_creation();
    const std::string home = home_folder.string();
    const std::string data = (home_folder / "share").string();
    creation.startup.capture.environment = [home,
                                            data](const char* name) -> std::optional<std::string> {
        const std::string_view key(name);
        if (key == "HOME")
            return home;
        if (key == "XDG_DATA_HOME")
            return data;
        return std::nullopt;
    };
    return creation;
}

// The program with the pseudo-terminal in its port list, journals under a temporary home and
// no configuration folder.
inline AppCreation creation_with_port(const std::string& port, const std::filesystem::path& home) {
    UsbDiscoveryState table;
    table.detected_ports = {{port + " (pseudo-terminal)", port}};
    table.sequence = 1;
    AppCreation creation;
    const std::string root = home.string();
    auto environment = [root](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "HOME")
            return root;
        return std::nullopt;
    };
    creation.startup.environment = environment;
    creation.startup.capture.environment = environment;
    creation.startup.start_port_discovery = [table] {
        PortDiscovery discovery;
        discovery.cell = std::make_shared<PortDiscoveryCell>();
        discovery.cell->publish(std::make_shared<UsbDiscoveryState>(table));
        return discovery;
    };
    creation.startup.preferences.find_preferences_path = [] {
        return std::optional<std::filesystem::path>();
    };
    return creation;
}

}  // namespace morvel::ui::testing
