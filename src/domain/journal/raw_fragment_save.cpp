#include "domain/journal/raw_fragment_save.hpp"

#include <array>
#include <optional>
#include <string>

#include "support/hex.hpp"

namespace morvel {
namespace {

using platform::SystemError;

// Attempts at a fresh temporary name before giving up.
constexpr int kTemporaryNameAttempts = 8;

struct Temporary {
    std::filesystem::path path;
    platform::File file;
};

// A new file ".morvel-" + 16 random hex digits in the destination's folder.
Result<Temporary, SystemError> create_temporary_beside(const std::filesystem::path& destination,
                                                       const platform::RandomFill& random) {
    SystemError last;
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        std::array<std::uint8_t, 8> unique{};
        if (auto drawn = random(unique); !drawn) {
            return err(std::move(drawn.error()));
        }
        std::filesystem::path path =
            destination.parent_path() / (".morvel-" + encode_hex_lower(unique));
        auto created = platform::create_new_file(path, platform::FileAccess::ReadWrite);
        if (created) {
            return Temporary{std::move(path), std::move(created.value())};
        }
        last = std::move(created.error());
        if (last.kind != platform::SystemErrorKind::AlreadyExists) {
            break;
        }
    }
    return err(std::move(last));
}

// Writes the fragment to a flushed temporary and publishes it under the destination.
Result<void, SystemError> write_fragment(const RawFragmentSaveJob& job) {
    auto temporary = create_temporary_beside(job.destination, job.system.random);
    if (!temporary) {
        return err(std::move(temporary.error()));
    }
    Temporary& t = temporary.value();
    Result<void, SystemError> written = job.system.write(t.file, job.fragment);
    if (written) {
        written = job.system.flush(t.file);
    }
    t.file.close();
    if (written) {
        written = platform::publish_without_replacing(t.path, job.destination);
    }
    if (!written) {
        (void)platform::remove_file(t.path);
        return written;
    }
    // The pending bytes leave memory on success, so the new name must last through a power
    // loss too. The file is in place either way: a failed folder flush is not a failed save.
    const std::filesystem::path folder = job.destination.parent_path();
    (void)platform::sync_directory(folder.empty() ? std::filesystem::path(".") : folder);
    return written;
}

}  // namespace

void save_raw_fragment(RawFragmentSaveJob job) {
    Result<void, SystemError> saved = write_fragment(job);
    job.journal_status->with_lock([&](JournalStatusFields& f) {
        if (saved) {
            f.pending_raw_bytes.clear();
            f.saved_fragment_path = job.destination;
            f.fragment_save_problem.reset();
            f.acknowledged = true;
        } else {
            f.fragment_save_problem = kRawFragmentSaveFailedPrefix + saved.error().text;
        }
    });
}

}  // namespace morvel
