#include "domain/log/log_record_block.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "domain/log/plain_log_rules.hpp"
#include "framing/framed_batch.hpp"
#include "framing/line_rendering.hpp"
#include "platform/bulk_memory.hpp"

namespace morvel {
namespace {

LogRecord one_by_one(std::uint64_t id, const std::string& timestamp, const std::string& line) {
    LogRecord record = build_log_record(id, line);
    record.set_timestamp(timestamp);
    return record;
}

// Lines of every kind the parser treats apart: plain, tagged, coloured around the message,
// a colour code inside the message or the tag (texts stored apart from the line), invalid
// UTF-8 rendered, empty, and long.
const std::vector<std::string>& kinds_of_lines() {
    static const std::vector<std::string> lines = {
        "plain text",
        "[12:00:01][I][wifi] connected  ",
        "\x1B[0;32m[12:00:01][INFO][net] up\x1B[0m",
        "[WARN][net] \x1B[33mslow\x1B[0m link",
        "\x1B[1m[x][\x1B[0mtag] m",
        "[Morvel invalid UTF-8 bytes: FF 41 0D]",
        "",
        "[12:00][E][drv] " + std::string(5000, 'y') + " ERROR",
    };
    return lines;
}

TEST(LogRecordBlock, RecordsMatchThoseBuiltOneByOneAndOutliveThePool) {
    const std::vector<std::string>& lines = kinds_of_lines();
    std::vector<std::shared_ptr<const LogRecord>> handles;
    {
        LogRecordPool pool;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // The text given to the pool is gone once the record is built.
            std::string text = lines[i];
            handles.push_back(pool.build(i, "12:00:00.00" + std::to_string(i), text));
            text.assign(text.size(), '#');
        }
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(*handles[i], one_by_one(i, "12:00:00.00" + std::to_string(i), lines[i]))
            << lines[i].substr(0, 40);
        EXPECT_EQ(log_record_text_bytes(*handles[i]),
                  log_record_text_bytes(one_by_one(i, "12:00:00.000", lines[i])));
    }
}

TEST(LogRecordBlock, CopiesAndMovesOwnTheirTextsOnceTheBlockIsGone) {
    const std::vector<std::string>& lines = kinds_of_lines();
    std::vector<LogRecord> copies;
    std::vector<LogRecord> moved;
    {
        LogRecordPool pool;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::shared_ptr<const LogRecord> handle = pool.build(i, "t" + std::to_string(i), lines[i]);
            copies.push_back(*handle);
            LogRecord assigned;
            assigned = *handle;
            moved.push_back(std::move(assigned));
        }
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const LogRecord expected = one_by_one(i, "t" + std::to_string(i), lines[i]);
        EXPECT_EQ(copies[i], expected);
        EXPECT_EQ(moved[i], expected);
        // Changing a copy changes the copy alone, field by field.
        copies[i].set_message("changed");
        copies[i].set_timestamp("later");
        EXPECT_EQ(copies[i].message(), "changed");
        EXPECT_EQ(copies[i].timestamp(), "later");
        EXPECT_EQ(copies[i].raw(), lines[i]);
        EXPECT_EQ(copies[i].tag(), expected.tag());
    }
}

