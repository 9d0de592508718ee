// The program without worker threads or folders, for window tests: an empty port table and no
// configuration folder, so the first monitor opens at once with the default settings.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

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

}  // namespace morvel::ui::testing
