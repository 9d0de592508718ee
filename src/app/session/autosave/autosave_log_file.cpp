/*
 * Names, creates and wraps the text log files. The opener builds a name from the base path, one
 * clock reading and a number, and raises the number while the name is taken. The new file then
 * goes into a sink that owns it and remembers its folder, so that the name can be synced later
 * through the same object.
 */
#include "app/session/autosave/autosave_log_file.hpp"

#include <cstdio>
#include <limits>
#include <optional>
#include <string_view>

#include "support/utf8.hpp"

namespace morvel {
namespace {

using platform::SystemError;

class FileLogSink final : public LogSink {
  public:
    FileLogSink(platform::File file, std::filesystem::path folder)
        : file_(std::move(file)), folder_(std::move(folder)) {}

    Result<std::size_t, SystemError> write(std::span<const std::uint8_t> bytes) override {
        return file_.write_some(bytes);
    }
    Result<void, SystemError> sync() override { return file_.sync_all(); }
    Result<void, SystemError> sync_name() override {
        // An empty folder means the name is relative, so the current directory is the one to sync.
        return platform::sync_directory(folder_.empty() ? std::filesystem::path(".") : folder_);
    }

  private:
    platform::File file_;
    std::filesystem::path folder_;
};

// Stays at the largest value instead of wrapping to 0, which would mean a name without a number.
std::uint32_t saturating_next(std::uint32_t number) {
    return number == std::numeric_limits<std::uint32_t>::max() ? number : number + 1;
}

// The part of the name as UTF-8 text, or nothing when it is empty or not UTF-8.
std::optional<std::string> usable_part(std::string_view part) {
    if (part.empty() || !is_valid_utf8(part)) {
        return std::nullopt;
    }
    return std::string(part);
}

}  // namespace

std::unique_ptr<LogSink> file_log_sink(platform::File file, std::filesystem::path folder) {
    return std::make_unique<FileLogSink>(std::move(file), std::move(folder));
}

std::string rotated_log_file_name(const std::filesystem::path& base,
                                  const platform::LocalDateTime& time, std::uint32_t number) {
    // The two views below point into this string, so it must outlive them.
    const std::string name = base.filename().native();
    std::string_view stem_text = name;
    std::string_view extension_text;
    // The last dot splits the name: "a.b.txt" gives "a.b" and "txt". For ".log" the dot is first,
    // so the whole name is the stem and the extension falls back to "log".
    if (const auto dot = name.rfind('.'); dot != std::string::npos && dot != 0) {
        stem_text = std::string_view(name).substr(0, dot);
        extension_text = std::string_view(name).substr(dot + 1);
    }
    const std::string stem = usable_part(stem_text).value_or("Morvel");
    const std::string extension = usable_part(extension_text).value_or("log");

    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "_%04d-%02d-%02d_%02d-%02d-%02d", time.year, time.month,
                  time.day, time.hour, time.minute, time.second);
    std::string suffix;
    if (number != 0) {
        char digits[16];
        // Three digits are a minimum: 7 gives "_007" and 1234 gives "_1234". The largest number
        // needs 11 characters and the terminator, which fits.
        std::snprintf(digits, sizeof digits, "_%03u", static_cast<unsigned>(number));
        suffix = digits;
    }
    return stem + stamp + suffix + "." + extension;
}

Result<OpenedLog, SystemError> open_rotated_log_file(const std::filesystem::path& base,
                                                     std::uint32_t number,
                                                     const platform::LocalTimeSource& now) {
    // Read once, so that the names tried below differ only in their number.
    const platform::LocalDateTime time = now();
    const std::filesystem::path folder = base.parent_path();
    if (!folder.empty()) {
        if (auto made = platform::create_directory_durably(folder); !made) {
            return err(std::move(made.error()));
        }
    }
    for (;;) {
        std::filesystem::path path = folder / rotated_log_file_name(base, time, number);
        auto created = platform::create_new_file(path, platform::FileAccess::ReadWrite);
        if (created) {
            // The next number follows the one really used: if 0 and 1 were taken, the file is
            // named with _002 and 3 is passed on.
            return OpenedLog{std::move(path), file_log_sink(std::move(created).value(), folder),
                             saturating_next(number)};
        }
        // Every number up to the largest is taken: counting on would try the same name
        // for ever.
        if (created.error().kind != platform::SystemErrorKind::AlreadyExists ||
            number == std::numeric_limits<std::uint32_t>::max()) {
            return err(std::move(created.error()));
        }
        ++number;
    }
}

}  // namespace morvel