// Assigning over a record of any kind (texts in a block, of its own, none, or moved away) gives
// it the source's texts, its own once the block is gone, and lets its old ones go; a record
// assigned to itself stays as it was.
TEST(LogRecordBlock, AssignmentsBetweenRecordsOfEveryKind) {
    const std::vector<std::string>& lines = kinds_of_lines();
    std::vector<LogRecord> expected;
    for (std::size_t i = 0; i < lines.size(); ++i)
        expected.push_back(one_by_one(i, "t" + std::to_string(i), lines[i]));
    expected.emplace_back();  // a record without texts
    struct Assigned {
        LogRecord record;
        std::size_t source;
    };
    std::vector<Assigned> assigned;
    {
        LogRecordPool pool;
        std::vector<std::shared_ptr<const LogRecord>> in_block;
        for (std::size_t i = 0; i < lines.size(); ++i)
            in_block.push_back(pool.build(i, "t" + std::to_string(i), lines[i]));
        for (std::size_t to = 0; to < expected.size(); ++to) {
            for (std::size_t from = 0; from < expected.size(); ++from) {
                if (from < in_block.size()) {
                    LogRecord over_own = expected[to];
                    over_own = *in_block[from];
                    assigned.push_back({std::move(over_own), from});
                }
                LogRecord copied = expected[to];
                copied = expected[from];
                assigned.push_back({copied, from});
                LogRecord source = expected[from];
                LogRecord moved = expected[to];
                moved = std::move(source);
                assigned.push_back({std::move(moved), from});
                // The record moved from takes texts again.
                source = expected[to];
                assigned.push_back({std::move(source), to});
            }
            LogRecord self = expected[to];
            const LogRecord& same = self;
            self = same;
            LogRecord& also_same = self;
            self = std::move(also_same);
            assigned.push_back({std::move(self), to});
        }
    }
    for (const Assigned& a : assigned)
        EXPECT_EQ(a.record, expected[a.source]) << a.source;
}

// A timestamp is kept whatever it is (none, "unknown", or a time) and whichever way the record
// was made, copied or changed, next to texts that are pieces of the line or stored after it.
TEST(LogRecordBlock, TimestampsOfEveryKindStayWithTheirTexts) {
    const std::string timestamps[] = {"", "unknown", "12:00:01.250", "2026-12-14 10:45:49.123Z"};
    const std::string lines[] = {"[I][wifi] up", "[WARN][net] \x1B[33mslow\x1B[0m link",
                                 "\x1B[1m[x][\x1B[0mtag] m"};
    for (const std::string& line : lines) {
        const LogRecord parsed = build_log_record(4, line);
        for (const std::string& timestamp : timestamps) {
            LogRecordPool pool;
            const LogRecord from_block = *pool.build(4, timestamp, line);
            const LogRecord stored(4, timestamp, parsed.level, parsed.tag(), parsed.message(), line);
            const LogRecord expected = one_by_one(4, timestamp, line);
            for (const LogRecord& record : {from_block, stored}) {
                EXPECT_EQ(record, expected) << timestamp << " " << line;
                EXPECT_EQ(record.timestamp(), timestamp);
                // Every other timestamp in its place, and then the first one back.
                LogRecord changed = record;
                for (const std::string& other : timestamps) {
                    changed.set_timestamp(other);
                    EXPECT_EQ(changed.timestamp(), other);
                    EXPECT_EQ(changed.raw(), line);
                    EXPECT_EQ(changed.message(), parsed.message());
                    EXPECT_EQ(changed.tag(), parsed.tag());
                }
                changed.set_timestamp(timestamp);
                EXPECT_EQ(changed, expected);
            }
        }
    }
}

TEST(LogRecordPool, FullBlocksAndLongLinesGetNewBlocksWithoutMovingEarlierRecords) {
    LogRecordPool pool;
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < LogRecordPool::kBlockRecords + 10; ++i)
        lines.push_back("[I][t] line " + std::to_string(i));
    // A line longer than a block's text room, between the first two lines.
    lines.insert(lines.begin() + 1, std::string(LogRecordPool::kBlockTextBytes, 'L'));
    std::vector<std::shared_ptr<const LogRecord>> handles;
    for (std::size_t i = 0; i < lines.size(); ++i)
        handles.push_back(pool.build(i, "ts", lines[i]));
    // Every record, the earliest included, still reads as built.
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(*handles[i], one_by_one(i, "ts", lines[i]));
    const auto same_block = [](const auto& a, const auto& b) {
        return !a.owner_before(b) && !b.owner_before(a);
    };
    EXPECT_FALSE(same_block(handles[0], handles[1]));
    EXPECT_TRUE(same_block(handles[0], handles[2]));
    EXPECT_TRUE(same_block(handles[0], handles[LogRecordPool::kBlockRecords]));
    EXPECT_FALSE(same_block(handles[0], handles[LogRecordPool::kBlockRecords + 1]));
}

