/*
 * Names, checks, reads and replaces the preferences file and clears away temporaries left beside
 * it. A save takes the clock and process id from TemporaryFileNaming, builds the temporary's name,
 * removes abandoned temporaries and passes the bytes to platform::publish_file. The process id in
 * the name is what later lets temporary_name_process and process_exists tell an abandoned file
 * from one in use. Platform errors are turned into PreferencesError with the step that failed.
 */
#include "app/preferences/preferences_store_files.hpp"

#include <limits>
#include <optional>
#include <span>

#include "platform/clock.hpp"
#include "platform/file.hpp"
#include "platform/process_id.hpp"
#include "platform/publish_file.hpp"
#include "platform/read_bounded.hpp"

namespace morvel {

namespace {

using platform::PathKind;
using platform::SystemError;
using platform::SystemErrorKind;

constexpr const char* kNotRegularFile =
    "Preferences and their lock file must be regular files without symbolic links or reparse "
    "points. The file was preserved.";

// The span points into the text without copying it, so the text must outlive its use.
std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The process id in a temporary's name "<stem>.<process id>-<nanoseconds>.tmp", or none when
// the name is not one of ours.
std::optional<std::uint64_t> temporary_name_process(std::string_view name, std::string_view stem) {
    auto digits = [](std::string_view text) {
        // Twenty digits is the length of the largest 64-bit value, 18446744073709551615.
        return !text.empty() && text.size() <= 20 &&
               text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    constexpr std::string_view kSuffix = ".tmp";
    // The length test comes first: it keeps the index of the dot in range and leaves at least one
    // character between dot and suffix. For the stem "preferences", the name
    // "preferences.42-100.tmp" has 22 characters and leaves a middle of 22 - 11 - 1 - 4 = 6,
    // "42-100".
    if (name.size() <= stem.size() + 1 + kSuffix.size() || name.substr(0, stem.size()) != stem ||
        name[stem.size()] != '.' || name.substr(name.size() - kSuffix.size()) != kSuffix) {
        return std::nullopt;
    }
    std::string_view middle =
        name.substr(stem.size() + 1, name.size() - stem.size() - 1 - kSuffix.size());
    // Splits at the first dash; a second one fails the digit test of the right-hand part.
    const std::size_t dash = middle.find('-');
    if (dash == std::string_view::npos || !digits(middle.substr(0, dash)) ||
        !digits(middle.substr(dash + 1))) {
        return std::nullopt;
    }
    std::uint64_t id = 0;
    for (char c : middle.substr(0, dash)) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so id never wraps round to another process's number. At id
        // 1844674407370955161 a further digit 5 still fits, while 6 lowers the bound to
        // 1844674407370955160 and the name is refused.
        if (id > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return std::nullopt;
        }
        id = id * 10 + digit;
    }
    return id;
}

}  // namespace

std::filesystem::path preferences_file_path(const std::filesystem::path& configuration_folder) {
    return configuration_folder / "preferences.json";
}

std::filesystem::path preferences_lock_path(const std::filesystem::path& preferences_path) {
    // replace_extension changes the path it is called on, hence the copy.
    return std::filesystem::path(preferences_path).replace_extension("lock");
}

std::filesystem::path preferences_temporary_path(const std::filesystem::path& preferences_path,
                                                 std::uint64_t process_id,
                                                 std::uint64_t nanoseconds) {
    // replace_extension puts in the dot before the process id. temporary_name_process parses
    // exactly this form, so the two must change together, or abandoned files are no longer
    // recognized.
    return std::filesystem::path(preferences_path)
        .replace_extension(std::to_string(process_id) + "-" + std::to_string(nanoseconds) + ".tmp");
}

TemporaryFileNaming system_temporary_file_naming() {
    // process_exists is not given and keeps its default, platform::process_exists.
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
        // A missing file is no error, since a save may be about to create it.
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
    auto bytes = platform::read_bounded(path, kMaxPreferencesBytes);
    if (bytes) {
        return std::optional<std::string>(std::move(*bytes));
    }
    platform::BoundedReadError& e = bytes.error();
    // A missing file is a success with an empty optional. An existing file gives a filled one even
    // when it holds no bytes, so callers can tell the two apart.
    if (e.not_found()) {
        return std::optional<std::string>();
    }
    switch (e.kind) {
        case platform::BoundedReadErrorKind::NotRegular:
            return err(PreferencesError::text(kNotRegularFile));
        case platform::BoundedReadErrorKind::TooLarge:
            return err(PreferencesError::text(
                "Preferences exceed the 2 MiB size limit. The file was preserved."));
        case platform::BoundedReadErrorKind::System:
            // Leaves the switch for the mapping below, which keeps apart a failure to examine the
            // path and a failure to read it.
            break;
    }
    const auto step = e.step == platform::BoundedReadStep::Inspect ? PreferencesIoStep::Inspect
                                                                   : PreferencesIoStep::Read;
    return err(PreferencesError::io(step, std::move(e.system)));
}

void remove_abandoned_preferences_temporaries(const std::filesystem::path& path,
                                              const TemporaryFileNaming& naming) {
    // A bare file name has no parent path; its folder is the current one.
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    const std::string stem = path.stem().string();
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    // Uses error codes instead of exceptions: a folder that cannot be opened skips the loop, and a
    // failed step ends it. The clean-up is best effort and reports nothing to the save.
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const auto process = temporary_name_process(it->path().filename().string(), stem);
        // A number that the system has since given to another process counts as running, so its
        // file stays for a later attempt.
        if (!process || *process == naming.process_id || naming.process_exists(*process)) {
            continue;
        }
        // Only files: whatever else carries such a name was not left by a save.
        std::error_code kind_ec;
        // symlink_status does not follow links, so a link with a matching name is left alone even
        // when it leads to a regular file.
        if (!std::filesystem::is_regular_file(it->symlink_status(kind_ec)) || kind_ec) {
            continue;
        }
        (void)platform::remove_file(it->path());
    }
}

