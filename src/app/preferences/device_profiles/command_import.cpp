/*
 * Turns a command CSV file into a checked command list on a worker thread. The thread reads the
 * file within a size bound, checks its encoding, then cuts it into lines, splits each into two
 * fields and validates the resulting command. The first failure at any stage ends the import with
 * a sentence for the operator, so a partial list is never returned. The starter hands back a
 * worker that the caller polls for the one answer.
 */
#include "app/preferences/device_profiles/command_import.hpp"

#include <cstdint>
#include <span>
#include <unordered_set>

#include "app/preferences/device_profiles/csv_line_error.hpp"
#include "platform/read_bounded.hpp"
#include "support/text_helpers.hpp"
#include "support/text_rules.hpp"
#include "support/utf8.hpp"

namespace morvel {
namespace {


const char* const kHeaderText = "Use the CSV header name,command.";

}  // namespace

Result<CsvField, std::string> parse_csv_field(std::string_view text) {
    if (text.empty() || text.front() != '"') {
        const std::size_t comma = text.find(',');
        // Without a comma the count is npos, so the field takes the whole text.
        const std::string_view field = text.substr(0, comma);
        if (field.find('"') != std::string_view::npos) {
            return err(std::string("Quote the entire field and double any embedded quotes."));
        }
        CsvField out{std::string(field), std::nullopt};
        // "Reboot," leaves an empty rest while "Reboot" leaves none; callers count fields by that
        // difference.
        if (comma != std::string_view::npos)
            out.rest = text.substr(comma + 1);
        return out;
    }
    CsvField out;
    // Scans from quote to quote. For "a""b",c the first quote found is at 2 and is doubled, so a"
    // is collected and the scan resumes at 4; the next, at 5, is followed by a comma, giving the
    // text a"b and the rest c.
    std::size_t pos = 1;
    for (;;) {
        const std::size_t quote = text.find('"', pos);
        if (quote == std::string_view::npos) {
            return err(std::string("A quoted field must close on the same line."));
        }
        out.text.append(text.substr(pos, quote - pos));
        // Must come before the look at the next character, which doesn't exist when the quote ends
        // the text.
        if (quote + 1 == text.size())
            return out;
        const char next = text[quote + 1];
        if (next == '"') {
            out.text.push_back('"');
            pos = quote + 2;
        } else if (next == ',') {
            // If the comma is the last character, quote + 2 equals the size and substr gives an
            // empty view, so a further empty field is still reported.
            out.rest = text.substr(quote + 2);
            return out;
        } else {
            return err(std::string("A closing quote must end a field."));
        }
    }
}

Result<std::pair<std::string, std::string>, std::string> split_command_csv_line(
    std::string_view line) {
    auto first = parse_csv_field(line);
    if (!first)
        return err(std::move(first).error());
    if (!first->rest)
        return err(std::string("Expected two fields: name,command."));
    // The rest is a view into the line itself, not into the first field's text.
    auto second = parse_csv_field(*first->rest);
    if (!second)
        return err(std::move(second).error());
    // A trailing comma counts as a third field, so a,b, is refused too.
    if (second->rest) {
        return err(std::string("Expected two fields. Put fields containing commas in quotes."));
    }
    return std::pair{std::move(first->text), std::move(second->text)};
}

CommandImportResult parse_command_csv(std::string_view text) {
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);

    bool header_seen = false;
    std::vector<DeviceCommand> commands;
    std::unordered_set<std::string> seen_commands;
    std::uint64_t line_number = 0;
    while (!text.empty()) {
        // Counted before empty lines are skipped, so reported numbers match what an editor shows.
        ++line_number;
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        // A last line without LF empties the text, which ends the loop after that line is handled.
        text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty())
            continue;

        if (!header_seen) {
            auto fields = split_command_csv_line(line);
            // Names are compared after unquoting and trimming, but with exact case: "name" ,
            // command passes only if nothing follows the closing quote before the comma, while
            // Name,command is refused.
            if (!fields || trim_unicode_white_space(fields->first) != "name" ||
                trim_unicode_white_space(fields->second) != "command") {
                return err(std::string(kHeaderText));
            }
            header_seen = true;
            continue;
        }

