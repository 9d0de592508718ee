// Import of a device's command library from a CSV file, on the "morvel-command-import"
// thread.
//
// The file: UTF-8 (an optional byte order mark is skipped), at most 262,144 bytes. Lines are
// cut at LF; a CR right before the LF goes with it, any other CR stays in the line. Empty
// lines are skipped but keep their numbers (line 1 is the first line after the byte order
// mark). The first non-empty line is the header `name,command` (each name may carry white
// space around it or be quoted); every further non-empty line is one command:
//
//   name,command
//   Reboot,reset now
//   "Set ""mode""","mode 2,fast"
//
// A field that starts with a double quote is quoted: it ends at a lone closing quote, which
// must be followed by a comma or the end of the line; a doubled quote inside stands for one.
// Any other field runs to the next comma and may hold no double quote. Each line holds
// exactly two fields. Names (1–64 characters) and commands (1–4094 characters, at most
// 4094 UTF-8 bytes) are trimmed and checked like the fields of a device profile; a command
// may appear only once in a file, names may repeat; at most 128 commands.
//
// An import gives the whole list in file order or one sentence naming the first problem,
// never a part of a file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/preferences/device_profiles/device_profile.hpp"
#include "support/result.hpp"
#include "support/worker.hpp"

namespace morvel {

inline constexpr std::size_t kCommandCsvMaxBytes = 262144;

using CommandImportResult = Result<std::vector<DeviceCommand>, std::string>;

// One field of a line, and what follows the comma that ended it (none when the field ran to
// the end of the line).
struct CsvField {
    std::string text;
    std::optional<std::string_view> rest;
};

Result<CsvField, std::string> parse_csv_field(std::string_view text);

// The two fields of a line, untrimmed.
Result<std::pair<std::string, std::string>, std::string> split_command_csv_line(
    std::string_view line);

// Parses the text of a file (valid UTF-8).
CommandImportResult parse_command_csv(std::string_view text);

// Reads and parses the file at `path`: the body of the import thread.
CommandImportResult run_command_import(const std::filesystem::path& path);

using CommandImportWorker = AnswerWorker<CommandImportResult>;

// Starts run_command_import on its own thread. Refused with "Could not start the command
// import: " and the system's text.
Result<CommandImportWorker, std::string> start_command_import(std::filesystem::path path);

// The import's answer once it has come, without waiting: the thread's result, or "The device
// command import stopped unexpectedly." when the thread ended without one. Nothing while it
// still runs.
std::optional<CommandImportResult> poll_command_import(CommandImportWorker& worker);

}  // namespace morvel