Result<void, PreferencesError> save_preferences_atomically(const std::filesystem::path& path,
                                                           std::string_view bytes,
                                                           const TemporaryFileNaming& naming) {
    const std::int64_t now = naming.wall_clock_nanoseconds();
    // Checked before the cast below, which would turn a negative time into a huge positive one.
    // Nothing on disk has been touched yet.
    if (now < 0) {
        return err(
            PreferencesError::text("The system clock cannot name a preferences temporary file."));
    }
    // The name keeps the 100-nanosecond steps of the system's file times.
    const auto nanoseconds = static_cast<std::uint64_t>(now) / 100 * 100;
    // A clock value of 1234567 is cut to 1234500, so process 42 gets "preferences.42-1234500.tmp"
    // for preferences.json.
    const auto temporary = preferences_temporary_path(path, naming.process_id, nanoseconds);
    remove_abandoned_preferences_temporaries(path, naming);

    // The callback gives the same name however often it is called. It refers to the local
    // temporary, so the request must not outlive this function.
    platform::PublishFileRequest request{
        path, [&]() -> Result<std::filesystem::path, SystemError> { return temporary; }, 1,
        platform::PublishMode::Replace};
    auto saved = platform::publish_file(request, as_bytes(bytes));
    if (!saved) {
        platform::PublishFileError& e = saved.error();
        if (e.step == platform::PublishFileStep::CreateTemporary) {
            return err(PreferencesError::io(PreferencesIoStep::CreateTemporary, std::move(e.system)));
        }
        // Built before looking at the clean-up, because it becomes the cause inside CleanupFailed;
        // the text then tells of both failures, the save's first.
        auto failure = PreferencesError::io(PreferencesIoStep::Save, std::move(e.system));
        if (e.cleanup) {
            return err(PreferencesError::cleanup_failed(std::move(failure), std::move(*e.cleanup)));
        }
        return err(std::move(failure));
    }
    return {};
}

}  // namespace morvel