// Past its first heap blocks a pool takes blocks from shared regions, and over more than one
// region; records keep their texts as long as a handle holds them, also once the pool, every
// other record and the region's other blocks are gone.
TEST(LogRecordPool, RecordsInRegionsOutliveEverythingElse) {
    const std::size_t per_region =
        platform::kBulkRegionBytes /
        LogRecordBlock::storage_bytes(LogRecordPool::kBlockRecords, LogRecordPool::kBlockTextBytes);
    const std::size_t count =
        (LogRecordPool::kHeapBlocks + 2 * per_region + 1) * LogRecordPool::kBlockRecords;
    const std::vector<std::string>& kinds = kinds_of_lines();
    // Now and then a line too long for a block's text room, which gets a block of its own.
    const auto line_of = [&kinds](std::size_t i) {
        if (i % 1000 == 999)
            return std::string(LogRecordPool::kBlockTextBytes + 5000, 'L') + std::to_string(i);
        return kinds[i % kinds.size()] + " #" + std::to_string(i);
    };
    std::vector<std::shared_ptr<const LogRecord>> handles;
    {
        LogRecordPool pool;
        for (std::size_t i = 0; i < count; ++i)
            handles.push_back(pool.build(i, "ts" + std::to_string(i % 7), line_of(i)));
    }
    // A record of the first heap block, records spread over the regions (one of them long)
    // and the last one are kept.
    const std::size_t first_region = LogRecordPool::kHeapBlocks * LogRecordPool::kBlockRecords;
    const std::vector<std::size_t> kept = {
        5, first_region + 3, 4999, first_region + per_region * LogRecordPool::kBlockRecords + 1,
        count - 1};
    for (std::size_t i = 0; i < count; ++i) {
        if (std::find(kept.begin(), kept.end(), i) == kept.end())
            handles[i].reset();
    }
    // Building more reuses the memory just given back.
    LogRecordPool other;
    for (std::size_t i = 0; i < first_region + per_region * LogRecordPool::kBlockRecords; ++i)
        (void)other.build(i, "later", std::string(70, 'x'));
    for (const std::size_t i : kept)
        EXPECT_EQ(*handles[i], one_by_one(i, "ts" + std::to_string(i % 7), line_of(i))) << i;
}

