// Named outputs: a file is written under a temporary name beside its target, flushed, and
// only then published under the target's name, so nothing partial ever stands under that
// name. On any failure the temporary is removed again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>

#include "platform/file.hpp"
#include "platform/file_layer.hpp"
#include "platform/random.hpp"
#include "platform/system_error.hpp"
#include "support/result.hpp"

namespace morvel::platform {

enum class PublishFileStep : std::uint8_t {
    CreateTemporary,  // naming or creating the temporary
    Write,            // writing its bytes
    Flush,            // flushing them to the disk
    Publish,          // giving the temporary the target's name
};

struct PublishFileError {
    PublishFileStep step = PublishFileStep::CreateTemporary;
    SystemError system;
    // Set when the temporary could not be removed after the failure: it is left behind.
    std::optional<SystemError> cleanup;

    friend bool operator==(const PublishFileError&, const PublishFileError&) = default;
};

// The name of the next temporary to try, in the target's folder.
using TemporaryName = std::function<Result<std::filesystem::path, SystemError>()>;

// Temporary names ".morvel-" + 16 random hexadecimal digits in the target's folder, drawn
// from `random`; a taken name is drawn again up to kRandomTemporaryNameAttempts times.
inline constexpr int kRandomTemporaryNameAttempts = 8;
TemporaryName random_temporary_name(std::filesystem::path target, RandomFill random);

enum class PublishMode : std::uint8_t {
    KeepExisting,  // a file under the target's name is never replaced: AlreadyExists
    Replace,       // the target is replaced in one step; a reader sees the old or the new file
};

struct PublishFileRequest {
    std::filesystem::path target;
    TemporaryName temporary_name;
    // How often a fresh name is asked for while the names given are taken.
    int name_attempts = 1;
    PublishMode mode = PublishMode::KeepExisting;
};

// Creates the temporary, writes `bytes` through `files`, flushes, publishes it under the
// target's name and then flushes the target's folder, so the name lasts through a power
// loss too. The file is in place once published: a failed folder flush is not a failure.
Result<void, PublishFileError> publish_file(const PublishFileRequest& request,
                                            std::span<const std::uint8_t> bytes,
                                            const FileLayer& files = {});

// The same in steps, for a caller that writes the temporary itself (in parts, with errors of
// its own): create the temporary, write and flush it, then publish it, or discard it when
// writing or flushing failed.
struct PublishTemporary {
    std::filesystem::path path;
    File file;  // open for reading and writing
};

// Creates the temporary under the first name of the request's that is free.
Result<PublishTemporary, SystemError> create_publish_temporary(const PublishFileRequest& request);

// Closes the written and flushed temporary, gives it the target's name and flushes the
// target's folder, as publish_file does. On failure the temporary is removed (the error's
// step is Publish).
Result<void, PublishFileError> publish_temporary(PublishTemporary temporary,
                                                 const PublishFileRequest& request);

// Closes and removes a temporary that will not be published; the removal's error, if any.
Result<void, SystemError> discard_temporary(PublishTemporary temporary);

}  // namespace morvel::platform
