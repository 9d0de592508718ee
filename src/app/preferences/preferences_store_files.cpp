#include "app/preferences/preferences_store_files.hpp"

#include <span>

#include "platform/clock.hpp"
#include "platform/file.hpp"
#include "platform/process_id.hpp"
#include "platform/replace_file.hpp"

namespace morvel {

namespace {

using platform::PathKind;
using platform::SystemError;
using platform::SystemErrorKind;

constexpr const char* kNotRegularFile =
    "Preferences and their lock file must be regular files without symbolic links or reparse "
    "points. The file was preserved.";

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::filesystem::path preferences_file_path(const std::filesystem::path& configuration_folder) {
    return configuration_folder / "preferences.json";
}

std::filesystem::path preferences_lock_path(const std::filesystem::path& preferences_path) {
    return std::filesystem::path(preferences_path).replace_extension("lock");
}

std::filesystem::path preferences_temporary_path(const std::filesystem::path& preferences_path,
                                                 std::uint64_t process_id,
                                                 std::uint64_t nanoseconds) {
    return std::filesystem::path(preferences_path)
        .replace_extension(std::to_string(process_id) + "-" + std::to_string(nanoseconds) + ".tmp");
}

TemporaryFileNaming system_temporary_file_naming() {
    return TemporaryFileNaming{
        [] {
            return static_cast<std::int64_t>(
                platform::system_clock().wall_now().time_since_epoch().count());
        },
        platform::current_process_id()};
}

Result<void, PreferencesError> check_preferences_path(const std::filesystem::path& path) {
    auto attributes = platform::read_path_attributes(path);
    if (!attributes) {
        if (attributes.error().kind == SystemErrorKind::NotFound) {
            return {};
        }
        return err(PreferencesError::io(PreferencesIoStep::Inspect, std::move(attributes.error())));
    }
    // Only a regular file is taken: a link could point anywhere, and a pipe or device could
    // block the reader forever.
    if (attributes->kind != PathKind::Regular) {
        return err(PreferencesError::text(kNotRegularFile));
    }
    return {};
}

Result<std::optional<std::string>, PreferencesError> read_preferences_file(
    const std::filesystem::path& path) {
    if (auto checked = check_preferences_path(path); !checked) {
        return err(std::move(checked.error()));
    }
    auto file = platform::open_file(path, platform::FileAccess::Read);
    if (!file) {
        if (file.error().kind == SystemErrorKind::NotFound) {
            return std::optional<std::string>();
        }
        return err(PreferencesError::io(PreferencesIoStep::Read, std::move(file.error())));
    }
    // The name may have changed between the check and the open: look at what was opened.
    auto opened = file->attributes();
    if (!opened) {
        return err(PreferencesError::io(PreferencesIoStep::Read, std::move(opened.error())));
    }
    if (opened->kind != PathKind::Regular) {
        return err(PreferencesError::text(kNotRegularFile));
    }
    std::string bytes(kMaxPreferencesBytes + 1, '\0');
    auto count = file->read_full(
        std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
    if (!count) {
        return err(PreferencesError::io(PreferencesIoStep::Read, std::move(count.error())));
    }
    if (*count > kMaxPreferencesBytes) {
        return err(PreferencesError::text(
            "Preferences exceed the 2 MiB size limit. The file was preserved."));
    }
    bytes.resize(*count);
    return std::optional<std::string>(std::move(bytes));
}

Result<void, PreferencesError> save_preferences_atomically(const std::filesystem::path& path,
                                                           std::string_view bytes,
                                                           const TemporaryFileNaming& naming) {
    const std::int64_t now = naming.wall_clock_nanoseconds();
    if (now < 0) {
        return err(
            PreferencesError::text("The system clock cannot name a preferences temporary file."));
    }
    // The name keeps the 100-nanosecond steps of the system's file times.
    const auto nanoseconds = static_cast<std::uint64_t>(now) / 100 * 100;
    const auto temporary = preferences_temporary_path(path, naming.process_id, nanoseconds);

    auto file = platform::create_new_file(temporary, platform::FileAccess::ReadWrite);
    if (!file) {
        return err(
            PreferencesError::io(PreferencesIoStep::CreateTemporary, std::move(file.error())));
    }
    auto written = [&]() -> Result<void, SystemError> {
        if (auto w = file->write_all(as_bytes(bytes)); !w) {
            return w;
        }
        if (auto s = file->sync_all(); !s) {
            return s;
        }
        file->close();
        return platform::replace_file(temporary, path);
    }();
    if (!written) {
        file->close();
        auto failure = PreferencesError::io(PreferencesIoStep::Save, std::move(written.error()));
        if (auto removed = platform::remove_file(temporary); !removed) {
            return err(
                PreferencesError::cleanup_failed(std::move(failure), std::move(removed.error())));
        }
        return err(std::move(failure));
    }
    // The new name is in place; flushing the folder makes it last through a power loss. A
    // failure here cannot undo the replacement, so it is not reported as a failed save.
    (void)platform::sync_directory(path.parent_path().empty() ? "." : path.parent_path());
    return {};
}

}  // namespace morvel
