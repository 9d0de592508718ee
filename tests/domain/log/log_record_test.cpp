/*
 * Checks how one line of log text becomes a record, and how that record's fields behave when it is
 * copied, moved or changed. The first tests hold small tables and single lines with hand-written
 * results. The last two compare records with the step-by-step functions in morvel::reference, once
 * for chosen lines including very long ones and once for random mixtures. There the line is first
 * cleaned of colour codes, level, tag and message are worked out from the cleaned text, and raw is
 * compared with the line as it was given.
 */
#include "domain/log/log_record.hpp"

#include <gtest/gtest.h>

#include <random>

#include "domain/log/plain_log_rules.hpp"
#include "support/text_rules.hpp"

namespace morvel {
namespace {

TEST(LogRecord, ParsesLines) {
    struct Case {
        std::string line;
        LogLevel level;
        // Holds std::nullopt where no bracketed word qualifies, which is different from an empty
        // tag.
        std::optional<std::string> tag;
        std::string message;
    };
    // A tag is a word right after "][" that starts with a letter and is followed by "] ", and the
    // last such word wins. The message is what follows the last "]", trimmed, or the whole
    // untrimmed line if nothing is left. So "[t][one] x][two]y" has the tag "one", because "two"
    // has no space after its bracket, and the message "y".
    const Case cases[] = {
        {"", LogLevel::Log, std::nullopt, ""},
        {"   no bracket  ", LogLevel::Log, std::nullopt, "   no bracket  "},
        {"  [12:00:01]", LogLevel::Log, std::nullopt, "  [12:00:01]"},
        {"[12:00:01]   ", LogLevel::Log, std::nullopt, "[12:00:01]   "},
        {"[12:00:01][I][wifi] connected", LogLevel::Log, "wifi", "connected"},
        {"[ERROR][net] timeout", LogLevel::Error, "net", "timeout"},
        {"[INFO] started", LogLevel::Info, std::nullopt, "started"},
        {"[a][b]c", LogLevel::Log, std::nullopt, "c"},
        {"[A][1x] m", LogLevel::Log, std::nullopt, "m"},
        {"[a][one] [b][two] msg", LogLevel::Log, "two", "msg"},
        {"[t][tag_9] x", LogLevel::Log, "tag_9", "x"},
        {"[t][tag]", LogLevel::Log, std::nullopt, "[t][tag]"},
        {"[t][tag]  ", LogLevel::Log, "tag", "[t][tag]  "},
        {"[t][ta-g] x", LogLevel::Log, std::nullopt, "x"},
        {"[t][one] x][two]y", LogLevel::Log, "one", "y"},
        // Unicode white space is trimmed from the message: U+00A0 and U+3000.
        {"[x] \xC2\xA0msg \xE3\x80\x80", LogLevel::Log, std::nullopt, "msg"},
        // The invalid-UTF-8 rendering of a line is an ordinary text.
        {"[Morvel invalid UTF-8 bytes: FF 41]", LogLevel::Log, std::nullopt,
         "[Morvel invalid UTF-8 bytes: FF 41]"},
    };
    for (const Case& c : cases) {
        const LogRecord record = build_log_record(7, c.line);
        EXPECT_EQ(record.level, c.level) << c.line;
        EXPECT_EQ(record.tag(), c.tag) << c.line;
        EXPECT_EQ(record.message(), c.message) << c.line;
        EXPECT_EQ(record.raw(), c.line);
        EXPECT_EQ(record.id, 7u);
        // The line's own "[12:00:01]" is not taken as the timestamp: without set_timestamp the
        // record says "unknown".
        EXPECT_EQ(record.timestamp(), "unknown");
    }
}

TEST(LogRecord, LevelWords) {
    struct Case {
        const char* line;
        LogLevel level;
    };
    // Level words match in any case and inside longer words, and severity decides rather than
    // position: "info then ERROR" is Error although "info" comes first. Single letters such as
    // "[E]" do not count.
    const Case cases[] = {
        {"boot ok", LogLevel::Log},        {"an error here", LogLevel::Error},
        {"terrors", LogLevel::Error},      {"WARNING: low", LogLevel::Warn},
        {"INFORMATION", LogLevel::Info},   {"info then ERROR", LogLevel::Error},
        {"warn and info", LogLevel::Warn}, {"Debugging", LogLevel::Debug},
        {"verbose", LogLevel::Verbose},    {"stack TRACE", LogLevel::Verbose},
        {"[I] [W] [E]", LogLevel::Log},    {"ERRO R", LogLevel::Log},
        {"\xC3\x89RROR", LogLevel::Log},  // É is no ASCII letter
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_log_level(c.line), c.level) << c.line;
}

TEST(LogRecord, CleansColourCodesOnly) {
    struct Case {
        std::string line;
        std::string cleaned;
    };
    const Case cases[] = {
        {"a\x1B[31mb", "ab"},
        {"\x1B[m", ""},
        {"\x1B[1;31;40mx\x1B[0m", "x"},
        {"\x1B[31", "\x1B[31"},        // ends before the "m"
        {"\x1B[?25hx", "\x1B[?25hx"},  // a question mark: no colour code
        {"\x1B[2J", "\x1B[2J"},        // another final letter
        {"\x1B"
         "x",
         "\x1B"
         "x"},                         // no "["
        {"\x1B[\x1B[31mx", "\x1B[x"},  // the scan resumes after the "["
        {"\x1B\x1B[0mx",
         "\x1B"
         "x"},
        {"plain [text]", "plain [text]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clean_log_line(c.line), c.cleaned) << c.cleaned;
}

TEST(LogRecord, ColourCodesAreRemovedBeforeParsingButKeptInRaw) {
    // Without its colour codes the line reads "[12:00][Info][app] ready". "Info" gives the level
    // but is no tag, since "[" and not a space follows its bracket.
    const std::string line = "\x1B[32m[12:00][\x1B[1mInfo\x1B[0m][app] \x1B[33mready\x1B[0m";
    const LogRecord record = build_log_record(1, line);
    EXPECT_EQ(record.level, LogLevel::Info);
    EXPECT_EQ(record.tag(), "app");
    EXPECT_EQ(record.message(), "ready");
    EXPECT_EQ(record.raw(), line);

    // A code that is not a colour code stays in the message.
    const LogRecord kept = build_log_record(2, "[x] \x1B[?1h warn");
    EXPECT_EQ(kept.message(), "\x1B[?1h warn");
    // The level is looked for in the whole line, so a word in the message sets it too.
    EXPECT_EQ(kept.level, LogLevel::Warn);
}

TEST(LogRecord, ExportLine) {
    const std::string line = format_log_export_line("12:00:01.250", LogLevel::Warn, "low battery");
    EXPECT_EQ(line, "[12:00:01.250] [WRN] low battery");
    // The fixed part is 9 bytes: four brackets, two spaces and the three-letter level. The
    // timestamp adds 12 and the message 11.
    EXPECT_EQ(line.size(), 9 + 12 + 11u);
    // Empty texts keep their places, so the brackets and the final space remain.
    EXPECT_EQ(format_log_export_line("", LogLevel::Log, ""), "[] [LOG] ");
}

// Records keep their fields whatever piece of the line the message and the tag are: built from
// lines of every kind, copied, moved and changed field by field.
TEST(LogRecord, FieldsMatchThePlainRulesForEveryKindOfLine) {
    // 70000 bytes is more than a 16-bit length or offset can hold (65535).
    const std::string long_plain(70000, 'x');
    // The only level word stands in the last bytes of a line of 65022, so finding it takes a
    // search to the very end.
    std::string long_levelled = "[12:00][E][drv] " + std::string(65000, 'y') + " ERROR";
    const std::string lines[] = {
        "plain text",
        "[12:00:01][I][wifi] connected  ",
        "[WARN][net] \x1B[33mslow\x1B[0m link",   // colour code inside the message
        "\x1B[31m[E][app] \x1B[0mboom",             // colour codes before the message only
        "\x1B[1m[x][\x1B[0mtag] m",                 // a colour code cuts the tag's text
        "\x1B[0m",
        "[Morvel invalid UTF-8 bytes: FF 41 0D]",
        "[x] \xC2\xA0\xE2\x82\xAC \xE3\x80\x80",
        long_plain,
        long_levelled,
        "\x1B[32m" + long_levelled,
    };
    for (const std::string& line : lines) {
        // The reference functions expect text already free of colour codes, so the line is cleaned
        // once here for all three.
        const std::string cleaned = reference::clean(line);
        const LogRecord built = build_log_record(9, line);
        EXPECT_EQ(built.raw(), line);
        EXPECT_EQ(built.message(), reference::message(cleaned)) << line.substr(0, 40);
        EXPECT_EQ(built.tag(), reference::tag(cleaned)) << line.substr(0, 40);
        EXPECT_EQ(built.level, reference::level(cleaned)) << line.substr(0, 40);
        EXPECT_EQ(built.timestamp(), "unknown");
        // The 7 is the length of "unknown". Message and tag count in full even where they repeat
        // part of the line: "[12:00:01][I][wifi] connected  " gives 7 + 31 + 9 + 4 = 51.
        EXPECT_EQ(log_record_text_bytes(built),
                  7 + line.size() + reference::message(cleaned).size() +
                      reference::tag(cleaned).value_or("").size());

        LogRecord copy = built;
        // The moved record is compared with the untouched original, and the moved-from copy is not
        // read again.
        const LogRecord moved = std::move(copy);
        EXPECT_EQ(moved, built);
        // The same fields given one by one, as a stored session gives them.
        const LogRecord stored(9, "unknown", built.level, built.tag(), built.message(), line);
        EXPECT_EQ(stored, built);

        LogRecord changed = built;
        // Replacing the line comes first, while message and tag still have their parsed values:
        // both must survive the loss of the text they were found in.
        changed.set_raw("other");
        EXPECT_EQ(changed.raw(), "other");
        EXPECT_EQ(changed.message(), built.message());
        EXPECT_EQ(changed.tag(), built.tag());
        // The message now becomes the full line while raw stays "other", so no field may depend on
        // being part of raw.
        changed.set_message(line);
        changed.set_tag("t");
        changed.set_timestamp("12:00:00.000");
        EXPECT_EQ(changed.message(), line);
        EXPECT_EQ(changed.tag(), "t");
        EXPECT_EQ(changed.raw(), "other");
        EXPECT_EQ(changed.timestamp(), "12:00:00.000");
    }
}

TEST(LogRecord, MatchesThePlainRulesOnRandomLines) {
    // Pieces that make the rules work: level words in mixed case and cut short, brackets,
    // colour codes whole and broken, white space, multi-byte characters.
    const std::vector<std::string> pieces = {
        "ERROR", "error", "ErRoR", "ERRO",   "warn",  "WaRn",    "WAR",      "info", "INFO",
        "inf",   "debug", "DEBU",  "verbose", "VERBOS", "trace", "TRAC",     "e",    "r",
        "[",     "]",     "][",    "] ",     "][tag] ", "][a1_] ", "][1x] ", " ",  "  ",
        "\t",    "x",     "_",     "9",      "\x1B[31m", "\x1B[m", "\x1B[1;2m", "\x1B[?25h",
        "\x1B[",  "\x1B",  ";",     "m",      "\xC3\xA9", "\xE3\x80\x80", "\xC2\xA0", "terrors",
    };
    // The fixed seed gives the same lines in every run, so a failing line comes up again.
    std::mt19937 random(20240305);
    for (int round = 0; round < 20000; ++round) {
        std::string line;
        // 0 to 23 pieces; with 0 the empty line is tested.
        const int count = static_cast<int>(random() % 24);
        for (int k = 0; k < count; ++k)
            line += pieces[random() % pieces.size()];
        const LogRecord record = build_log_record(3, line);
        const std::string cleaned = reference::clean(line);
        // ASSERT ends the test at the first mismatch, so one broken rule does not report thousands
        // of lines.
        ASSERT_EQ(clean_log_line(line), cleaned) << line;
        ASSERT_EQ(record.level, reference::level(cleaned)) << line;
        ASSERT_EQ(record.tag(), reference::tag(cleaned)) << line;
        ASSERT_EQ(record.message(), reference::message(cleaned)) << line;
        ASSERT_EQ(record.raw(), line);
    }
}

}  // namespace
}  // namespace morvel
