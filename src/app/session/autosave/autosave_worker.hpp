// The body of the autosave worker, one thread per monitor that uses autosave. It alone owns
// the open text log: it writes each payload with one write call, rotates the log by size into
// a new file before a payload would pass the limit (a payload is never split, so a file may
// end exactly at the limit and a payload longer than the limit goes alone into a fresh file),
// exports unsaved payloads as a JSON document, and answers every command, in order.
//
// A failed write, sync or open leaves the worker failed: writes are refused until a Start
// succeeds. The log is flushed to the disk only at a rotation, Start, Finalize, Shutdown and
// after an export; a new log's folder is synced once, after the log's first write, so that a
// crash keeps the log's name.
#pragma once

#include <cstdint>

#include "app/session/autosave/autosave_log_file.hpp"
#include "app/session/autosave/autosave_protocol.hpp"
#include "support/channel.hpp"

namespace morvel {

// One MB of the rotation limit.
inline constexpr std::uint64_t kAutosaveBytesPerMb = 1'048'576;
// Limits of this many MB or more never rotate.
inline constexpr std::uint64_t kAutosaveUnlimitedMb = std::uint64_t{1} << 44;

inline constexpr char kAutosaveWriteBeforeStartText[] = "Start autosave before writing";
inline constexpr char kAutosaveRestartRequiredText[] =
    "Autosave requires an explicit restart after failure";

// Serves commands until Shutdown, until the command channel is closed and empty (handled as
// Shutdown), or until a reply cannot be delivered (the log is then closed without a sync).
void run_autosave_worker(Receiver<AutosaveCommand> commands, Sender<AutosaveReply> replies,
                         const LogOpener& opener);

}  // namespace morvel