        const auto line_error = [&](std::string message) {
            return err(format_csv_line_error(line_number, std::move(message)));
        };
        // Tested before the line is parsed: the 128th command is accepted, and a 129th non-empty
        // line gets this message even if it is malformed.
        if (commands.size() >= kMaxCommandsPerDevice) {
            return line_error("import up to " + std::to_string(kMaxCommandsPerDevice) +
                              " commands per device.");
        }
        auto fields = split_command_csv_line(line);
        if (!fields)
            return line_error(std::move(fields).error());
        DeviceCommand command{std::move(fields->first), std::move(fields->second)};
        // Validation trims the command in place, so the duplicate test below compares trimmed
        // texts: AT and AT with spaces around it count as the same command.
        if (auto checked = validate_device_command(command); !checked) {
            return line_error(std::move(checked).error());
        }
        if (!seen_commands.insert(command.command).second) {
            return line_error("this command already appears in the file.");
        }
        commands.push_back(std::move(command));
    }
    // Reached with no header when the text is empty or holds only empty lines.
    if (!header_seen)
        return err(std::string(kHeaderText));
    if (commands.empty())
        return err(std::string("Add at least one command below the CSV header."));
    return commands;
}

CommandImportResult run_command_import(const std::filesystem::path& path) {
    // Only a regular file is opened: opening a FIFO blocks until a writer comes, and a
    // terminal or other device may never end its read, either of which keeps the import
    // running for ever.
    auto read = platform::read_bounded(path, kCommandCsvMaxBytes);
    if (!read) {
        const platform::BoundedReadError& e = read.error();
        // The first two kinds have fixed messages; a system failure goes on to the next switch,
        // which words it by the step that failed.
        switch (e.kind) {
            case platform::BoundedReadErrorKind::NotRegular:
                return err(std::string("Select a regular CSV file."));
            case platform::BoundedReadErrorKind::TooLarge:
                return err(std::string("The command CSV exceeds 256 KiB."));
            case platform::BoundedReadErrorKind::System:
                break;
        }
        switch (e.step) {
            case platform::BoundedReadStep::Inspect:
            case platform::BoundedReadStep::Open:
            case platform::BoundedReadStep::Lock:
                return err(as_sentence("Could not open command CSV: " + e.system.text));
            case platform::BoundedReadStep::InspectOpened:
                return err(as_sentence("Could not inspect command CSV: " + e.system.text));
            case platform::BoundedReadStep::Read:
                break;
        }
        return err(as_sentence("Could not read command CSV: " + e.system.text));
    }
    std::string bytes = std::move(*read);
    // Checked before parsing because parse_command_csv expects valid UTF-8.
    if (!is_valid_utf8(bytes))
        return err(std::string("Save the command CSV with UTF-8 encoding."));
    return parse_command_csv(bytes);
}

Result<CommandImportWorker, std::string> start_command_import(std::filesystem::path path) {
    // The path is moved into the closure, so the thread owns it and doesn't depend on the caller's
    // lifetime. A failed send is deliberately ignored.
    auto worker = spawn_answer_worker<CommandImportResult>(
        "morvel-command-import", [path = std::move(path)](Sender<CommandImportResult> answer) {
            (void)answer.try_send(run_command_import(path));
        });
    if (!worker)
        return err(as_sentence("Could not start the command import: " + worker.error()));
    return std::move(worker).value();
}

std::optional<CommandImportResult> poll_command_import(CommandImportWorker& worker) {
    // A filler value that try_recv overwrites through its argument; it is returned only after
    // Received.
    CommandImportResult result = err(std::string());
    switch (worker.answer.try_recv(result)) {
        case RecvStatus::Received:
            return result;
        case RecvStatus::Disconnected:
            return CommandImportResult(
                err(std::string("The device command import stopped unexpectedly.")));
        default:
            return std::nullopt;
    }
}

}  // namespace morvel
