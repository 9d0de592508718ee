// The export of unsaved autosave payloads: a pretty-printed JSON document (two spaces per
// level, no line feed after the closing brace) with the members, in this order:
//
//   "notice": a fixed sentence about replaying the payloads;
//   "records": one object per payload, in the monitor's order, with "request" ({"id": number,
//              "payload": the whole payload as a string}) and "written_prefix_bytes" (number).
//
// The document is written to a temporary file beside the target, flushed, and published
// under the target's name without replacing a file there; after a failure the temporary is
// gone and the name stays free.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/session/autosave/autosave_protocol.hpp"
#include "platform/system_error.hpp"
#include "support/result.hpp"

namespace morvel {

inline constexpr char kUnsavedExportNotice[] =
    "Complete unsaved payloads. The original autosave file may already contain each record's "
    "confirmed written prefix; replaying whole records can duplicate those bytes.";

// The JSON document of the payloads.
std::string unsaved_export_document(const std::vector<UnsavedPayload>& payloads);

// Writes the document to a new file at `target`.
Result<void, platform::SystemError> write_unsaved_export(
    const std::filesystem::path& target, const std::vector<UnsavedPayload>& payloads);

}  // namespace morvel
