// The updater's work, run in its own process after the program has ended: it waits for the
// program to be gone, takes the per-user update lock, checks the expiry, copies the package
// into a private staging folder and verifies the copy (digest, then release marker), and
// then either runs a setup program or replaces the installed program in place, keeping a
// backup and restoring it when the replaced file does not verify.
//
// Only the private copy that was hashed is ever read or installed: the package as handed
// over is never read again after the copy, so a change to it afterwards cannot slip in.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/folders.hpp"
#include "support/result.hpp"
#include "updater/release_marker.hpp"

namespace morvel::updater {

inline constexpr std::string_view kUpdaterCaption = "Morvel software update";
inline constexpr std::string_view kOwnedMarkerName = ".morvel-owned.ini";
inline constexpr std::chrono::milliseconds kParentExitWait{60'000};

inline constexpr std::string_view kStillOpenText =
    "Morvel is still open. Close it normally and try again.";
inline constexpr std::string_view kUpdateBusyText = "Another update is in progress.";
inline constexpr std::string_view kExpiredText =
    "This release has expired. Check for updates again.";
inline constexpr std::string_view kPackageChangedText =
    "The downloaded update changed after verification.";
inline constexpr std::string_view kVersionMismatchText =
    "The package version does not match the signed release.";
inline constexpr std::string_view kNotStagedText =
    "The update must be staged in the application directory.";
inline constexpr std::string_view kInstallerManagedText =
    "This installation requires the Morvel installer.";
inline constexpr std::string_view kInstalledChangedText =
    "The installed version changed. Reopen Morvel and check again.";
inline constexpr std::string_view kNotNewerText =
    "This release is not newer than the installed version.";
inline constexpr std::string_view kDigestRestoredText =
    "The installed digest changed. The previous version was restored.";
inline constexpr std::string_view kUnknownKindText = "Unknown update package type.";

// What the program handed over, from the eight MORVEL_OTA_ variables.
struct UpdaterRequest {
    std::filesystem::path source;       // the package
    std::filesystem::path destination;  // the installed program a portable package replaces
    ReleaseVersion base{};                     // the installed version expected
    ReleaseVersion version{};                  // the version of the signed release
    std::string sha256;                 // hexadecimal, either letter case
    std::uint64_t expires = 0;          // Unix seconds
    std::string package_kind;           // "portable" or "installer"
    std::uint64_t parent = 0;           // the program's process id; 0 when not given
};

// The error names the first variable that is missing or malformed.
Result<UpdaterRequest, std::string> read_updater_request(
    const platform::EnvironmentLookup& environment);

// What the updater takes from the system, so that tests can steer it.
struct UpdaterSystem {
    std::filesystem::path lock_path;  // the per-user lock file
    std::function<std::uint64_t()> unix_now;
    // True once the process is gone (or never existed), false when it still runs at the end.
    std::function<bool(std::uint64_t pid, std::chrono::milliseconds timeout)> wait_for_exit;
    // Gives the staged copy the installed program's name, replacing it in one step.
    std::function<std::error_code(const std::filesystem::path& staged,
                                  const std::filesystem::path& installed)>
        replace_installed;
    // 32 hexadecimal digits for the backup's name.
    std::function<std::string()> unique_hex;
    // Runs a setup program in `folder` and gives its exit code.
    std::function<Result<int, std::string>(const std::filesystem::path& program,
                                           const std::filesystem::path& folder)>
        run_setup;
};

// The real system, with the lock file at `lock_path`.
UpdaterSystem system_updater(std::filesystem::path lock_path);

// The per-user lock file: $XDG_RUNTIME_DIR/morvel-update.lock, else update.lock in the local
// data folder (created when missing); nothing when neither can be named.
std::optional<std::filesystem::path> updater_lock_path(
    const platform::EnvironmentLookup& environment);

// The whole update; the error is the text for the operator.
Result<void, std::string> install_update(const UpdaterRequest& request,
                                         const UpdaterSystem& system);

}  // namespace morvel::updater
