// Filtered text export: the frozen matching records of a remote view written as a text file
// on the "morvel-filtered-text-export" worker, authorized by the service before writing and
// again before publishing, and published under the chosen name without replacing any file.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "app/collaboration/investigation/investigation_call.hpp"
#include "app/collaboration/investigation/loaded_window.hpp"
#include "platform/file.hpp"
#include "platform/file_layer.hpp"

namespace morvel {

inline constexpr char kFilteredTextExportWorkerName[] = "morvel-filtered-text-export";
inline constexpr char kExportPhaseBeforeWrite[] = "before_write";
inline constexpr char kExportPhaseBeforePublish[] = "before_publish";
inline constexpr char kExportNameTakenText[] =
    "The export filename already exists. Choose a new filename; existing files were not changed.";
inline constexpr char kExportWriteFailedText[] =
    "Could not write or sync the text export. Any incomplete file is preserved; retry with a "
    "new filename.";
inline constexpr char kExportPublishFailedText[] =
    "Could not publish the export without replacing a file. The incomplete .part file is "
    "preserved.";
inline constexpr char kExportPartNotRemovedText[] =
    "The text export is saved, but its .part link could not be removed.";

using ExportProgress = std::shared_ptr<std::atomic<std::uint64_t>>;

struct FilteredTextExportJob {
    std::filesystem::path destination;  // absolute; the published file's name
    SharedFilterResult selection;       // frozen
    ExportProgress progress;            // records written so far
    platform::OsSeam os;
    ServiceClientWaits waits;
};

struct ExportSaved {
    std::filesystem::path path;
    std::optional<InvestigationError> warning;
    std::uint64_t records_written = 0;
};

struct ExportFailed {
    std::optional<std::filesystem::path> partial_file;  // the ".part" file left on disk
    InvestigationError error;
};

using FilteredTextExportAnswer = std::variant<ExportSaved, ExportFailed>;

// The ".part" path beside the destination. Refuses a relative destination and one without a
// parent folder or file name. Looks at no file.
Result<std::filesystem::path, InvestigationError> check_export_target(
    const std::filesystem::path& destination);

// Refuses, before an export starts, a destination that names an existing entry ("Choose a new
// export filename.") or whose ".part" companion `part` exists ("The output file already
// exists. Choose a new filename."). Links are not followed; a lookup that fails otherwise
// refuses nothing (the worker checks again before it writes).
Result<void, InvestigationError> check_export_names_free(const std::filesystem::path& destination,
                                                         const std::filesystem::path& part);

// Bytes to a file through an 8 KiB buffer; every write goes through the file layer.
class ExportWriter {
  public:
    ExportWriter(platform::File& file, const platform::FileLayer& layer)
        : file_(file), layer_(layer) {}
    Result<void, platform::SystemError> write(std::string_view bytes);
    Result<void, platform::SystemError> flush_buffer();

  private:
    platform::File& file_;
    const platform::FileLayer& layer_;
    std::string buffer_;
};

// The eight header lines of the selection; kind 21 when its search text cannot be encoded.
Result<std::string, InvestigationError> format_export_header(const LoadedFilterResult& selection);

// Writes the header lines in one write; the writer's error when it fails.
Result<void, InvestigationError> write_export_header(ExportWriter& writer,
                                                     const LoadedFilterResult& selection);

// Asks the service to authorize `phase` of the export `operation_id` after reading the
// recording again: still the same, viewable and downloadable.
Result<void, InvestigationError> authorize_filtered_export(const ServiceCall& call,
                                                           const LoadedFilterResult& selection,
                                                           std::string_view operation_id,
                                                           std::string_view phase);

// The body of the export worker.
FilteredTextExportAnswer export_filtered_text(const FilteredTextExportJob& job,
                                              const SharedCancelFlag& cancel);

}  // namespace morvel
