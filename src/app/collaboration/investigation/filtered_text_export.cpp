/*
 * Writes the matching records of a frozen loaded window to a text file in two stages, so that an
 * unfinished file does not appear under the chosen name. The worker body gets the service's
 * consent, fills a ".part" file through a small buffer, syncs it, asks for consent again under the
 * same operation id, then links the finished file to its destination and removes the ".part" name.
 * Cancellation is looked at between these steps and before each record. Once the ".part" file
 * exists, a failure or cancel leaves it on disk and reports its path.
 */
#include "app/collaboration/investigation/filtered_text_export.hpp"

#include <nlohmann/json.hpp>

#include <limits>

#include "app/collaboration/recording_metadata.hpp"
#include "app/collaboration/service_endpoints.hpp"
#include "app/wire/resource_id.hpp"
#include "domain/log/log_level.hpp"
#include "domain/log/log_record.hpp"

namespace morvel {

namespace {

using InvestigationKind = InvestigationError::Kind;
constexpr std::size_t kExportBufferBytes = 8192;
// Row ids are sent to the service plus one, so an id must stay below this limit for the sum to fit
// a signed 64-bit number.
constexpr std::uint64_t kLargestRecordIdentity = std::numeric_limits<std::int64_t>::max();
constexpr char kChooseNewExportNameText[] = "Choose a new export filename.";
constexpr char kExportPartExistsText[] = "The output file already exists. Choose a new filename.";

// A value of 7 reads "Some(7)" and a missing one "None", so a header range looks like
// "Some(0)..Some(41)".
std::string optional_text(const std::optional<std::uint64_t>& value) {
    return value ? "Some(" + std::to_string(*value) + ")" : std::string("None");
}

InvestigationError write_failed() {
    return InvestigationError::file_system(kExportWriteFailedText);
}

}  // namespace

Result<std::filesystem::path, InvestigationError> check_export_target(
    const std::filesystem::path& destination) {
    if (!destination.is_absolute())
        return err(InvestigationError::message("Choose an absolute new export filename."));
    if (!destination.has_filename() || destination.parent_path().empty() ||
        destination.filename() == "." || destination.filename() == "..")
        return err(InvestigationError::message(kChooseNewExportNameText));
    std::filesystem::path part = destination;
    // The suffix goes after the whole name and replaces no extension: /out/log.txt gives
    // /out/log.txt.part. Sharing the destination's folder lets the finished file be published by a
    // link.
    part += ".part";
    return part;
}

Result<void, InvestigationError> check_export_names_free(const std::filesystem::path& destination,
                                                         const std::filesystem::path& part) {
    if (platform::read_path_attributes(destination))
        return err(InvestigationError::message(kChooseNewExportNameText));
    if (platform::read_path_attributes(part))
        return err(InvestigationError::message(kExportPartExistsText));
    return {};
}

Result<void, platform::SystemError> ExportWriter::write(std::string_view bytes) {
    // Waiting bytes go out first when the new ones do not fit, which keeps the file in call order.
    // With 8000 bytes waiting, a 300-byte line would make 8300, over 8192, so the 8000 are written
    // and the 300 wait.
    if (buffer_.size() + bytes.size() > kExportBufferBytes) {
        if (auto flushed = flush_buffer(); !flushed)
            return flushed;
    }
    // A piece this large skips the buffer. The buffer is empty at this point, because even one
    // waiting byte would have pushed the sum over the limit above.
    if (bytes.size() >= kExportBufferBytes) {
        return layer_.write(
            file_, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }
    // Success here means only that the bytes are held. A disk error can surface at a later write,
    // and the last bytes reach the file only if the caller ends with flush_buffer, as the class
    // does not flush when destroyed.
    buffer_.append(bytes);
    return {};
}

Result<void, platform::SystemError> ExportWriter::flush_buffer() {
    if (buffer_.empty())
        return {};
    auto written = layer_.write(
        file_, std::span(reinterpret_cast<const std::uint8_t*>(buffer_.data()), buffer_.size()));
    // Cleared after a failed write too, so a later flush does not send the same bytes twice;
    // callers must treat the error as final.
    buffer_.clear();
    return written;
}

Result<std::string, InvestigationError> format_export_header(const LoadedFilterResult& selection) {
    std::string search;
    try {
        // JSON quoting keeps the search on one header line, since a line break in it becomes an
        // escape. Text that is not valid UTF-8 makes dump throw, which ends as the error below.
        search = nlohmann::json(selection.search_text).dump();
    } catch (const nlohmann::json::exception&) {
        return err(InvestigationError::message("Could not encode the export criteria."));
    }
    const LoadedWindowSnapshot& window = *selection.window;
    std::string header;
    header += "# Morvel filtered loaded records\n";
    header += "# Recording: " + window.scope->view.recording.id + "\n";
    header += "# Matched: " + std::to_string(selection.match_count) +
              " / Loaded: " + std::to_string(window.row_count) + "\n";
    header += "# Search: " + search + "\n";
    header += "# Levels: " + format_level_set_tags(selection.levels) + "\n";
    // These are the window's own row ids. The authorization request sends them plus one, so
    // Some(0)..Some(41) here matches sequences 1 to 42 there.
    header += "# Loaded row IDs: " + optional_text(window.first_row_id) + ".." +
              optional_text(window.last_row_id) +
              "; received upload ordinal: " + std::to_string(window.received_upload_ordinal) +
              "; older display rows evicted: " + std::to_string(window.evicted_rows) + "\n";
    header += "# Received raw extent (not exported original bytes): " +
              optional_text(window.raw_extent_start) + ".." + optional_text(window.raw_extent_end) +
              "\n";
    header +=
        "# Loaded records only; normalized text representation. Original line times are "
        "unavailable.\n";
    return header;
}

Result<void, InvestigationError> write_export_header(ExportWriter& writer,
                                                     const LoadedFilterResult& selection) {
    auto header = format_export_header(selection);
    if (!header)
        return err(std::move(header).error());
    if (!writer.write(header.value()))
        return err(write_failed());
    return {};
}

Result<void, InvestigationError> authorize_filtered_export(const ServiceCall& call,
                                                           const LoadedFilterResult& selection,
                                                           std::string_view operation_id,
                                                           std::string_view phase) {
    const LoadedWindowSnapshot& window = *selection.window;
    const Recording& viewed = window.scope->view.recording;
    // The recording is fetched anew for each phase, so a grant withdrawn while the file was being
    // written still stops the publish.
    auto recording = fetch_recording(call, viewed.id);
    if (!recording)
        return err(investigation_service_error(recording.error()));
    if (auto valid = validate_recording_metadata(recording.value()); !valid)
        return err(investigation_service_error(valid.error()));
    // The frozen rows belong to the recording as it was viewed, so a fetched copy that does not
    // compare equal expires the selection before its grants are considered.
    if (!recording_metadata_equals(recording.value(), viewed))
        return err(InvestigationError::of(InvestigationKind::SelectionExpired));
    if (!recording.value().can_view)
        return err(InvestigationError::service(ServiceError::of(ServiceError::Kind::AccessDenied)));
    if (!recording.value().can_download)
        return err(InvestigationError::of(InvestigationKind::DownloadPermissionRequired));
    // A window without a first or last row id is refused here, which also makes the dereferences
    // below valid.
    if (!window.first_row_id || !window.last_row_id ||
        *window.first_row_id >= kLargestRecordIdentity ||
        *window.last_row_id >= kLargestRecordIdentity)
        return err(
            InvestigationError::message("The frozen export has an unsupported record identity."));
    // Counts, sequences and the epoch travel as decimal strings, so a JSON reader that keeps
    // numbers as doubles cannot round values above 2^53.
    nlohmann::ordered_json body;
    body["operation_id"] = operation_id;
    body["phase"] = phase;
    body["stream_id"] = viewed.stream_id;
    body["epoch"] = std::to_string(viewed.epoch);
    body["parser_version"] = "morvel-line-v1";
    body["first_loaded_record_sequence"] = std::to_string(*window.first_row_id + 1);
    body["last_loaded_record_sequence"] = std::to_string(*window.last_row_id + 1);
    body["loaded_record_count"] = std::to_string(window.row_count);
    body["record_count"] = std::to_string(selection.match_count);
    std::string encoded;
    try {
        encoded = body.dump();
    } catch (const nlohmann::json::exception&) {
        return err(InvestigationError::service(
            ServiceError::invalid("Could not encode the service request.")));
    }
    // Last look at the flag before sending, so a cancel seen here asks the service for no
    // authorization.
    if (is_cancelled(*call.cancel))
        return err(InvestigationError::of(InvestigationKind::Cancelled));
    const ServicePath path{"v1", "recordings", viewed.id, "exports", "authorize"};
    auto reply = send_encoded_json(call, ServiceMethod::Post, path, std::move(encoded));
    if (!reply)
        return err(investigation_service_error(reply.error()));
    auto receipt = read_service_reply(call, *reply.value(), true, decode_activity_receipt);
    if (!receipt)
        return err(investigation_service_error(receipt.error()));
    // A receipt that decodes must also fit this request, so it is held against the operation,
    // phase and recording that were sent.
    if (auto refusal = activity_receipt_refusal(receipt.value(), operation_id, phase, viewed.id))
        return err(InvestigationError::message(std::string(*refusal)));
    return {};
}

FilteredTextExportAnswer export_filtered_text(const FilteredTextExportJob& job,
                                              const SharedCancelFlag& cancel) {
    // The lambda below reads this by reference, so the same helper reports no path before the
    // ".part" file exists and its path afterwards.
    std::optional<std::filesystem::path> partial;
    const auto failed = [&](InvestigationError error) {
        return FilteredTextExportAnswer(ExportFailed{partial, std::move(error)});
    };
    const auto cancelled = [&] {
        return failed(InvestigationError::of(InvestigationKind::Cancelled));
    };
    const LoadedFilterResult& selection = *job.selection;
    const LoadedWindowSnapshot& window = *selection.window;

    if (is_cancelled(*cancel))
        return cancelled();
    auto call = prepare_investigation_call(*window.scope, cancel, job.os, job.waits);
    if (!call)
        return failed(std::move(call).error());
    // One id serves both phases, which ties the two authorizations to the same export.
    auto operation_id = new_resource_id(job.os.random);
    if (!operation_id)
        return failed(InvestigationError::message(resource_id_error_text(operation_id.error())));
    // Asked before any file is created, so a refusal leaves nothing on disk.
    if (auto authorized = authorize_filtered_export(call.value(), selection, operation_id.value(),
                                                    kExportPhaseBeforeWrite);
        !authorized)
        return failed(std::move(authorized).error());
    if (is_cancelled(*cancel))
        return cancelled();
    // Only a NotFound lookup lets the export go on; a lookup that fails in another way stops it.
    // This spares writing a file that could not be published, while the link at the end covers a
    // name taken in the meantime.
    if (auto existing = platform::read_path_attributes(job.destination); existing)
        return failed(InvestigationError::file_system(kExportNameTakenText));
    else if (existing.error().kind != platform::SystemErrorKind::NotFound)
        return failed(write_failed());
    auto part_path = check_export_target(job.destination);
    if (!part_path)
        return failed(std::move(part_path).error());
    auto file = platform::create_new_file(part_path.value(), platform::FileAccess::ReadWrite);
    if (!file)
        return failed(write_failed());
    // Set only after creation succeeded, so a file this run did not create is not reported as its
    // own.
    partial = part_path.value();

    ExportWriter writer(file.value(), job.os.files);
    if (auto header = write_export_header(writer, selection); !header)
        return failed(std::move(header).error());
    for (const std::uint64_t position : *selection.positions) {
        if (is_cancelled(*cancel)) {
            // The .part keeps every record counted as written.
            (void)writer.flush_buffer();
            return cancelled();
        }
        // Positions index the window's rows, so the check must come before the access: a window of
        // 42 rows accepts 0 to 41.
        if (position >= window.row_count)
            return failed(InvestigationError::message(
                "The frozen export contains an invalid record reference."));
        const LogRecord& record = *(*window.rows)[position];
        std::string line =
            format_log_export_line(record.timestamp(), record.level, record.message());
        line += '\n';
        if (!writer.write(line))
            return failed(write_failed());
        // Counts records the writer accepted, some of which may still sit in its buffer. Relaxed
        // order is enough for a plain count that guards no other data.
        job.progress->fetch_add(1, std::memory_order_relaxed);
    }
    if (is_cancelled(*cancel))
        return cancelled();
    // The order matters: the buffer goes to the file first, then the file is synced. Reversed, up
    // to 8192 bytes at the end would miss the sync.
    if (!writer.flush_buffer() || !job.os.files.flush(file.value()))
        return failed(write_failed());
    file.value().close();

    // The content is complete but has only its ".part" name, so a refusal here publishes nothing.
    if (auto authorized = authorize_filtered_export(call.value(), selection, operation_id.value(),
                                                    kExportPhaseBeforePublish);
        !authorized)
        return failed(std::move(authorized).error());
    if (is_cancelled(*cancel))
        return cancelled();
    // A link, unlike a rename, does not replace an existing destination, so a file created there
    // since the earlier lookup survives.
    if (!job.os.files.link(part_path.value(), job.destination))
        return failed(InvestigationError::file_system(kExportPublishFailedText));
    std::optional<InvestigationError> warning;
    // The export is already published by now, so a leftover ".part" name is a warning and not a
    // failure.
    if (!platform::remove_file(part_path.value()))
        warning = InvestigationError::file_system(kExportPartNotRemovedText);
    // The new name must last through a power cut as the flushed bytes under it do.
    static_cast<void>(platform::sync_directory(job.destination.parent_path()));
    // The record count is read from the shared counter, which this function only adds to, so a job
    // must arrive with it at zero.
    return ExportSaved{job.destination, std::move(warning), job.progress->load()};
}

}  // namespace morvel
