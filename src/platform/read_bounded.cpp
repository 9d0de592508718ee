/*
 * Opens a file for reading only after judging it twice by the same check, once through its path
 * and once through the opened handle. read_bounded gets its file from open_bounded and then
 * applies the limit a third time, to the bytes that really arrived. Each early return names the
 * step that stopped it.
 */
#include "platform/read_bounded.hpp"

#include <span>

namespace morvel::platform {

namespace {

// The system error stays at its defaults here, so a refusal never answers true to not_found().
BoundedReadError refusal(BoundedReadErrorKind kind, BoundedReadStep step) {
    return BoundedReadError{kind, step, {}};
}

BoundedReadError system_failure(BoundedReadStep step, SystemError system) {
    return BoundedReadError{BoundedReadErrorKind::System, step, std::move(system)};
}

// Anything but a regular file within the bound is refused.
std::optional<BoundedReadError> check(const PathAttributes& attributes, std::uint64_t limit,
                                      BoundedReadStep step) {
    // The kind is judged before the size, so a folder or device is reported as NotRegular whatever
    // size it shows. A size equal to the limit passes, and a limit of 0 admits only an empty file.
    if (attributes.kind != PathKind::Regular) {
        return refusal(BoundedReadErrorKind::NotRegular, step);
    }
    if (attributes.size > limit) {
        return refusal(BoundedReadErrorKind::TooLarge, step);
    }
    return std::nullopt;
}

}  // namespace

Result<File, BoundedReadError> open_bounded(const std::filesystem::path& path, std::uint64_t limit,
                                            std::optional<LockKind> lock) {
    auto named = read_path_attributes(path);
    if (!named) {
        return err(system_failure(BoundedReadStep::Inspect, std::move(named.error())));
    }
    if (auto refused = check(*named, limit, BoundedReadStep::Inspect)) {
        return err(std::move(*refused));
    }
    auto file = open_file(path, FileAccess::Read);
    if (!file) {
        // A symbolic link put under the name since it was looked at is never followed.
        if (file.error().kind == SystemErrorKind::SymbolicLink) {
            return err(refusal(BoundedReadErrorKind::NotRegular, BoundedReadStep::Open));
        }
        return err(system_failure(BoundedReadStep::Open, std::move(file.error())));
    }
    // The lock comes before the second look, so a writer that honours it cannot change the file
    // between that look and the caller's reads.
    if (lock) {
        if (auto locked = file->try_lock(*lock); !locked) {
            return err(system_failure(BoundedReadStep::Lock, std::move(locked.error())));
        }
    }
    auto opened = file->attributes();
    if (!opened) {
        return err(system_failure(BoundedReadStep::InspectOpened, std::move(opened.error())));
    }
    if (auto refused = check(*opened, limit, BoundedReadStep::InspectOpened)) {
        return err(std::move(*refused));
    }
    return std::move(*file);
}

Result<std::string, BoundedReadError> read_bounded(const std::filesystem::path& path,
                                                   std::uint64_t limit) {
    auto file = open_bounded(path, limit);
    if (!file) {
        return err(std::move(file.error()));
    }
    // One byte past the bound tells a file that grew without reading the rest of it.
    std::string bytes(static_cast<std::size_t>(limit) + 1, '\0');
    auto count = file->read_full(
        std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
    if (!count) {
        return err(system_failure(BoundedReadStep::Read, std::move(count.error())));
    }
    // With a limit of 10 the buffer holds 11 bytes: a count of 11 is refused, a count of 10
    // passes.
    if (*count > limit) {
        return err(refusal(BoundedReadErrorKind::TooLarge, BoundedReadStep::Read));
    }
    // Cuts off the zero filling left when the file is shorter than the limit.
    bytes.resize(*count);
    return bytes;
}

}  // namespace morvel::platform
