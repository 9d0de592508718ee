#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/session_file/session_payloads.hpp"

namespace morvel {
namespace {

LogRecord record_of(std::uint64_t id, std::string timestamp, LogLevel level,
                    std::optional<std::string_view> tag, std::string_view message,
                    std::string raw) {
    return LogRecord(id, std::move(timestamp), level, tag, message, std::move(raw));
}

// The writer's own form reads back as the record it was built from, whatever the texts hold.
TEST(WireRecordPayload, WrittenRecordsReadBackUnchanged) {
    const std::vector<LogRecord> records = {
        record_of(0, "12:00:00.000", LogLevel::Info, "wifi", "connected",
                  "[12:00:00.000][INFO][wifi] connected"),
        record_of(18446744073709551614ull, "unknown", LogLevel::Log, std::nullopt, "", ""),
        record_of(7, "2026-01-02 03:04:05.678Z", LogLevel::Verbose, std::nullopt,
                  "21.5\xC2\xB0" "C \xF0\x9F\x94\xA5", "[T] 21.5\xC2\xB0" "C \xF0\x9F\x94\xA5"),
        record_of(42, "t", LogLevel::Error, "net", "a \"quoted\" \\ back\tslash\x01\x7F",
                  "\x1B[31m[E][net] a \"quoted\" \\ back\tslash\x01\x7F\x1B[0m"),
        record_of(9, "t", LogLevel::Warn, "x", "m", "[Morvel invalid UTF-8 bytes: FF 41]"),
        // Escapes and bytes beyond ASCII well past the first sixteen bytes of a text, and a
        // tag whose first letters recur in the line.
        record_of(11, "12:00:00.001", LogLevel::Info, "sensor",
                  "long text \"with\" quotes past the first sixteen bytes \xC3\xA9 and\ttabs\\",
                  "[sensor-x][sens][sensor] sensors sense: long text \"with\" quotes past the "
                  "first sixteen bytes \xC3\xA9 and\ttabs\\"),
    };
    for (const LogRecord& record : records) {
        const auto payload = build_wire_record_payload(record, 12);
        ASSERT_TRUE(payload.ok());
        const auto read = read_wire_record_payload(*payload);
        ASSERT_TRUE(read.ok()) << *payload;
        EXPECT_EQ(*read, record) << *payload;
    }
}

// Other spellings of the same record read alike; spellings close to the writer's form that
// break a rule are refused.
TEST(WireRecordPayload, OtherSpellingsReadAlikeAndNearMissesAreRefused) {
    const LogRecord expected = record_of(5, "t", LogLevel::Debug, "net", "m \xC3\xA9", "[D][net] m \xC3\xA9");
    const std::string valid[] = {
        "{\"id\":5,\"timestamp\":\"t\",\"level\":\"Debug\",\"tag\":\"net\",\"message\":\"m \xC3\xA9\",\"raw\":\"[D][net] m \xC3\xA9\"}",
        "{ \"id\": 5, \"timestamp\": \"t\", \"level\": \"Debug\", \"tag\": \"net\", \"message\": \"m \xC3\xA9\", \"raw\": \"[D][net] m \xC3\xA9\" } ",
        "{\"raw\":\"[D][net] m \xC3\xA9\",\"id\":5,\"timestamp\":\"t\",\"level\":\"Debug\",\"tag\":\"net\",\"message\":\"m \xC3\xA9\"}",
        "[5,\"t\",\"Debug\",\"net\",\"m \xC3\xA9\",\"[D][net] m \xC3\xA9\"]",
        "{\"id\":5,\"timestamp\":\"\\u0074\",\"level\":\"Debug\",\"tag\":\"net\",\"message\":\"m \\u00e9\",\"raw\":\"[D][net] m \xC3\xA9\"}",
    };
    for (const std::string& payload : valid) {
        const auto read = read_wire_record_payload(payload);
        ASSERT_TRUE(read.ok()) << payload;
        EXPECT_EQ(*read, expected) << payload;
    }
    const std::string refused[] = {
        "{\"id\":05,\"timestamp\":\"t\",\"level\":\"Debug\",\"tag\":null,\"message\":\"m\",\"raw\":\"r\"}",
        "{\"id\":18446744073709551616,\"timestamp\":\"t\",\"level\":\"Debug\",\"tag\":null,\"message\":\"m\",\"raw\":\"r\"}",
        "{\"id\":-0,\"timestamp\":\"t\",\"level\":\"Debug\",\"tag\":null,\"message\":\"m\",\"raw\":\"r\"}",
        "{\"id\":5,\"timestamp\":\"t\",\"level\":\"debug\",\"tag\":null,\"message\":\"m\",\"raw\":\"r\"}",
        "{\"id\":5,\"timestamp\":\"t\",\"level\":\"Log\\u0000\",\"tag\":null,\"message\":\"m\",\"raw\":\"r\"}",
        "{\"id\":5,\"timestamp\":\"t\",\"level\":\"VerboseLog\",\"tag\":null,\"message\":\"m\",\"raw\":\"r\"}",
        "{\"id\":5,\"timestamp\":\"t\",\"level\":\"Debug\",\"tag\":null,\"message\":\"m\",\"raw\":\"r\x01\"}",
        "{\"id\":5,\"timestamp\":\"t\",\"level\":\"Debug\",\"tag\":null,\"message\":\"m\",\"raw\":\"\xC3(\"}",
        "{\"id\":5,\"timestamp\":\"t\",\"level\":\"Debug\",\"tag\":null,\"message\":\"m\",\"raw\":\"r\"}x",
        "{\"id\":5,\"timestamp\":\"t\",\"level\":\"Debug\",\"tag\":null,\"message\":\"m\",\"raw\":\"r}",
        "{\"id\":5,\"timestamp\":\"t\",\"level\":\"Debug\",\"tag\":null,\"message\":\"m\",\"raw\":\"r\",\"raw\":\"r\"}",
        "{\"id\":5,\"timestamp\":\"t\",\"level\":\"Debug\",\"tag\":null,\"message\":\"m\",\"raw\":\"r\\x\"}",
        "{\"id\":5,\"timestamp\":\"t\",\"level\":\"Debug\",\"tag\":null,\"message\":\"m\",\"raw\":\"r\\u00g1\"}",
        "{\"id\":5,\"timestamp\":\"t\",\"level\":\"Debug\",\"tag\":null,\"message\":\"m\",\"raw\":\"r\\ud800\"}",
        "{\"id\":5,\"timestamp\":\"t\",\"level\":\"Debug\",\"tag\":null,\"message\":\"m\",\"raw\":\"r\\\"}",
        // Faults well past the first sixteen bytes of a text.
        "{\"id\":5,\"timestamp\":\"t\",\"level\":\"Debug\",\"tag\":null,\"message\":\"m\",\"raw\":\"a long raw text \\\" that breaks \x02 late\"}",
        "{\"id\":5,\"timestamp\":\"t\",\"level\":\"Debug\",\"tag\":null,\"message\":\"m\",\"raw\":\"a long raw text \\\" that breaks \xE9 late\"}",
        "{\"id\":5,\"timestamp\":\"t\",\"level\":\"Debug\",\"tag\":null,\"message\":\"m\",\"raw\":\"a long raw text that ends in \\u00\"}",
    };
    for (const std::string& payload : refused)
        EXPECT_FALSE(read_wire_record_payload(payload).ok()) << payload;
}

// Texts of every length up to a few times the widest scan's step, with what ends or breaks a
// plain run at every place: written texts read back, and a raw control byte, a byte that is not
// UTF-8 or a cut-off payload is refused wherever it stands.
TEST(WireRecordPayload, EveryPlaceOfTextsOfEveryLength) {
    const std::string pieces[] = {"\"", "\x01", "\xF0\x9F\x94\xA5"};
    for (const std::size_t size : {0, 1, 15, 16, 31, 32, 62, 63, 64, 65, 66, 100, 127, 128, 129}) {
        for (std::size_t at = 0; at <= size; ++at) {
            for (const std::string& piece : pieces) {
                std::string raw(size, 'r');
                raw.insert(at, piece);
                const LogRecord record = record_of(3, "t", LogLevel::Info, std::nullopt, "m", raw);
                const auto payload = build_wire_record_payload(record, 0);
                ASSERT_TRUE(payload.ok());
                const auto read = read_wire_record_payload(*payload);
                ASSERT_TRUE(read.ok()) << *payload;
                ASSERT_EQ(*read, record) << *payload;
            }
            std::string plain(size, 'r');
            const std::string head = "{\"id\":5,\"timestamp\":\"t\",\"level\":\"Debug\","
                                     "\"tag\":null,\"message\":\"m\",\"raw\":\"";
            for (const char* fault : {"\x02", "\xE9", "\x80", "\xC3"}) {
                std::string broken = plain;
                broken.insert(at, fault);
                const std::string payload = head + broken + "\"}";
                ASSERT_FALSE(read_wire_record_payload(payload).ok()) << payload;
            }
            // Cut off inside the last text, which then has no closing quote.
            const std::string cut = head + plain.substr(0, at);
            ASSERT_FALSE(read_wire_record_payload(cut).ok()) << cut;
        }
    }
}

}  // namespace
}  // namespace morvel
