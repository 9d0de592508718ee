// Verified raw download: the original bytes of a remote recording copied into a new folder and
// proven on the way. The service freezes a committed prefix as a download job; every part is
// checked against its coordinates and its SHA-256, the whole extent against the job's digest,
// and the job against itself before and after the transfer.
//
// The download folder (new; nothing in it is ever replaced or removed) holds, once complete:
//   capture.raw     the raw bytes of parts 1 to through_ordinal, exactly total_bytes bytes
//   receipts.jsonl  one compact JSON line per part: {"byte_length":N,"offset":"…","ordinal":"…",
//                   "received_unix_micros":"…","sequence":"…","sha256":"…"}
//   manifest.json   one object, two-space indentation, one final line feed
//   COMPLETE        "Morvel verified raw download\nSHA-256 <sha256>\nBytes <total_bytes>\n",
//                   published last: only a folder holding it is a verified download
// Each file is created new under its ".part" name, written, flushed, closed, then given its
// final name by a hard link and its ".part" name removed. Once COMPLETE is published the
// folder and its parent are flushed, so the names last through a power cut. A failure leaves
// what was written.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/collaboration/service_error.hpp"
#include "app/collaboration/service_transport.hpp"
#include "app/wire/chunk.hpp"
#include "app/wire/recording.hpp"
#include "platform/clock.hpp"
#include "platform/file.hpp"
#include "platform/file_layer.hpp"
#include "support/result.hpp"

namespace morvel {

// Shared between the download worker, which writes it, and the window, which reads it.
struct DownloadProgress {
    std::atomic<std::uint64_t> bytes_done{0};
    std::atomic<std::uint64_t> bytes_total{0};
    std::atomic<std::uint64_t> parts_done{0};
    std::atomic<std::uint64_t> parts_total{0};
};
using SharedDownloadProgress = std::shared_ptr<DownloadProgress>;

inline constexpr std::uint64_t kDownloadMaxBytes = 1073741824;
inline constexpr std::uint64_t kDownloadMaxParts = 262144;
inline constexpr std::size_t kDownloadPartMaxBytes = 4096;

inline constexpr std::string_view kDownloadRawFile = "capture.raw";
inline constexpr std::string_view kDownloadReceiptsFile = "receipts.jsonl";
inline constexpr std::string_view kDownloadManifestFile = "manifest.json";
inline constexpr std::string_view kDownloadCompleteFile = "COMPLETE";

inline constexpr ServiceError kDownloadOutputFailed = ServiceError::local_storage(
    "Could not create or sync the download output. Any files already written remain "
    "incomplete; choose a new directory before retrying.");
inline constexpr ServiceError kDownloadFolderNotReserved = ServiceError::local_storage(
    "The download directory could not be reserved. Choose a new directory; existing files were "
    "not changed.");
inline constexpr ServiceError kDownloadSourceChanged =
    ServiceError::invalid("The requested download source changed.");
inline constexpr ServiceError kDownloadOverLimit = ServiceError::invalid(
    "This frozen download exceeds the native limit of 1 GiB or 262,144 parts.");
inline constexpr ServiceError kDownloadInconsistentBoundary =
    ServiceError::invalid("The service returned an inconsistent frozen download boundary.");
inline constexpr ServiceError kDownloadPartUnverified =
    ServiceError::invalid("A download part failed raw-byte or coordinate verification.");
inline constexpr ServiceError kDownloadSequenceRange =
    ServiceError::invalid("The frozen download sequence exceeds its supported range.");
inline constexpr ServiceError kDownloadByteRange =
    ServiceError::invalid("The frozen download byte range exceeds its supported range.");
inline constexpr ServiceError kDownloadBeyondBoundary =
    ServiceError::invalid("The downloaded bytes exceed the frozen job boundary.");
inline constexpr ServiceError kDownloadExtentUnverified = ServiceError::invalid(
    "The assembled download failed frozen extent or SHA-256 verification.");
inline constexpr ServiceError kDownloadJobChanged =
    ServiceError::invalid("The service changed an immutable download job.");
inline constexpr ServiceError kDownloadClockInvalid =
    ServiceError::invalid("The system clock cannot validate download expiry.");
inline constexpr ServiceError kDownloadJobExpired =
    ServiceError::invalid("The frozen download job expired. Start a new download.");

// What a download reads of the system besides the service: the wall clock for the job's
// expiry and the file layer for its writes, flushes and links.
struct DownloadSystem {
    const platform::Clock* clock = &platform::system_clock();
    platform::FileLayer files;
};

// Copies the job's frozen extent of `recording` into the new folder `destination`. `job_id`
// receives the job's id as soon as the service has created a job for this recording, so that
// the caller can release it; it stays empty otherwise. The call's cancel flag is looked at
// before every step.
Result<DownloadJob, ServiceError> download_verified_raw(const ServiceCall& call,
                                                        const Recording& recording,
                                                        const std::filesystem::path& destination,
                                                        DownloadProgress& progress,
                                                        std::optional<ResourceId>& job_id,
                                                        const DownloadSystem& system = {});

// Opens folder/name as a new file for writing; kDownloadOutputFailed when it cannot.
Result<platform::File, ServiceError> create_download_part_file(const std::filesystem::path& folder,
                                                               std::string_view name);

// Links folder/final_name to folder/part_name, then removes the part name;
// kDownloadOutputFailed when either fails.
Result<void, ServiceError> publish_download_part_file(const std::filesystem::path& folder,
                                                      std::string_view part_name,
                                                      std::string_view final_name,
                                                      const platform::FileLayer& files = {});

// The job's limits, then its consistency with the recording it freezes, then its expiry.
Result<void, ServiceError> check_download_boundary(const DownloadJob& job,
                                                   const Recording& recording,
                                                   const platform::Clock& clock);

// Success while the wall clock, in whole Unix seconds, is before `expires`; a clock at or
// before 1970 cannot tell.
Result<void, ServiceError> check_download_expiry(std::uint64_t expires,
                                                 const platform::Clock& clock);

// One line of receipts.jsonl for the part of `ordinal`, line feed included.
std::string download_receipt_line(const Chunk& part, std::uint64_t ordinal);

// The text of manifest.json, final line feed included.
std::string download_manifest_text(const DownloadJob& job, const Recording& recording);

// The text of COMPLETE.
std::string download_complete_text(const DownloadJob& job);

}  // namespace morvel
