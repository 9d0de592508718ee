/*
 * Checks that a sent command adds to the usage counts only when the command library of the device
 * it went to holds it. A preferences store is built around one profile, a list of sent commands is
 * counted into it, and the totals are read back by device and command.
 */
#include "app/session/sent_command_usage.hpp"

#include <gtest/gtest.h>

#include "app/preferences/preferences_defaults.hpp"

namespace morvel {
namespace {

// A store holding one device profile whose workers never start, so counts stay in memory.
PreferencesStoreState store_with_profile() {
    PreferencesLauncher launcher;
    launcher.find_preferences_path = [] { return std::filesystem::path("/cfg/preferences.json"); };
    launcher.start_load = [](PreferencesLoadRequest) -> Result<PreferencesWorker, std::string> {
        return err(std::string("no threads"));
    };
    launcher.start_save = [](PreferencesSaveRequest) -> Result<PreferencesWorker, std::string> {
        return err(std::string("no threads"));
    };
    PreferencesStoreState store = make_preferences_store(std::move(launcher));
    StoredPreferences stored = *store.stored;
    DeviceProfile profile{"esp-1", "Board", "ESP32", "/dev/ttyUSB0", {}};
    profile.commands = {{"Version", "AT+GMR"}, {"Reset", "AT+RST"}};
    stored.preferences.device_profiles = {profile};
    // The stored preferences are shared as const, so the profile is added to a copy, which then
    // replaces the whole object.
    store.stored = std::make_shared<const StoredPreferences>(std::move(stored));
    return store;
}

// A count can sit in the pending, in-flight or stored usage; the sum holds whichever of them it is
// in.
std::uint64_t counted(const PreferencesStoreState& store, std::string_view command) {
    return usage_count(store.pending_usage, "esp-1", command) +
           usage_count(store.in_flight_usage, "esp-1", command) +
           usage_count(store.stored->command_usage, "esp-1", command);
}

TEST(SentCommandUsage, LibraryCommandsOfTheDeviceAreCounted) {
    PreferencesStoreState store = store_with_profile();
    // The padded command counts as the same one once its outer spaces are ignored, which gives 2
    // for AT+GMR.
    count_sent_commands(store, {{"esp-1", "  AT+GMR "},
                                {"esp-1", "AT+GMR"},
                                {"esp-1", "AT+CWLAP"},  // not in the library
                                {"other", "AT+RST"}});  // another device
    EXPECT_EQ(counted(store, "AT+GMR"), 2u);
    EXPECT_EQ(counted(store, "AT+RST"), 0u);
    EXPECT_EQ(counted(store, "AT+CWLAP"), 0u);
}

}  // namespace
}  // namespace morvel
