/*
 * Publishes bytes under a target name by way of a temporary file: create it under a fresh name,
 * write, flush, close, then replace the target or publish without replacing. A failure after
 * creation also tries to remove the temporary file, and the error tells the step that failed and,
 * separately, any failure of that removal. The parts can be called one by one, in which case the
 * caller writes and flushes before publish_temporary, which takes over the file.
 */
#include "platform/publish_file.hpp"

#include <array>
#include <cerrno>

#include "platform/replace_file.hpp"
#include "support/hex.hpp"

namespace morvel::platform {

TemporaryName random_temporary_name(std::filesystem::path target, RandomFill random) {
    return [target = std::move(target),
            random = std::move(random)]() -> Result<std::filesystem::path, SystemError> {
        std::array<std::uint8_t, 8> unique{};
        if (auto drawn = random(unique); !drawn) {
            return err(std::move(drawn.error()));
        }
        // In the target's own folder, so that the later move stays within one file system. The
        // eight random bytes become sixteen hexadecimal digits.
        return target.parent_path() / (".morvel-" + encode_hex_lower(unique));
    };
}

Result<PublishTemporary, SystemError> create_publish_temporary(const PublishFileRequest& request) {
    // The result when name_attempts is zero or less and the loop never runs.
    SystemError last = system_error_from_code(EEXIST);
    for (int attempt = 0; attempt < request.name_attempts; ++attempt) {
        auto path = request.temporary_name();
        if (!path) {
            return err(std::move(path.error()));
        }
        auto created = create_new_file(*path, FileAccess::ReadWrite);
        if (created) {
            return PublishTemporary{std::move(*path), std::move(*created)};
        }
        last = std::move(created.error());
        // Only a name already taken is worth another draw; other errors would likely repeat.
        if (last.kind != SystemErrorKind::AlreadyExists) {
            break;
        }
    }
    return err(std::move(last));
}

Result<void, PublishFileError> publish_temporary(PublishTemporary temporary,
                                                 const PublishFileRequest& request) {
    // Closed before the move or removal, which some systems refuse for an open file.
    temporary.file.close();
    auto published = request.mode == PublishMode::Replace
                         ? replace_file(temporary.path, request.target)
                         : publish_without_replacing(temporary.path, request.target);
    if (!published) {
        PublishFileError failure{PublishFileStep::Publish, std::move(published.error()),
                                 std::nullopt};
        if (auto removed = remove_file(temporary.path); !removed) {
            failure.cleanup = std::move(removed.error());
        }
        return err(std::move(failure));
    }
    // A bare file name has an empty parent, which stands for the current folder. The target is
    // already in place here, so a failed folder sync does not turn the result into an error.
    const std::filesystem::path folder = request.target.parent_path();
    (void)sync_directory(folder.empty() ? std::filesystem::path(".") : folder);
    return {};
}

Result<void, SystemError> discard_temporary(PublishTemporary temporary) {
    temporary.file.close();
    return remove_file(temporary.path);
}

Result<void, PublishFileError> publish_file(const PublishFileRequest& request,
                                            std::span<const std::uint8_t> bytes,
                                            const FileLayer& files) {
    auto temporary = create_publish_temporary(request);
    if (!temporary) {
        return err(PublishFileError{PublishFileStep::CreateTemporary,
                                    std::move(temporary.error()), std::nullopt});
    }
    // Tracks the stage under way, so that a failure below reports the right one; flush runs only
    // after a successful write.
    PublishFileStep step = PublishFileStep::Write;
    Result<void, SystemError> done = files.write(temporary->file, bytes);
    if (done) {
        step = PublishFileStep::Flush;
        done = files.flush(temporary->file);
    }
    if (!done) {
        PublishFileError failure{step, std::move(done.error()), std::nullopt};
        if (auto removed = discard_temporary(std::move(*temporary)); !removed) {
            failure.cleanup = std::move(removed.error());
        }
        return err(std::move(failure));
    }
    return publish_temporary(std::move(*temporary), request);
}

}  // namespace morvel::platform
