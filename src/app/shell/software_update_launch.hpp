// The updater's start after the window has closed: the clock and expiry rules, the
// environment that carries the hand-off to the updater, and the start itself.
//
// On this system the updater is the `morvel-updater` program beside the program file. It is
// started in a session of its own with the program's environment plus the eight MORVEL_OTA_
// variables, is not waited for, and waits itself until this process has ended.
//
// Also here, as pure code: the encoded command that hands an updater script to a command
// shell that takes its command as Base64 of UTF-16LE text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/shell/update_handoff.hpp"
#include "platform/clock.hpp"
#include "support/result.hpp"

namespace morvel {

inline constexpr std::string_view kUpdaterProgramName = "morvel-updater";
inline constexpr std::string_view kUpdateCaption = "Morvel software update";
inline constexpr std::string_view kClockBefore1970Text = "Check the system clock and try again.";
inline constexpr std::string_view kDownloadExpiredText =
    "The downloaded release has expired. Check again.";
inline constexpr std::string_view kRetainFailedPrefix = "Could not retain the verified package: ";
inline constexpr std::string_view kStartFailedPrefix = "Could not start the update: ";
inline constexpr std::string_view kClearFailedInfix = ". Could not clear the download: ";
// The line that runs the script's entry and reports any failure in a message box.
inline constexpr std::string_view kUpdaterTryLine =
    "try { Install-MorvelUpdate } catch { Add-Type -AssemblyName System.Windows.Forms; "
    "[void][Windows.Forms.MessageBox]::Show($_.Exception.Message, 'Morvel software update'); "
    "exit 1 }";

// 100-nanosecond units between 1601-01-01 and 1970-01-01.
inline constexpr std::uint64_t kTicksFrom1601To1970 = 116'444'736'000'000'000ULL;

// The wall time as 100-nanosecond units since 1601-01-01 (0 for anything earlier).
std::uint64_t ticks_since_1601(platform::WallTime time);

// Whole seconds since 1970-01-01, rounded down; a time before 1970 is refused with
// "Check the system clock and try again.".
Result<std::uint64_t, std::string> unix_seconds_from_ticks(std::uint64_t ticks_since_1601);

// A release may not be installed at or after its expiry.
inline bool release_expired(std::uint64_t expires_unix_seconds, std::uint64_t now_unix_seconds) {
    return expires_unix_seconds <= now_unix_seconds;
}

using EnvironmentAdditions = std::vector<std::pair<std::string, std::string>>;

// The eight variables, in their order: SOURCE, DEST, BASE, VERSION, HASH, EXPIRES, PACKAGE,
// PARENT.
EnvironmentAdditions updater_environment(const UpdateHandoff& handoff, std::uint64_t process_id);

// UTF-8 text as UTF-16 little-endian bytes (characters beyond the basic plane as surrogate
// pairs). The text is valid UTF-8.
std::vector<std::uint8_t> utf16le_bytes(std::string_view text);

// The script text followed directly by the try line, as UTF-16LE, as standard Base64.
std::string encoded_updater_command(std::string_view script);

// What the start takes from the system.
struct UpdaterLaunchSystem {
    const platform::Clock* clock = &platform::system_clock();
    std::uint64_t process_id = 0;
    // The updater program beside the program file; the error is the reason it is unknown.
    std::function<Result<std::filesystem::path, std::string>()> updater_program;
    // Starts the program in a session of its own with the added environment and lets it go;
    // the error is the system's reason.
    std::function<Result<void, std::string>(const std::filesystem::path& program,
                                            const EnvironmentAdditions& environment)>
        start;
    // The package is still a regular file that can be handed on; the error is the reason.
    std::function<Result<void, std::string>(const std::filesystem::path& package)> retain;
    // Deletes the package once it was kept; the error is the reason.
    std::function<Result<void, std::string>(const std::filesystem::path& package)> remove;
    // A message box captioned "Morvel software update", waited for.
    std::function<void(std::string_view text)> show_failure;
};

UpdaterLaunchSystem system_updater_launch();

// Starts the updater with a received hand-off; every failure is shown to the operator and
// deletes the package. Never waits for the updater.
void launch_updater(UpdateHandoff handoff,
                    const UpdaterLaunchSystem& system = system_updater_launch());

}  // namespace morvel
