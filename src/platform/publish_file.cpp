#include "platform/publish_file.hpp"

#include <array>
#include <cerrno>

#include "platform/replace_file.hpp"
#include "support/hex.hpp"

namespace morvel::platform {

namespace {

struct Temporary {
    std::filesystem::path path;
    File file;
};

Result<Temporary, SystemError> create_temporary(const PublishFileRequest& request) {
    SystemError last = system_error_from_code(EEXIST);
    for (int attempt = 0; attempt < request.name_attempts; ++attempt) {
        auto path = request.temporary_name();
        if (!path) {
            return err(std::move(path.error()));
        }
        auto created = create_new_file(*path, FileAccess::ReadWrite);
        if (created) {
            return Temporary{std::move(*path), std::move(*created)};
        }
        last = std::move(created.error());
        if (last.kind != SystemErrorKind::AlreadyExists) {
            break;
        }
    }
    return err(std::move(last));
}

}  // namespace

TemporaryName random_temporary_name(std::filesystem::path target, RandomFill random) {
    return [target = std::move(target),
            random = std::move(random)]() -> Result<std::filesystem::path, SystemError> {
        std::array<std::uint8_t, 8> unique{};
        if (auto drawn = random(unique); !drawn) {
            return err(std::move(drawn.error()));
        }
        return target.parent_path() / (".morvel-" + encode_hex_lower(unique));
    };
}

Result<void, PublishFileError> publish_file(const PublishFileRequest& request,
                                            std::span<const std::uint8_t> bytes,
                                            const FileLayer& files) {
    auto temporary = create_temporary(request);
    if (!temporary) {
        return err(PublishFileError{PublishFileStep::CreateTemporary,
                                    std::move(temporary.error()), std::nullopt});
    }
    Temporary& t = *temporary;
    PublishFileStep step = PublishFileStep::Write;
    Result<void, SystemError> done = files.write(t.file, bytes);
    if (done) {
        step = PublishFileStep::Flush;
        done = files.flush(t.file);
    }
    t.file.close();
    if (done) {
        step = PublishFileStep::Publish;
        done = request.mode == PublishMode::Replace ? replace_file(t.path, request.target)
                                                    : publish_without_replacing(t.path, request.target);
    }
    if (!done) {
        PublishFileError failure{step, std::move(done.error()), std::nullopt};
        if (auto removed = remove_file(t.path); !removed) {
            failure.cleanup = std::move(removed.error());
        }
        return err(std::move(failure));
    }
    const std::filesystem::path folder = request.target.parent_path();
    (void)sync_directory(folder.empty() ? std::filesystem::path(".") : folder);
    return {};
}

}  // namespace morvel::platform
