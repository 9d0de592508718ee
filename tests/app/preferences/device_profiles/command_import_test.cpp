/*
 * Checks how CSV text becomes a list of DeviceCommand values, from splitting one field up to
 * importing a file on a worker thread. The table tests hand text to parse_command_csv and compare
 * the whole list or the exact error text. The fixture tests write real files for
 * run_command_import, which adds checks on file kind, size and encoding before the same header
 * error can appear. The last two tests cover the worker's channel, once with a real thread and
 * once with a sender the test holds itself.
 */
#include "app/preferences/device_profiles/command_import.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../../platform/temp_folder.hpp"

namespace morvel {
namespace {

using Commands = std::vector<DeviceCommand>;

// Accepted input gives a text that equals no expected error, so a case wrongly let through fails
// as a plain mismatch and error() is not read from a success.
std::string error_of(std::string_view text) {
    auto parsed = parse_command_csv(text);
    if (parsed.ok())
        return "(accepted)";
    return parsed.error();
}

TEST(CommandCsv, ReadsCommandsInFileOrder) {
    // In the quoted case the outer quotes go and each doubled quote becomes one, so the name reads
    // Set "mode", while the comma in the command stays data. Blank lines are skipped even before
    // the header, and header names are trimmed of a no-break space (C2 A0) too.
    const struct {
        const char* name;
        std::string text;
        Commands expected;
    } cases[] = {
        {"plain",
         "name,command\nReboot,reset now\nStatus,stat\n",
         {{"Reboot", "reset now"}, {"Status", "stat"}}},
        {"quoted comma and doubled quote",
         "name,command\n\"Set \"\"mode\"\"\",\"mode 2,fast\"",
         {{"Set \"mode\"", "mode 2,fast"}}},
        {"byte order mark, CR LF, trimmed fields",
         "\xEF\xBB\xBFname,command\r\n  Boot , go  \r\n",
         {{"Boot", "go"}}},
        {"quoted and padded header", "\"name\",\"command\"\nA,a", {{"A", "a"}}},
        {"spaces around header names", " name\xC2\xA0, command \nA,a", {{"A", "a"}}},
        {"blank lines", "\n\nname,command\n\nA,a\n\r\n\nB,b\n\n", {{"A", "a"}, {"B", "b"}}},
        {"same name, other commands", "name,command\nX,one\nX,two", {{"X", "one"}, {"X", "two"}}},
        {"empty quoted field then text", "name,command\n\"A\",\"\"\"\"", {{"A", "\""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = parse_command_csv(c.text);
        // Must be an ASSERT, since the next line dereferences the result; a failure therefore ends
        // the test and skips the remaining cases.
        ASSERT_TRUE(parsed.ok()) << parsed.error();
        EXPECT_EQ(*parsed, c.expected);
    }
}

TEST(CommandCsv, EveryRefusalNamesItsLine) {
    // One character over the 64 a name may have.
    const std::string long_name(65, 'n');
    std::string two_byte_command;
    // 2048 characters pass the limit of 4094 characters, but their 4096 bytes do not pass the
    // limit of 4094 bytes, so only the byte check can refuse this command.
    for (int i = 0; i < 2048; ++i)
        two_byte_command += "\xC3\xA9";  // 2048 characters, 4096 bytes

    const struct {
        const char* name;
        std::string text;
        std::string error;
    } cases[] = {
        {"empty text", "", "Use the CSV header name,command."},
        {"blank lines only", "\n\r\n\n", "Use the CSV header name,command."},
        {"capitalised header", "Name,Command\nA,a", "Use the CSV header name,command."},
        {"header of one field", "name\nA,a", "Use the CSV header name,command."},
        {"header of three fields", "name,command,x\nA,a", "Use the CSV header name,command."},
        {"header alone", "name,command\n\n", "Add at least one command below the CSV header."},
        {"one field", "name,command\nReboot", "CSV line 2: Expected two fields: name,command."},
        {"three fields", "name,command\nA,b,c",
         "CSV line 2: Expected two fields. Put fields containing commas in quotes."},
        {"stray quote", "name,command\nA,say \"hi\"",
         "CSV line 2: Quote the entire field and double any embedded quotes."},
        {"space before quote", "name,command\n \"A\",a",
         "CSV line 2: Quote the entire field and double any embedded quotes."},
        {"open quote", "name,command\n\"A,a",
         "CSV line 2: A quoted field must close on the same line."},
        {"text after closing quote", "name,command\n\"A\" ,a",
         "CSV line 2: A closing quote must end a field."},
        {"text after closing quote, second field", "name,command\nA,\"a\"b",
         "CSV line 2: A closing quote must end a field."},
        {"blank name", "name,command\n  ,a",
         "CSV line 2: Command name must contain 1\xE2\x80\x93"
         "64 characters."},
        {"long name", "name,command\n" + long_name + ",a",
         "CSV line 2: Command name must contain 1\xE2\x80\x93"
         "64 characters."},
        {"tab in name", "name,command\nA\t,a",
         "CSV line 2: Command name cannot contain control characters."},
        {"empty command", "name,command\nA,",
         "CSV line 2: Command must contain 1\xE2\x80\x93"
         "4094 characters."},
        {"long command", "name,command\nA," + std::string(4095, 'c'),
         "CSV line 2: Command must contain 1\xE2\x80\x93"
         "4094 characters."},
        {"command bytes", "name,command\nA," + two_byte_command,
         "CSV line 2: Command exceeds 4094 UTF-8 bytes."},
        {"lone CR at the end", "name,command\nA,a\r",
         "CSV line 2: Command cannot contain control characters."},
        {"CR inside a line", "name,command\nA,a\rb\n",
         "CSV line 2: Command cannot contain control characters."},
        {"duplicate after trimming", "name,command\nA,go\nB, go ",
         "CSV line 3: this command already appears in the file."},
        {"physical line numbers", "name,command\n\nA,a\n\nB\n",
         "CSV line 5: Expected two fields: name,command."},
        {"line numbers start after the byte order mark", "\xEF\xBB\xBF\nname,command\nA",
         "CSV line 3: Expected two fields: name,command."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of(c.text), c.error);
    }
}

TEST(CommandCsv, CommandBounds) {
    // The longest command accepted; the refusal table holds the same row with 4095.
    auto exact = parse_command_csv("name,command\nA," + std::string(4094, 'c'));
    ASSERT_TRUE(exact.ok());
    EXPECT_EQ((*exact)[0].command.size(), 4094u);

    std::string text = "name,command\n";
    for (int i = 0; i < 128; ++i)
        text += "C" + std::to_string(i) + ",cmd " + std::to_string(i) + "\n";
    auto full = parse_command_csv(text);
    ASSERT_TRUE(full.ok());
    EXPECT_EQ(full->size(), 128u);
    EXPECT_EQ(full->back().command, "cmd 127");

    // The bound comes before the line is read: even a malformed 129th line says so.
    EXPECT_EQ(error_of(text + "\nX,cmd 128\n"),
              "CSV line 131: import up to 128 commands per device.");
    EXPECT_EQ(error_of(text + "\"broken"), "CSV line 130: import up to 128 commands per device.");
}

TEST(CommandCsv, FieldsAndRests) {
    auto quoted_end = parse_csv_field("\"a,b\"");
    ASSERT_TRUE(quoted_end.ok());
    EXPECT_EQ(quoted_end->text, "a,b");
    // No rest means the line ended with this field, whereas an empty rest, as below, means a comma
    // came last and one more empty field follows.
    EXPECT_FALSE(quoted_end->rest.has_value());

    auto quoted_comma = parse_csv_field("\"\",");
    ASSERT_TRUE(quoted_comma.ok());
    EXPECT_EQ(quoted_comma->text, "");
    ASSERT_TRUE(quoted_comma->rest.has_value());
    EXPECT_EQ(*quoted_comma->rest, "");

    auto unquoted = parse_csv_field(" a ,b,c");
    ASSERT_TRUE(unquoted.ok());
    // Spaces survive at this level; trimming belongs to a later step. Only the first comma is
    // consumed, so the rest is still unsplit.
    EXPECT_EQ(unquoted->text, " a ");
    EXPECT_EQ(*unquoted->rest, "b,c");

    // Two empty fields are a valid split; refusing a blank name or command is left to
    // parse_command_csv.
    auto split = split_command_csv_line(",");
    ASSERT_TRUE(split.ok());
    EXPECT_EQ(split->first, "");
    EXPECT_EQ(split->second, "");
}

// GoogleTest builds a new fixture object for each test, so each has its own folder_ and file names
// cannot clash between tests.
class CommandImportFile : public ::testing::Test {
  protected:
    std::filesystem::path write(const std::string& name, const std::string& bytes) {
        const auto path = folder_ / name;
        testing::write_whole_file(path, bytes);
        return path;
    }
    std::string error_of_file(const std::filesystem::path& path) {
        auto result = run_command_import(path);
        return result.ok() ? "(accepted)" : result.error();
    }
    testing::TempFolder folder_;
};

// 128 commands padded with blank lines to exactly `size` bytes.
std::string csv_of_size(std::size_t size) {
    std::string text = "name,command\n";
    for (int i = 0; i < 128; ++i) {
        // The index at the start of the command keeps the rows distinct, and at most 2003
        // characters stay within the command limit.
        text += "C" + std::to_string(i) + "," + std::to_string(i) + std::string(2000, 'x') + "\n";
    }
    // Header and rows come to 256945 bytes, so for 262144 this appends 5199 newlines. A size below
    // 256945 would cut rows off instead.
    text.resize(size, '\n');
    return text;
}

TEST_F(CommandImportFile, SizeBound) {
    auto exact = run_command_import(write("exact.csv", csv_of_size(262144)));
    ASSERT_TRUE(exact.ok()) << exact.error();
    EXPECT_EQ(exact->size(), 128u);
    // One byte over the limit. The extra byte is a newline, harmless to the parser, so only the
    // size can cause the refusal.
    EXPECT_EQ(error_of_file(write("over.csv", csv_of_size(262145))),
              "The command CSV exceeds 256 KiB.");
    EXPECT_EQ(error_of_file(write("huge.csv", csv_of_size(4 * 262144))),
              "The command CSV exceeds 256 KiB.");
}

TEST_F(CommandImportFile, Refusals) {
    // "name,command\nA,a\n" in UTF-16 LE with its byte order mark.
    std::string utf16 = "\xFF\xFE";
    for (char ch : std::string("name,command\nA,a\n")) {
        utf16 += ch;
        utf16 += '\0';
    }
    EXPECT_EQ(error_of_file(write("utf16.csv", utf16)),
              "Save the command CSV with UTF-8 encoding.");
    // E9 opens a three-byte UTF-8 sequence, and the comma after it cannot continue one.
    EXPECT_EQ(error_of_file(write("latin1.csv", "name,command\nCaf\xE9,x\n")),
              "Save the command CSV with UTF-8 encoding.");

    std::filesystem::create_directory(folder_ / "folder.csv");
    EXPECT_EQ(error_of_file(folder_ / "folder.csv"), "Select a regular CSV file.");

    const auto target = write("target.csv", "name,command\nA,a\n");
    // The target is a valid CSV, so the refusal shows that the link itself is judged and not what
    // it points to.
    std::filesystem::create_symlink(target, folder_ / "link.csv");
    EXPECT_EQ(error_of_file(folder_ / "link.csv"), "Select a regular CSV file.");

    // A FIFO would block the open until a writer came: refused before it is opened.
    ASSERT_EQ(::mkfifo((folder_ / "pipe.csv").c_str(), 0600), 0);
    EXPECT_EQ(error_of_file(folder_ / "pipe.csv"), "Select a regular CSV file.");
    EXPECT_EQ(error_of_file("/dev/null"), "Select a regular CSV file.");

    // rfind from position 0 can match only at the start, so this checks the prefix and leaves the
    // reason after it open.
    EXPECT_EQ(error_of_file(folder_ / "missing.csv").rfind("Could not open command CSV: ", 0), 0u);
    // An empty regular file passes the file checks and is refused by the parser, for its missing
    // header.
    EXPECT_EQ(error_of_file(write("empty.csv", "")), "Use the CSV header name,command.");
}

TEST_F(CommandImportFile, RunsOnItsOwnThread) {
    auto worker = start_command_import(write("ok.csv", "name,command\nPing,ping\n"));
    ASSERT_TRUE(worker.ok());
    EXPECT_EQ(worker->thread.name(), "morvel-command-import");
    // The answer comes over the worker's one-slot channel; polling never waits.
    CommandImportResult result = err(std::string());
    // The wait is bounded so that a worker that never answers fails the test instead of hanging
    // it.
    ASSERT_EQ(worker->answer.recv_for(std::chrono::seconds(30), result), RecvStatus::Received);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(*result, (Commands{{"Ping", "ping"}}));
}

TEST(CommandImportPoll, AnswerNothingYetOrAThreadThatEndedWithoutOne) {
    auto [sender, receiver] = make_channel<CommandImportResult>(1);
    // The handle is default-constructed, so what the poll sees depends only on the sender kept by
    // this test.
    CommandImportWorker worker{WorkerHandle<void>(), std::move(receiver)};
    EXPECT_FALSE(poll_command_import(worker).has_value());  // still running
    ASSERT_EQ(sender.try_send(CommandImportResult(Commands{{"Ping", "ping"}})), SendStatus::Sent);
    auto answered = poll_command_import(worker);
    ASSERT_TRUE(answered.has_value());
    // Two layers: the optional tells whether there is news at all, the result inside it whether
    // the import succeeded.
    EXPECT_EQ(answered->value(), (Commands{{"Ping", "ping"}}));

    { auto gone = std::move(sender); }
    // The sender was destroyed at the end of the block above and the one answer is already taken.
    // The poll reports the closed channel as an error, not as an empty optional, which would read
    // as still running.
    auto ended = poll_command_import(worker);
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->error(), "The device command import stopped unexpectedly.");
}

}  // namespace
}  // namespace morvel
