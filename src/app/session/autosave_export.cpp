/*
 * Builds the JSON text of unsaved payloads and brings it to a new path through a temporary file.
 * The steps are create, write, flush, close and publish; a failed write skips the flush, and a
 * failure of either skips publishing. The close happens in both cases, and a failure after
 * creation also removes the temporary.
 */
#include "app/session/autosave_export.hpp"

#include <array>
#include <span>

#include "platform/file.hpp"
#include "platform/random.hpp"
#include "support/hex.hpp"
#include "support/json_writer.hpp"

namespace morvel {
namespace {

using platform::SystemError;

// Attempts at a fresh temporary name before giving up.
constexpr int kTemporaryNameAttempts = 8;

struct Temporary {
    std::filesystem::path path;
    platform::File file;
};

// A new file ".morvel-" + 16 random hex digits in the target's folder.
Result<Temporary, SystemError> create_temporary_beside(const std::filesystem::path& target) {
    // Holds the error of the latest attempt, which is what the caller gets when the attempts run
    // out.
    SystemError last;
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        std::array<std::uint8_t, 8> unique{};
        if (auto drawn = platform::fill_secure_random(unique); !drawn) {
            return err(std::move(drawn.error()));
        }
        // The target's own folder keeps both names on one file system, which a rename or hard link
        // requires.
        std::filesystem::path path = target.parent_path() / (".morvel-" + encode_hex_lower(unique));
        auto created = platform::create_new_file(path, platform::FileAccess::ReadWrite);
        if (created) {
            return Temporary{std::move(path), std::move(created).value()};
        }
        last = std::move(created.error());
        // Only a taken name is worth another draw; other errors would not go away with a new name.
        if (last.kind != platform::SystemErrorKind::AlreadyExists) {
            break;
        }
    }
    return err(std::move(last));
}

}  // namespace

std::string unsaved_export_document(const std::vector<UnsavedPayload>& payloads) {
    JsonWriter json;
    json.begin_object();
    json.key("notice");
    json.string(kUnsavedExportNotice);
    json.key("records");
    json.begin_array();
    // With no payloads the document is still complete and holds an empty array.
    for (const UnsavedPayload& payload : payloads) {
        json.begin_object();
        json.key("request");
        json.begin_object();
        json.key("id");
        json.unsigned_integer(payload.request.id);
        json.key("payload");
        json.string(payload.request.payload);
        json.end_object();
        json.key("written_prefix_bytes");
        json.unsigned_integer(payload.written_prefix_bytes);
        json.end_object();
    }
    json.end_array();
    json.end_object();
    return json.take();
}

Result<void, SystemError> write_unsaved_export(const std::filesystem::path& target,
                                               const std::vector<UnsavedPayload>& payloads) {
    const std::string document = unsaved_export_document(payloads);
    auto temporary = create_temporary_beside(target);
    if (!temporary) {
        return err(std::move(temporary.error()));
    }
    Temporary& t = temporary.value();
    Result<void, SystemError> written = t.file.write_all(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(document.data()), document.size()));
    if (written) {
        // Flushed before publishing, so that the target's name does not appear before its contents
        // have reached the disk.
        written = t.file.sync_all();
    }
    // Closed on success and failure alike, before the file is published or removed by its path.
    t.file.close();
    if (written) {
        written = platform::publish_without_replacing(t.path, target);
    }
    // The result of the removal is ignored, so the caller sees the error that stopped the export
    // and not one from the cleanup.
    if (!written) {
        (void)platform::remove_file(t.path);
    }
    return written;
}

}  // namespace morvel