// Records whose values are given (as a session file holds them) read as records of their own
// with the same values, whether the message and the tag are runs of the line or not, after the
// given texts and the pool are gone. Texts that are runs are pieces of the line, not copies.
TEST(LogRecordPool, RecordsOfGivenValuesMatchRecordsOfTheirOwn) {
    struct Given {
        std::string timestamp;
        LogLevel level;
        std::optional<std::string> tag;
        std::string message;
        std::string raw;
        bool pieces;  // the message and the tag are runs of the line where parsing finds them
    };
    const std::vector<Given> cases = {
        {"12:00:01.250", LogLevel::Info, "wifi", "connected", "[12:00:01][I][wifi] connected  ",
         true},
        {"unknown", LogLevel::Log, std::nullopt, "plain text", "plain text", true},
        {"t", LogLevel::Debug, "sensor", "m", "[sensor-x][sens][sensor] m", true},
        // The tag's first byte again after it, but not the tag: the line's first bytes are it.
        {"t", LogLevel::Info, "ab", "a b", "ab a b", true},
        {"", LogLevel::Verbose, "", "", "", true},
        // A colour code was cut out of the message.
        {"t", LogLevel::Warn, "net", "slow link", "[WARN][net] \x1B[33mslow\x1B[0m link", false},
        // A tag that is not in the line, and a message that is not where parsing puts it.
        {"t", LogLevel::Error, "absent", "m", "[E][x] m", false},
        {"t", LogLevel::Info, std::nullopt, "middle", "[a] middle [b] end", false},
    };
    std::vector<std::shared_ptr<const LogRecord>> handles;
    {
        LogRecordPool pool;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            Given given = cases[i];
            handles.push_back(pool.build_parsed(
                i, given.timestamp, given.level,
                given.tag ? std::optional<std::string_view>(*given.tag) : std::nullopt,
                given.message, given.raw));
            given = Given{std::string(20, '#'), LogLevel::Log, std::string(9, '#'),
                          std::string(30, '#'), std::string(40, '#'), false};
        }
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Given& given = cases[i];
        const std::optional<std::string_view> tag =
            given.tag ? std::optional<std::string_view>(*given.tag) : std::nullopt;
        const LogRecord own =
            LogRecord::from_texts(i, given.timestamp, given.level, tag, given.message, given.raw);
        const LogRecord& record = *handles[i];
        EXPECT_EQ(record, own) << given.raw;
        EXPECT_EQ(log_record_text_bytes(record), log_record_text_bytes(own));
        const auto in_raw = [&](std::string_view text) {
            return text.data() >= record.raw().data() &&
                   text.data() + text.size() <= record.raw().data() + record.raw().size();
        };
        EXPECT_EQ(in_raw(record.message()) && (!record.tag() || in_raw(*record.tag())),
                  given.pieces)
            << given.raw;
    }
}

// Device output of every sort, framed and rendered as the capture does it: five log styles,
// lines of 0 to 200 bytes and some of 2 KiB, colour codes around and inside lines (whole and
// broken), level words in any case, characters beyond ASCII (white space among them, at the
// ends of messages too), invalid bytes and CR LF or LF endings.
std::string varied_device_output(std::size_t bytes, std::uint32_t seed) {
    std::mt19937 random(seed);
    const auto below = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    static const std::vector<std::string> words = {"sensor",
                                                   "ready",
                                                   "ERROR",
                                                   "Warning",
                                                   "info",
                                                   "DeBuG",
                                                   "verbose",
                                                   "TRACE",
                                                   "terrors",
                                                   "rx",
                                                   "0x3fa2",
                                                   "len=64",
                                                   "->",
                                                   "[x]",
                                                   "][tag] ",
                                                   "][a_1] ",
                                                   "][9z] ",
                                                   "]",
                                                   "[",
                                                   "  ",
                                                   "\t",
                                                   "\xC2\xB0",
                                                   "\xC2\xA0",
                                                   "\xE3\x80\x80",
                                                   "\xE2\x86\x92",
                                                   "\x1B[0;31m",
                                                   "\x1B[m",
                                                   "\x1B[?25h",
                                                   "\x1B[",
                                                   "\x1B",
                                                   "\xFF",
                                                   "\xC3(",
                                                   "\r"};
    static const std::vector<std::string> prefixes = {"E (1234) wifi: ",
                                                      "[12:00:01.250][main] ",
                                                      "[12:00:01][I][uart] ",
                                                      "<6>[17.000123] adc: ",
                                                      "ts=99 level=W module=ble msg=",
                                                      "#42 D ",
                                                      "[INFO][net] ",
                                                      "",
                                                      "\x1B[0;32m[12:00:02][ble] ",
                                                      "[12:00:03][\x1B[1mcore\x1B[0m] "};
    std::string out;
    while (out.size() < bytes) {
        std::string line = prefixes[below(prefixes.size())];
        const std::size_t length = below(50) == 0 ? 2048 : below(200);
        while (line.size() < length) {
            line += words[below(words.size())];
            line += below(4) == 0 ? "" : " ";
        }
        if (below(10) == 0)
            line += "\x1B[0m";
        if (below(8) == 0)
            line += below(2) == 0 ? "\xC2\xA0" : " \t";
        out += line;
        out += below(2) == 0 ? "\r\n" : "\n";
    }
    return out;
}

