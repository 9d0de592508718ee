/*
 * Downloads a frozen prefix of a recording into a new folder and verifies it on the way. The
 * output files are opened first, then a job is requested and checked against a fresh read of the
 * recording. Parts are fetched in order, checked, appended to the raw file with a receipt each,
 * and fed into a running digest. Once the total matches and the job reads back unchanged, the
 * manifest is written, the files get their final names, and the completion marker follows last.
 * Each step returns early on failure, leaving earlier output in place.
 */
#include "app/collaboration/investigation/verified_download.hpp"

#include <array>
#include <cstddef>
#include <span>
#include <system_error>
#include <utility>

#include "app/collaboration/recording_metadata.hpp"
#include "app/collaboration/service_endpoints.hpp"
#include "support/counter.hpp"
#include "support/hex.hpp"
#include "support/json_writer.hpp"
#include "support/sha256.hpp"

namespace morvel {
namespace {

// Equal to 2^63 - 1. A part's sequence must stay below it, so the next sequence still fits; a byte
// range may end exactly on it.
constexpr std::uint64_t kDecimalCoordinateMax = 9223372036854775807ULL;
// Nanoseconds in one Windows file-time tick (100 ns) and in one second.
constexpr std::int64_t kNanosPerFileTick = 100;
constexpr std::int64_t kNanosPerSecond = 1000000000;

Result<void, ServiceError> cancel_check(const ServiceCall& call) {
    if (is_cancelled(*call.cancel))
        return err(ServiceError::of(ServiceError::Kind::Cancelled));
    return {};
}

std::string part_name(std::string_view name) {
    return std::string(name) + ".part";
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Result<void, ServiceError> write_output(const platform::FileLayer& files, platform::File& file,
                                        std::span<const std::uint8_t> bytes) {
    if (!files.write(file, bytes))
        return err(kDownloadOutputFailed);
    return {};
}

Result<void, ServiceError> flush_output(const platform::FileLayer& files, platform::File& file) {
    if (!files.flush(file))
        return err(kDownloadOutputFailed);
    return {};
}

// The three files that are written while the parts arrive, open under their ".part" names.
struct PartFiles {
    platform::File raw;
    platform::File receipts;
    platform::File manifest;
};

Result<PartFiles, ServiceError> create_part_files(const std::filesystem::path& folder) {
    PartFiles files;
    // The pairs carry pointers to the members of files, so assigning through the copied binding
    // fills the struct. If a later file fails, those already created stay in the folder.
    for (auto [name, file] : {std::pair{kDownloadRawFile, &files.raw},
                              std::pair{kDownloadReceiptsFile, &files.receipts},
                              std::pair{kDownloadManifestFile, &files.manifest}}) {
        auto created = create_download_part_file(folder, part_name(name));
        if (!created)
            return err(std::move(created).error());
        *file = std::move(created).value();
    }
    return files;
}

Result<void, ServiceError> check_part(const Chunk& part, std::uint64_t sequence,
                                      std::uint64_t offset) {
    // The size limits are tested before the digest, so at most 4,096 bytes are hashed. Empty parts
    // are refused, which gives each accepted part at least one byte. The comparison is with
    // lowercase hex.
    if (part.bytes.empty() || part.bytes.size() > kDownloadPartMaxBytes ||
        part.sequence != sequence || part.offset != offset ||
        part.sha256 != encode_hex_lower(sha256(part.bytes)))
        return err(kDownloadPartUnverified);
    return {};
}

Result<void, ServiceError> check_part_range(std::uint64_t sequence, std::uint64_t offset,
                                            std::uint64_t written, std::uint64_t length,
                                            std::uint64_t total_bytes) {
    if (sequence >= kDecimalCoordinateMax)
        return err(kDownloadSequenceRange);
    // checked_add yields nothing on overflow, so a wrapped sum cannot pass as a small one.
    auto end = checked_add(offset, length);
    if (!end || *end > kDecimalCoordinateMax)
        return err(kDownloadByteRange);
    // Stops a part before it is written past the frozen size: with 90 of 100 bytes written, a
    // 20-byte part gives 110 and is refused.
    auto after = checked_add(written, length);
    if (!after || *after > total_bytes)
        return err(kDownloadBeyondBoundary);
    return {};
}

// The consistency rules of a job with the recording it freezes (all comparisons unsigned).
bool boundary_consistent(const DownloadJob& job, const Recording& recording) {
    if (job.recording_id != recording.id || !is_sha256_text(job.sha256))
        return false;
    // Keeps the unsigned subtraction below from wrapping to a huge size.
    if (recording.next_offset < recording.first_offset)
        return false;
    const std::uint64_t committed_bytes = recording.next_offset - recording.first_offset;
    const bool reaches_end = job.through_ordinal == recording.committed_ordinal;
    const bool sealed = recording.state == "sealed";
    const bool matches_final = recording.final_sha256 && *recording.final_sha256 == job.sha256;
    // The last comparison holds because a part has at least one byte: 10 parts cannot make up 9
    // bytes.
    if (job.through_ordinal > recording.committed_ordinal || job.total_bytes > committed_bytes ||
        job.through_ordinal > job.total_bytes)
        return false;
    // No parts means no bytes and the reverse; one without the other is refused.
    if ((job.through_ordinal == 0) != (job.total_bytes == 0))
        return false;
    // A job that covers the last committed part must cover all committed bytes. With offsets 1000
    // to 5000 that is exactly 4000.
    if (reaches_end && job.total_bytes != committed_bytes)
        return false;
    if (sealed && reaches_end && !matches_final)
        return false;
    // complete must go with clean being true. An incomplete job may have clean false or unset.
    if (job.complete ? job.clean != true : job.clean == true)
        return false;
    // Tests whether clean has a value, not whether it is true: a job that says false must also
    // cover the whole sealed recording and agree with its final flag and digest.
    if (job.clean && (!sealed || job.clean != recording.final_clean || !reaches_end ||
                      job.total_bytes != committed_bytes || !matches_final))
        return false;
    return true;
}

}  // namespace

Result<platform::File, ServiceError> create_download_part_file(const std::filesystem::path& folder,
                                                               std::string_view name) {
    auto created = platform::create_new_file(folder / name, platform::FileAccess::ReadWrite);
    if (!created)
        return err(kDownloadOutputFailed);
    return std::move(created).value();
}

Result<void, ServiceError> publish_download_part_file(const std::filesystem::path& folder,
                                                      std::string_view part_name,
                                                      std::string_view final_name,
                                                      const platform::FileLayer& files) {
    // Both names lie in the same folder, so the hard link stays within one volume.
    auto published = platform::publish_without_replacing(
        folder / part_name, folder / final_name, platform::PublishLinking::LinkOnly, files.link);
    if (!published)
        return err(kDownloadOutputFailed);
    return {};
}

Result<void, ServiceError> check_download_expiry(std::uint64_t expires,
                                                 const platform::Clock& clock) {
    const std::int64_t nanos = clock.wall_now().time_since_epoch().count();
    // Not one file-time tick after 1970-01-01: the clock cannot tell.
    if (nanos < kNanosPerFileTick)
        return err(kDownloadClockInvalid);
    // Whole seconds, rounded down, and the expiry second itself is too late: with expires at 1000,
    // 999.9 s passes and 1000.0 s fails.
    const auto seconds = static_cast<std::uint64_t>(nanos / kNanosPerSecond);
    if (seconds >= expires)
        return err(kDownloadJobExpired);
    return {};
}

Result<void, ServiceError> check_download_boundary(const DownloadJob& job,
                                                   const Recording& recording,
                                                   const platform::Clock& clock) {
    // Limits come first, so an oversized job is reported as such even if it is also inconsistent.
    if (job.total_bytes > kDownloadMaxBytes || job.through_ordinal > kDownloadMaxParts)
        return err(kDownloadOverLimit);
    if (!boundary_consistent(job, recording))
        return err(kDownloadInconsistentBoundary);
    return check_download_expiry(job.expires_unix_seconds, clock);
}

std::string download_receipt_line(const Chunk& part, std::uint64_t ordinal) {
    std::string line;
    line.reserve(200);
    // Keys are in alphabetical order. The 64-bit values are quoted decimals, which a JSON reader
    // that stores numbers as doubles keeps exact; byte_length is small enough to be a plain
    // number.
    line += "{\"byte_length\":";
    line += std::to_string(part.bytes.size());
    line += ",\"offset\":\"";
    line += std::to_string(part.offset);
    line += "\",\"ordinal\":\"";
    line += std::to_string(ordinal);
    line += "\",\"received_unix_micros\":\"";
    line += std::to_string(part.received_unix_micros);
    line += "\",\"sequence\":\"";
    line += std::to_string(part.sequence);
    line += "\",\"sha256\":";
    append_json_quoted(line, part.sha256);
    line += "}\n";
    return line;
}

std::string download_manifest_text(const DownloadJob& job, const Recording& recording) {
    JsonWriter json;
    const auto decimal = [&](std::string_view key, std::uint64_t value) {
        json.key(key);
        json.string(std::to_string(value));
    };
    const auto text = [&](std::string_view key, std::string_view value) {
        json.key(key);
        json.string(value);
    };
    json.begin_object();
    json.key("clean");
    // Three outcomes: true, false, or null when the job gives no verdict.
    if (job.clean)
        json.boolean(*job.clean);
    else
        json.null();
    json.key("complete");
    json.boolean(job.complete);
    text("download_job_id", job.id);
    decimal("epoch", recording.epoch);
    decimal("first_offset", recording.first_offset);
    decimal("first_sequence", recording.first_sequence);
    text("format", "Morvel original raw bytes");
    json.key("format_version");
    json.unsigned_integer(1);
    // The end of the frozen prefix, not the recording's own next_offset, which may lie further on.
    // With first_offset 1000 and 250 bytes it is 1250; with first_sequence 5 and 3 parts,
    // next_sequence is 8.
    decimal("next_offset", recording.first_offset + job.total_bytes);
    decimal("next_sequence", recording.first_sequence + job.through_ordinal);
    text("organization_id", recording.organization_id);
    text("project_id", recording.project_id);
    text("raw_file", kDownloadRawFile);
    text("receipts_file", kDownloadReceiptsFile);
    text("recording_id", recording.id);
    text("scope", download_label(job));
    text("sha256", job.sha256);
    text("stream_id", recording.stream_id);
    decimal("through_ordinal", job.through_ordinal);
    text("title", recording.title);
    decimal("total_bytes", job.total_bytes);
    json.end_object();
    std::string out = json.take();
    out += '\n';
    return out;
}

std::string download_complete_text(const DownloadJob& job) {
    return "Morvel verified raw download\nSHA-256 " + job.sha256 + "\nBytes " +
           std::to_string(job.total_bytes) + "\n";
}

Result<DownloadJob, ServiceError> download_verified_raw(const ServiceCall& call,
                                                        const Recording& recording,
                                                        const std::filesystem::path& destination,
                                                        DownloadProgress& progress,
                                                        std::optional<ResourceId>& job_id,
                                                        const DownloadSystem& system) {
    const platform::FileLayer& files = system.files;
    const platform::Clock& clock = *system.clock;
// A macro because it has to return from the enclosing function; it evaluates its argument once and
// passes the error on unchanged.
#define MORVEL_TRY(expr)                                                                           \
    if (auto checked_ = (expr); !checked_)                                                         \
        return err(std::move(checked_).error());

    MORVEL_TRY(cancel_check(call));
    {
        // The folder itself, never its parents; a folder that exists is not ours.
        std::error_code failure;
        // create_directory returns false without an error when the folder already exists, so both
        // results are tested.
        if (!std::filesystem::create_directory(destination, failure) || failure)
            return err(kDownloadFolderNotReserved);
    }
    // Opened before the service is asked for a job, so a folder that cannot be written to fails
    // without creating one.
    auto parts = create_part_files(destination);
    if (!parts)
        return err(std::move(parts).error());
    PartFiles& out = parts.value();

    auto created = request_download_job(call, recording.id);
    if (!created)
        return err(std::move(created).error());
    const DownloadJob job = std::move(created).value();
    // Set ahead of the checks below, so the caller has the id even when one of them fails.
    if (job.recording_id == recording.id)
        job_id = job.id;

    // Read after the job exists, so the boundary is judged against a later state than the caller's
    // copy. That copy is used for the metadata comparison, and current supplies the values from
    // there on.
    auto reread = fetch_recording(call, recording.id);
    if (!reread)
        return err(std::move(reread).error());
    const Recording current = std::move(reread).value();
    MORVEL_TRY(validate_recording_metadata(current));
    if (!recording_metadata_equals(current, recording))
        return err(kDownloadSourceChanged);
    if (!current.can_view || !current.can_download)
        return err(ServiceError::of(ServiceError::Kind::AccessDenied));
    MORVEL_TRY(check_download_boundary(job, current, clock));

    // Stored once the boundary has passed, so a rejected job never shows its totals.
    progress.bytes_total.store(job.total_bytes);
    progress.parts_total.store(job.through_ordinal);
    Sha256 extent;
    std::uint64_t sequence = current.first_sequence;
    std::uint64_t offset = current.first_offset;
    std::uint64_t written = 0;
    // Ordinals count from 1. Starting at sequence 5 and offset 1000, parts of 100 and 50 bytes
    // must carry (5, 1000) and (6, 1100), leaving written at 150. With zero parts the loop is
    // skipped and the digest below is that of empty input.
    for (std::uint64_t ordinal = 1; ordinal <= job.through_ordinal; ++ordinal) {
        MORVEL_TRY(cancel_check(call));
        MORVEL_TRY(check_download_expiry(job.expires_unix_seconds, clock));
        auto fetched =
            fetch_chunk(call, {"v1", "downloads", job.id, "parts", std::to_string(ordinal)});
        if (!fetched)
            return err(std::move(fetched).error());
        const Chunk& part = fetched.value();
        MORVEL_TRY(check_part(part, sequence, offset));
        MORVEL_TRY(check_part_range(sequence, offset, written, part.bytes.size(), job.total_bytes));
        // Looked at again because the flag may have been raised during the fetch; the part is then
        // not written.
        MORVEL_TRY(cancel_check(call));
        MORVEL_TRY(write_output(files, out.raw, part.bytes));
        ++sequence;
        // The receipt follows its bytes, so after a failure here the raw file can hold a part that
        // has no receipt. The line takes its sequence from the part, so the increment above does
        // not affect it.
        MORVEL_TRY(write_output(files, out.receipts, bytes_of(download_receipt_line(part, ordinal))));
        extent.update(part.bytes);
        written += part.bytes.size();
        offset += part.bytes.size();
        // Counted after both writes. The two counters are stored separately, so a reader may
        // briefly see the bytes ahead of the parts.
        progress.bytes_done.store(written);
        progress.parts_done.store(ordinal);
    }
    // The loop only prevents too many bytes; a total that falls short is caught here. The digest
    // over the whole extent also ties the separately checked parts to the job.
    if (written != job.total_bytes || encode_hex_lower(extent.digest()) != job.sha256)
        return err(kDownloadExtentUnverified);
    MORVEL_TRY(flush_output(files, out.raw));
    MORVEL_TRY(flush_output(files, out.receipts));

    // Fetched after the last part, so a job that changed during the transfer is caught before the
    // manifest describes it.
    auto again = fetch_download_job(call, job.id);
    if (!again)
        return err(std::move(again).error());
    if (again.value() != job)
        return err(kDownloadJobChanged);
    MORVEL_TRY(check_download_expiry(job.expires_unix_seconds, clock));
    MORVEL_TRY(cancel_check(call));

    MORVEL_TRY(write_output(files, out.manifest, bytes_of(download_manifest_text(job, current))));
    MORVEL_TRY(flush_output(files, out.manifest));
    // Closed before the ".part" names are removed, since removing a file that is still open can
    // fail on Windows.
    out.raw.close();
    out.receipts.close();
    out.manifest.close();

    // A cancel or failure partway leaves some files under their final names, which is why these
    // names alone do not mark a finished download.
    for (std::string_view name : {kDownloadRawFile, kDownloadReceiptsFile, kDownloadManifestFile}) {
        MORVEL_TRY(cancel_check(call));
        MORVEL_TRY(publish_download_part_file(destination, part_name(name), name, files));
    }

    {
        // The block limits the marker's file object to the write and flush, so it is gone before
        // the name is published.
        auto marker = create_download_part_file(destination, part_name(kDownloadCompleteFile));
        if (!marker)
            return err(std::move(marker).error());
        MORVEL_TRY(write_output(files, marker.value(), bytes_of(download_complete_text(job))));
        MORVEL_TRY(flush_output(files, marker.value()));
    }
    // The last point at which expiry or a cancel can stop the download; once COMPLETE is
    // published, a cancel no longer changes the result.
    MORVEL_TRY(check_download_expiry(job.expires_unix_seconds, clock));
    MORVEL_TRY(cancel_check(call));
    MORVEL_TRY(publish_download_part_file(destination, part_name(kDownloadCompleteFile),
                                          kDownloadCompleteFile, files));
    // The published names, and the folder's own name in its parent, must last through a power
    // cut as the flushed bytes under them do.
    static_cast<void>(platform::sync_directory(destination));
    // A bare relative name such as "capture" has an empty parent path, so the current folder is
    // synced in its place.
    const std::filesystem::path parent = destination.parent_path();
    static_cast<void>(platform::sync_directory(parent.empty() ? std::filesystem::path(".") : parent));
#undef MORVEL_TRY
    return job;
}

}  // namespace morvel
