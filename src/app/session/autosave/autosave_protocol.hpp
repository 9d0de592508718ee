// The messages between a monitor and its autosave worker ("morvel-autosave"), and the link
// through which the monitor holds the worker.
//
// The monitor sends AutosaveCommands over a bounded channel and applies the worker's
// AutosaveReplies in its pump; replies come in the order of the commands that caused them.
// A payload is one log line with its line feed; the worker treats it as opaque bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/channel.hpp"
#include "support/worker.hpp"

namespace morvel {

// Places in each of the two channels: commands to the worker and replies from it.
inline constexpr std::size_t kAutosaveChannelCapacity = 64;

// What Start carries.
struct AutosaveSettings {
    // Base path of the log: its folder, stem and extension name every log file.
    std::filesystem::path path;
    // Rotation limit in MB of 1,048,576 bytes.
    std::uint64_t limit_mb = 25;
    // Number in the name of the first file opened with these settings; 0 means no number.
    std::uint32_t next_log_number = 0;

    friend bool operator==(const AutosaveSettings&, const AutosaveSettings&) = default;
};

// One payload: a log line with its line feed, and the id of the record it came from.
struct AutosaveWrite {
    std::string payload;
    std::uint64_t id = 0;

    friend bool operator==(const AutosaveWrite&, const AutosaveWrite&) = default;
};

// A payload that was not written, kept by the monitor until it is exported.
struct UnsavedPayload {
    AutosaveWrite request;
    // Leading bytes of the payload that the worker confirmed as written before it failed;
    // 0 for a payload that never reached the worker.
    std::uint64_t written_prefix_bytes = 0;

    friend bool operator==(const UnsavedPayload&, const UnsavedPayload&) = default;
};

// The commands, in this order.
struct AutosaveStart {
    AutosaveSettings settings;
    friend bool operator==(const AutosaveStart&, const AutosaveStart&) = default;
};
struct AutosaveSetLimit {
    std::uint64_t limit_mb = 0;
    friend bool operator==(const AutosaveSetLimit&, const AutosaveSetLimit&) = default;
};
struct AutosaveExportUnsaved {
    std::filesystem::path target;
    std::vector<UnsavedPayload> payloads;  // a copy of the monitor's list
    friend bool operator==(const AutosaveExportUnsaved&, const AutosaveExportUnsaved&) = default;
};
struct AutosaveFinalize {
    friend bool operator==(const AutosaveFinalize&, const AutosaveFinalize&) = default;
};
struct AutosaveShutdown {
    friend bool operator==(const AutosaveShutdown&, const AutosaveShutdown&) = default;
};

using AutosaveCommand = std::variant<AutosaveStart, AutosaveWrite, AutosaveSetLimit,
                                     AutosaveExportUnsaved, AutosaveFinalize, AutosaveShutdown>;

// Why a command failed, in this order.
enum class AutosaveFailureKind : std::uint8_t {
    FileUnavailable,
    WriteFailed,
    SyncFailed,
    ExportFailed,
};

// The notice title of the failure kind.
std::string_view autosave_failure_title(AutosaveFailureKind kind);

// The replies, in this order.
struct AutosaveOpened {
    std::filesystem::path path;       // the new log file
    std::uint32_t next_log_number = 0;  // for the file after it
    friend bool operator==(const AutosaveOpened&, const AutosaveOpened&) = default;
};
struct AutosaveProgress {
    std::uint64_t id = 0;             // the written record
    std::uint64_t bytes_written = 0;  // of this payload
    std::uint64_t bytes_in_file = 0;  // now in the current file
    friend bool operator==(const AutosaveProgress&, const AutosaveProgress&) = default;
};
struct AutosaveFinalizeDone {
    friend bool operator==(const AutosaveFinalizeDone&, const AutosaveFinalizeDone&) = default;
};
struct AutosaveAcknowledged {
    friend bool operator==(const AutosaveAcknowledged&, const AutosaveAcknowledged&) = default;
};
struct AutosaveUnsavedExported {
    std::filesystem::path path;
    std::uint64_t count = 0;  // payloads written
    friend bool operator==(const AutosaveUnsavedExported&, const AutosaveUnsavedExported&) =
        default;
};
struct AutosaveFailed {
    AutosaveCommand command;  // the very command that failed, returned to the monitor
    std::string error;        // the system's text, or the worker's own
    std::uint64_t confirmed_bytes = 0;  // of a Write's payload, written before the failure
    AutosaveFailureKind kind = AutosaveFailureKind::WriteFailed;
    friend bool operator==(const AutosaveFailed&, const AutosaveFailed&) = default;
};
struct AutosaveFinished {
    std::optional<std::string> sync_error;  // of the final sync
    friend bool operator==(const AutosaveFinished&, const AutosaveFinished&) = default;
};

using AutosaveReply =
    std::variant<AutosaveOpened, AutosaveProgress, AutosaveFinalizeDone, AutosaveAcknowledged,
                 AutosaveUnsavedExported, AutosaveFailed, AutosaveFinished>;

// A monitor's hold on its worker: the command sender, the reply receiver and the thread.
struct AutosaveLink {
    Sender<AutosaveCommand> commands;
    Receiver<AutosaveReply> replies;
    WorkerHandle<void> worker;
};

// The (record id, bytes) of the last write the worker reported.
struct AutosaveLastWritten {
    std::uint64_t id = 0;
    std::uint64_t bytes = 0;
    friend bool operator==(const AutosaveLastWritten&, const AutosaveLastWritten&) = default;
};

}  // namespace morvel