// The records a pool builds from rendered device lines, as the monitor builds them in bulk
// (blocks from the heap, then from regions), have the fields the plain rules give, and equal the
// records built one by one.
TEST(LogRecordPool, RecordsOfVariedDeviceLinesMatchThePlainRules) {
    const std::string output = varied_device_output(3 << 19, 105);
    const auto bytes =
        std::span(reinterpret_cast<const std::uint8_t*>(output.data()), output.size());
    LineFramer framer;
    LogRecordPool pool;
    std::vector<std::shared_ptr<const LogRecord>> handles;
    std::vector<std::string> texts;
    std::vector<std::string> timestamps;
    std::uint64_t sequence = 0;
    for (std::size_t at = 0; at < bytes.size(); at += 4096) {
        const FramedBatch batch = split_device_lines(
            framer, bytes.subspan(at, std::min<std::size_t>(4096, bytes.size() - at)), ++sequence,
            false);
        // A timestamp per batch, as the monitor reads its clock, and now and then none.
        const std::string timestamp = sequence % 5 == 0 ? "" : "12:00:" + std::to_string(sequence);
        for (const std::string_view text : batch.text_lines) {
            handles.push_back(pool.build(texts.size(), timestamp, text));
            texts.emplace_back(text);
            timestamps.push_back(timestamp);
        }
    }
    ASSERT_GT(texts.size(), 10000u);
    std::size_t coloured = 0;
    std::size_t tagged = 0;
    std::size_t invalid = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string& text = texts[i];
        const LogRecord& record = *handles[i];
        const std::string cleaned = reference::clean(text);
        ASSERT_EQ(record.id, i);
        ASSERT_EQ(record.raw(), text);
        ASSERT_EQ(record.timestamp(), timestamps[i]) << text;
        ASSERT_EQ(record.level, reference::level(cleaned)) << text;
        ASSERT_EQ(record.tag(), reference::tag(cleaned)) << text;
        ASSERT_EQ(record.message(), reference::message(cleaned)) << text;
        ASSERT_EQ(log_record_text_bytes(record), timestamps[i].size() + text.size() +
                                                     reference::message(cleaned).size() +
                                                     reference::tag(cleaned).value_or("").size());
        ASSERT_EQ(record, one_by_one(i, timestamps[i], text)) << text;
        coloured += cleaned.size() != text.size() ? 1 : 0;
        tagged += record.tag() ? 1 : 0;
        invalid += text.starts_with(kInvalidUtf8Prefix) ? 1 : 0;
    }
    // Every sort of line was there.
    EXPECT_GT(coloured, 1000u);
    EXPECT_GT(tagged, 1000u);
    EXPECT_GT(invalid, 1000u);
}

TEST(LogRecordPool, AGivenLineTooLongForABlockGetsABlockOfItsOwn) {
    LogRecordPool pool;
    const std::string long_line = "[I][t] " + std::string(LogRecordPool::kBlockTextBytes, 'L');
    const std::string message = long_line.substr(7);
    const auto first = pool.build_parsed(1, "ts", LogLevel::Info, "t", "a", "[I][t] a");
    const auto long_record = pool.build_parsed(2, "ts", LogLevel::Info, "t", message, long_line);
    const auto next = pool.build_parsed(3, "ts", LogLevel::Info, "t", "b", "[I][t] b");
    EXPECT_EQ(*long_record, LogRecord::from_texts(2, "ts", LogLevel::Info, "t", message, long_line));
    EXPECT_EQ(first->message(), "a");
    EXPECT_EQ(next->message(), "b");
    const auto same_block = [](const auto& a, const auto& b) {
        return !a.owner_before(b) && !b.owner_before(a);
    };
    EXPECT_FALSE(same_block(first, long_record));
    EXPECT_TRUE(same_block(first, next));
}

}  // namespace
}  // namespace morvel
