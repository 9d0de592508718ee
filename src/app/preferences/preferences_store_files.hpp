// preferences.json on disk: where it lives, reading it within its bound and with path checks,
// and replacing it atomically through a temporary file.
//
// Beside <folder>/preferences.json lie the lock file preferences.lock, which saves of all
// running instances lock exclusively, and while a save runs the temporary file
// preferences.<process id>-<nanoseconds since 1970>.tmp. Neither the file nor the lock file
// may be a folder, a symbolic link or anything but a regular file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/preferences/preferences_error.hpp"
#include "platform/process_id.hpp"
#include "support/result.hpp"

namespace morvel {

inline constexpr std::size_t kMaxPreferencesBytes = 2097152;  // 2 MiB

// <configuration folder>/preferences.json
std::filesystem::path preferences_file_path(const std::filesystem::path& configuration_folder);

// The preferences path with its extension replaced by "lock".
std::filesystem::path preferences_lock_path(const std::filesystem::path& preferences_path);

// The preferences path with its extension replaced by "<process id>-<nanoseconds>.tmp".
std::filesystem::path preferences_temporary_path(const std::filesystem::path& preferences_path,
                                                 std::uint64_t process_id,
                                                 std::uint64_t nanoseconds);

// What names a temporary file: the precise wall clock as signed nanoseconds since 1970
// (negative before it) and the process id; and what tells whether the process that named an
// older one still runs.
struct TemporaryFileNaming {
    std::function<std::int64_t()> wall_clock_nanoseconds;
    std::uint64_t process_id = 0;
    std::function<bool(std::uint64_t)> process_exists = platform::process_exists;
};

// The system clock and this process.
TemporaryFileNaming system_temporary_file_naming();

// Nothing when the path does not exist or is a regular file; a refusal for anything else
// (folder, symbolic link, other kinds), or Io "inspect" when the path cannot be examined.
Result<void, PreferencesError> check_preferences_path(const std::filesystem::path& path);

// The file's bytes, nothing when there is no file, or the error. Reads at most 2 MiB + 1
// bytes; more than 2 MiB is refused and the file is left as it is.
Result<std::optional<std::string>, PreferencesError> read_preferences_file(
    const std::filesystem::path& path);

// Removes the temporary files beside `path` that saves killed mid-way left behind: those named
// by a process that no longer runs. A temporary of this process or of another running
// instance is never touched, so no lock is needed: a process that no longer runs writes
// nothing. A file that cannot be removed stays for the next load or save to try again.
void remove_abandoned_preferences_temporaries(const std::filesystem::path& path,
                                              const TemporaryFileNaming& naming);

// Writes the bytes to a new temporary file beside `path`, flushes it to the disk and moves it
// over `path` in one step. On failure the temporary file is removed again (CleanupFailed when
// that fails too) and `path` is unchanged. The caller holds the preferences lock; temporaries
// that earlier saves left behind are removed first.
Result<void, PreferencesError> save_preferences_atomically(const std::filesystem::path& path,
                                                           std::string_view bytes,
                                                           const TemporaryFileNaming& naming);

}  // namespace morvel
