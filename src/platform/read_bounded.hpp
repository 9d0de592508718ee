// Bounded reads of regular files: the one way outside files are opened for reading.
//
// The path's own attributes are looked at before anything is opened, so a symbolic link, a
// folder, a pipe or a device is refused without an open that could wait for a writer or a
// read that never ends. The opened file is looked at again, since the name may have changed
// in between, and no byte past the bound is ever read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/file.hpp"
#include "platform/system_error.hpp"
#include "support/result.hpp"

namespace morvel::platform {

enum class BoundedReadStep : std::uint8_t {
    Inspect,        // the path's own attributes
    Open,           // opening the file
    Lock,           // taking the lock asked for
    InspectOpened,  // the attributes of the file that was opened
    Read,           // reading its bytes
};

enum class BoundedReadErrorKind : std::uint8_t {
    NotRegular,  // a link, folder, pipe, device or anything else but a regular file
    TooLarge,    // more bytes than the bound
    System,      // the system refused the step; see `system`
};

struct BoundedReadError {
    BoundedReadErrorKind kind = BoundedReadErrorKind::System;
    BoundedReadStep step = BoundedReadStep::Inspect;
    SystemError system;  // for System

    // True when nothing exists under the name (a missing file or folder).
    bool not_found() const {
        return kind == BoundedReadErrorKind::System && system.kind == SystemErrorKind::NotFound;
    }
    friend bool operator==(const BoundedReadError&, const BoundedReadError&) = default;
};

// Opens the regular file at `path` for reading when it holds at most `limit` bytes, taking
// the lock asked for (without waiting) before the opened file is looked at.
Result<File, BoundedReadError> open_bounded(const std::filesystem::path& path, std::uint64_t limit,
                                            std::optional<LockKind> lock = std::nullopt);

// Reads the whole regular file at `path` when it holds at most `limit` bytes. A file that
// grew past the bound after it was looked at is refused as TooLarge after reading one byte
// past the bound, never more.
Result<std::string, BoundedReadError> read_bounded(const std::filesystem::path& path,
                                                   std::uint64_t limit);

}  // namespace morvel::platform
