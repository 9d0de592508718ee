// The autosave text logs: the open log behind a small sink interface, and the opener that
// names each log file by its opening time.
//
// A log file is named stem + "_" + local time as "%Y-%m-%d_%H-%M-%S" + suffix + "." +
// extension, in the base path's folder. The suffix is empty for number 0 and otherwise "_"
// and the number in at least three digits (_001, _012, _1234). The stem is the base name's
// text before its last dot (the whole name when it has none, or when its only dot is the
// first character); the extension is the text after the last dot. An absent, empty or
// non-UTF-8 stem becomes "Morvel", such an extension "log". Files are always created new: a
// taken name counts the number up until a free name is found.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/file.hpp"
#include "platform/local_time.hpp"
#include "platform/system_error.hpp"
#include "support/result.hpp"

namespace morvel {

// The open log file. Dropping the sink closes the file.
class LogSink {
  public:
    virtual ~LogSink() = default;
    // One write: gives how many leading bytes were taken (interrupted writes are retried).
    virtual Result<std::size_t, platform::SystemError> write(std::span<const std::uint8_t> bytes) = 0;
    // Flushes the file's buffers to the disk.
    virtual Result<void, platform::SystemError> sync() = 0;
    // Makes the file's name survive a crash: syncs the folder that holds it.
    virtual Result<void, platform::SystemError> sync_name() = 0;
};

// A sink over an open file, whose name stands in `folder`.
std::unique_ptr<LogSink> file_log_sink(platform::File file, std::filesystem::path folder);

struct OpenedLog {
    std::filesystem::path path;  // the file's full path
    std::unique_ptr<LogSink> sink;
    std::uint32_t next_log_number = 0;  // for the file after this one
};

// Opens the log file for a base path and number.
using LogOpener = std::function<Result<OpenedLog, platform::SystemError>(
    const std::filesystem::path& base, std::uint32_t number)>;

// The file name for a base path, opening time and number (see above).
std::string rotated_log_file_name(const std::filesystem::path& base,
                                  const platform::LocalDateTime& time, std::uint32_t number);

// Creates the next free log file for the base path, taking the local time once for every
// name it tries, and creating the base's folder and its missing parents. The opened log's
// next number is one past the number it was named with (saturating).
Result<OpenedLog, platform::SystemError> open_rotated_log_file(
    const std::filesystem::path& base, std::uint32_t number,
    const platform::LocalTimeSource& now = platform::local_time_now);

}  // namespace morvel
