/*
 * Turns unsaved payloads into one JSON text and publishes it as a new file. The text is built
 * completely in memory first, so the file step handles a single finished block of bytes.
 */
#include "app/session/autosave/autosave_export.hpp"

#include <span>

#include "platform/publish_file.hpp"
#include "support/json_writer.hpp"

namespace morvel {

using platform::SystemError;

std::string unsaved_export_document(const std::vector<UnsavedPayload>& payloads) {
    JsonWriter json;
    json.begin_object();
    json.key("notice");
    json.string(kUnsavedExportNotice);
    json.key("records");
    json.begin_array();
    for (const UnsavedPayload& payload : payloads) {
        json.begin_object();
        json.key("request");
        json.begin_object();
        json.key("id");
        json.unsigned_integer(payload.request.id);
        json.key("payload");
        json.string(payload.request.payload);
        json.end_object();
        // The payload above stays whole even when part of it was written: 4 confirmed bytes of 10
        // give all 10 bytes there and 4 here.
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
    // Must live until publish_file returns, because the span passed to it only points into this
    // string.
    const std::string document = unsaved_export_document(payloads);
    platform::PublishFileRequest request{
        target, platform::random_temporary_name(target, platform::fill_secure_random),
        platform::kRandomTemporaryNameAttempts, platform::PublishMode::KeepExisting};
    auto published = platform::publish_file(
        request, std::span<const std::uint8_t>(
                     reinterpret_cast<const std::uint8_t*>(document.data()), document.size()));
    if (!published) {
        // Callers get only the system part of the publishing error.
        return err(std::move(published.error().system));
    }
    return {};
}

}  // namespace morvel
