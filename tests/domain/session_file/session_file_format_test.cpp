/*
 * Checks the binary session format from both sides: the exact bytes written, and what is read back
 * from whole, cut, damaged and unusual files. Records and notes go through a memory sink into
 * bytes, and bytes go through a reader until its end or first error, whose text is compared. A
 * file is a 12-byte header, then frames of a 4-byte length, a 4-byte checksum and a JSON payload;
 * version 2 puts a handoff frame with the record count and source notes first. Errors carry the
 * offset where the faulty frame starts, hence the sums of 12, 8 and payload sizes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "domain/session_file/session_file_error.hpp"
#include "domain/session_file/session_file_reader.hpp"
#include "domain/session_file/session_file_samples.hpp"
#include "domain/session_file/session_file_writer.hpp"
#include "domain/session_file/session_payload_writer.hpp"
#include "domain/session_file/session_payloads.hpp"
#include "support/byte_order.hpp"

namespace morvel {
namespace {

using testing::Bytes;
using testing::operator+=;
using testing::handoff_json;
using testing::record_json;
using testing::record_json_of_size;
using testing::session_frame;
using testing::session_header;
using testing::session_v1;
using SessionFileKind = SessionFileError::Kind;

// What one pass over a file gave. Records read before an error are kept, so a test can check how
// far the reading came as well as why it stopped.
struct ReadAll {
    std::vector<LogRecord> records;
    SourceNotes notes;
    std::optional<std::string> error;  // the first error's text
};

// Opens the source and calls next() until it reports an error or the end. A failure to open leaves
// records empty and notes at their defaults.
ReadAll read_all(platform::ByteSource& source) {
    ReadAll out;
    auto reader = SessionFileReader::open(source);
    if (!reader) {
        out.error = format_session_error_text(reader.error());
        return out;
    }
    // The notes are there before the first record is asked for, since the handoff frame stands
    // ahead of the records.
    out.notes = reader->notes();
    for (;;) {
        auto next = reader->next();
        if (!next) {
            out.error = format_session_error_text(next.error());
            return out;
        }
        // next() has three outcomes: an error, handled above, an empty optional at the proper end
        // of the file, or a record.
        if (!*next) {
            return out;
        }
        // The first star unwraps the result, the second the optional; the record is then moved
        // out, as next is discarded at the end of the turn.
        out.records.push_back(std::move(**next));
    }
}

// Keeps the memory source alive on the stack for the whole reading, which takes it by reference.
ReadAll read_all(const Bytes& bytes) {
    platform::MemoryByteSource source(bytes);
    return read_all(source);
}

// Writes a complete file into memory. A failed write is recorded as a test failure but does not
// end the test, so the caller still gets whatever the sink took.
Bytes write_all(const SessionRecordList& records, const SourceNotes& notes = {}) {
    MemorySessionSink sink;
    auto written = write_session_contents(sink, records, notes);
    EXPECT_TRUE(written.ok()) << format_session_error_text(written.error());
    return sink.take();
}

// Builds a record whose timestamp, level and raw line are the same for all callers, so that
// payload sizes differ just by id, message and tag.
std::shared_ptr<const LogRecord> make_record(std::uint64_t id, std::string message,
                                             std::optional<std::string> tag = std::nullopt) {
    LogRecord r;
    r.id = id;
    r.set_timestamp("10:15:02.125");
    r.level = LogLevel::Warn;
    r.set_tag(std::move(tag));
    r.set_message(std::move(message));
    // The raw line ends in a two-byte UTF-8 character, so payload sizes are counted in bytes and
    // not in characters.
    r.set_raw("W low battery \xC3\xA9");
    return std::make_shared<const LogRecord>(std::move(r));
}

// An I/O error shows the system's own text, a payload error puts "invalid record: " before its
// text, and the other kinds show just their name. The offset 18446744073709551615 is the largest
// 64-bit value and must print unsigned.
TEST(SessionFileErrorText, PositionThenWhatWentWrong) {
    const std::vector<std::pair<SessionFileError, std::string>> cases = {
        {SessionFileError::io(12, "No space left on device"),
         "Session error after byte 12: No space left on device"},
        {SessionFileError::of(SessionFileKind::Header, 0), "Session error after byte 0: Header"},
        {SessionFileError::of(SessionFileKind::Truncated, 7),
         "Session error after byte 7: Truncated"},
        {SessionFileError::of(SessionFileKind::Length, 120),
         "Session error after byte 120: Length"},
        {SessionFileError::of(SessionFileKind::Checksum, 18446744073709551615u),
         "Session error after byte 18446744073709551615: Checksum"},
        {SessionFileError::payload(0, "missing field `level`"),
         "Session error after byte 0: invalid record: missing field `level`"},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(format_session_error_text(error), text);
    }
}

// Pins the format down to the byte, so a change made alike in writer and reader, which a round
// trip would not notice, still fails here.
TEST(SessionFileFormat, OneRecordFileHasTheseExactBytes) {
    const Bytes bytes = write_all({make_record(7, "low \"battery\"\t\x01")});
    const std::string payload =
        "{\"id\":7,\"timestamp\":\"10:15:02.125\",\"level\":\"Warn\",\"tag\":null,"
        "\"message\":\"low \\\"battery\\\"\\t\\u0001\",\"raw\":\"W low battery \xC3\xA9\"}";
    ASSERT_EQ(payload.size(), 122u);
    // Eight letters, then three little-endian 32-bit numbers: version 1, payload length 0x7a,
    // which is 122, and the checksum 0x9d62f293 over the length bytes and payload.
    Bytes expected = {'M',  'O',  'R',  'V',  'E',  'L',  'S',  'G',  0x01, 0x00,
                      0x00, 0x00, 0x7a, 0x00, 0x00, 0x00, 0x93, 0xf2, 0x62, 0x9d};
    expected.insert(expected.end(), payload.begin(), payload.end());
    EXPECT_EQ(bytes, expected);

    const ReadAll back = read_all(bytes);
    // The streamed text is evaluated when the check fails, so the empty optional is not
    // dereferenced on success.
    ASSERT_FALSE(back.error) << *back.error;
    ASSERT_EQ(back.records.size(), 1u);
    EXPECT_EQ(back.records[0], *make_record(7, "low \"battery\"\t\x01"));
}

// Our tables' and the folded checksums against zlib's: every length around the 8-, 16- and
// 64-byte steps, at every alignment, continued from a running checksum, a frame's over its
// length bytes and payload folded as one stream (four lanes at a time in one wide register too,
// where the processor has it), and one payload of the largest size.
TEST(SessionFileChecksum, TablesAndFoldingAgreeWithZlib) {
    // The folding versions need processor support, so their checks run just where it is reported;
    // the table version is compared everywhere.
    const bool folding = detail::crc32_folding_available();
    const bool wide = detail::crc32_wide_folding_available();
    // The 16 spare bytes let a payload of the largest size begin at an odd offset, as the last
    // part of the test does, and still end inside the buffer.
    std::vector<std::uint8_t> data(kRecordPayloadLimit + 16);
    std::uint32_t seed = 12345;
    for (std::uint8_t& byte : data) {
        // A linear congruential generator with a fixed seed gives the same bytes on every run. The
        // top byte is taken because the low bits of such a generator repeat after short periods.
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(seed >> 24);
    }
    for (std::size_t start = 0; start < 16; ++start) {
        for (std::size_t len = 0; len <= 300; ++len) {
            const std::span<const std::uint8_t> bytes(data.data() + start, len);
            // Zero starts a fresh checksum; the other value is the one stored in the one-record
            // file above and serves as a running checksum to continue from.
            for (const std::uint32_t crc : {0u, 0x9d62f293u}) {
                const std::uint32_t expected = detail::crc32_extend_zlib(crc, bytes);
                ASSERT_EQ(detail::crc32_extend_tables(crc, bytes), expected)
                    << start << " " << len << " " << crc;
                if (folding) {
                    ASSERT_EQ(detail::crc32_extend_folding(crc, bytes), expected)
                        << start << " " << len << " " << crc;
                }
            }
            // A frame's checksum covers its length bytes, then its payload.
            const auto length = static_cast<std::uint32_t>(len * 2654435761u);
            // The length here is a scrambled number and not the real payload size, so that all
            // four of its bytes vary; the checksum functions take it as given and need not find it
            // equal to the span's size.
            std::uint8_t stored[4];
            store_le32(stored, length);
            // The reference value is built in two steps, the four length bytes from zero and then
            // the payload from that result, which the one-pass frame functions must equal.
            const std::uint32_t frame = detail::crc32_extend_zlib(
                detail::crc32_extend_zlib(0, std::span<const std::uint8_t>(stored)), bytes);
            ASSERT_EQ(session_frame_checksum(length, bytes), frame) << start << " " << len;
            if (folding) {
                ASSERT_EQ(detail::crc32_frame_folding(length, bytes), frame)
                    << start << " " << len;
            }
            if (wide) {
                ASSERT_EQ(detail::crc32_frame_folding_wide(length, bytes), frame)
                    << start << " " << len;
            }
        }
    }
    // Starting at offset 3 keeps the largest payload off any 8- or 16-byte step from the buffer's
    // start.
    const std::span<const std::uint8_t> largest(data.data() + 3, kRecordPayloadLimit);
    EXPECT_EQ(detail::crc32_extend_tables(7, largest), detail::crc32_extend_zlib(7, largest));
    if (folding) {
        EXPECT_EQ(detail::crc32_extend_folding(7, largest), detail::crc32_extend_zlib(7, largest));
        // The length 7 is again independent of the payload; the bytes 7, 0, 0, 0 are its
        // little-endian form.
        EXPECT_EQ(detail::crc32_frame_folding(7, largest),
                  detail::crc32_extend_zlib(
                      detail::crc32_extend_zlib(0, std::vector<std::uint8_t>{7, 0, 0, 0}),
                      largest));
    }
    if (wide) {
        EXPECT_EQ(detail::crc32_frame_folding_wide(7, largest),
                  detail::crc32_extend_zlib(
                      detail::crc32_extend_zlib(0, std::vector<std::uint8_t>{7, 0, 0, 0}),
                      largest));
    }
}

// The version follows from the notes: with none set the file is version 1 without a handoff, and a
// single flag is enough for version 2. An empty list of records is a valid file in both.
TEST(SessionFileFormat, ClearNotesWriteVersionOneAnyNoteVersionTwoWithItsHandoff) {
    EXPECT_EQ(write_all({}), session_header(1));

    SourceNotes notes;
    notes.saved_while_draining = true;
    const Bytes empty_v2 = write_all({}, notes);
    Bytes expected = session_header(2);
    // The handoff is written even for zero records, and lists the flags that are false and the
    // null recovery as well.
    expected += session_frame(
        "{\"records\":0,\"source\":{\"recovery\":null,\"mixed_with_capture\":false,"
        "\"capture_interrupted\":false,\"preview_omitted_rows\":false,"
        "\"saved_while_draining\":true}}");
    EXPECT_EQ(empty_v2, expected);

    // Recovery is set along with mixed_with_capture because a handoff that is mixed but has no
    // recovery outcome is refused on reading, as the damaged files below show.
    notes.recovery = RecoveryOutcome::ReadFailed;
    notes.mixed_with_capture = true;
    const ReadAll back = read_all(write_all({make_record(1, "a"), make_record(2, "b")}, notes));
    ASSERT_FALSE(back.error) << *back.error;
    EXPECT_EQ(back.notes, notes);
    EXPECT_EQ(back.records.size(), 2u);
}

// The longest form takes the 20-digit record count, an eleven-letter outcome and false for all
// four flags, as false is one letter longer than true. Its 181 bytes stay well below the 1,024
// that the reader accepts for a handoff.
TEST(SessionFileFormat, LongestHandoffIs181Bytes) {
    Handoff h;
    h.records = UINT64_MAX;
    h.source = {RecoveryOutcome::ReadFailed, false, false, false, false};
    auto payload = build_handoff_payload(h);
    ASSERT_TRUE(payload.ok());
    EXPECT_EQ(payload->size(), 181u);
    EXPECT_EQ(read_handoff_payload(*payload).value(), h);
}

// Covers the 32 control characters, the quote, backslash and slash, DEL, and characters of three
// and four UTF-8 bytes. The three tags, a text, none and an empty string, must stay distinct, so
// an empty tag may not come back as a missing one.
TEST(SessionFileFormat, RecordsRoundTripWithEveryEscapeAndNoTag) {
    std::string every_control;
    for (int c = 0; c < 0x20; ++c) {
        every_control.push_back(static_cast<char>(c));
    }
    every_control += "\"\\/\x7F \xE2\x80\xA6 \xF0\x9F\x98\x80";
    const SessionRecordList records = {make_record(0, every_control, "tag"),
                                       make_record(1, "", std::nullopt),
                                       make_record(UINT64_MAX - 1, "last", std::string())};
    const ReadAll back = read_all(write_all(records));
    ASSERT_FALSE(back.error) << *back.error;
    ASSERT_EQ(back.records.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(back.records[i], *records[i]);
    }
}

// A message whose one unusual character stands at every place of texts as long as one to
// three loads of the string scan (sixteen or thirty-two bytes): an escaped quote, an escaped
// control character and a character beyond ASCII read as written, and a byte that is not
// UTF-8 is refused wherever it stands.
TEST(SessionFileFormat, StringsReadTheSameWhereverTheirUnusualByteStands) {
    struct Odd {
        std::string stored;  // as the payload holds it
        std::string text;    // as it reads
    };
    const Odd odds[] = {{"\\\"", "\""}, {"\\u0001", "\x01"}, {"\xC3\xA9", "\xC3\xA9"}};
    // Sizes up to 70 go past two loads of thirty-two bytes and four of sixteen, so the unusual
    // byte falls in the first load, a later one, on their borders and in the remainder.
    for (std::size_t size = 1; size <= 70; ++size) {
        for (std::size_t at = 0; at < size; ++at) {
            for (const Odd& odd : odds) {
                std::string stored(size, 'a');
                stored.replace(at, 1, odd.stored);
                std::string text(size, 'a');
                text.replace(at, 1, odd.text);
                const auto read = read_wire_record_payload(record_json(1, stored));
                ASSERT_TRUE(read.ok()) << size << " " << at << ": " << read.error().text();
                ASSERT_EQ(read->message(), text) << size << " " << at;
            }
            std::string broken(size, 'a');
            // The byte 0xFF occurs in no valid UTF-8 sequence, so no neighbouring letters can make
            // it acceptable.
            broken[at] = '\xFF';
            ASSERT_FALSE(read_wire_record_payload(record_json(1, broken)).ok()) << size << " " << at;
        }
    }
}

// An array gives the values in the order of the fields: the handoff here announces two records,
// with outcome limited and the third flag, preview_omitted_rows, set. Key order is free in the
// object form, and white space may follow the value.
TEST(SessionFileFormat, ObjectsMayBeArraysOfTheirValuesAndKeysComeInAnyOrder) {
    const Bytes bytes = [] {
        Bytes b = session_header(2);
        b += session_frame("[2,[\"limited\",false,false,true,false]]");
        b += session_frame("[5,\"t\",\"Debug\",\"tg\",\"msg\",\"raw\"]");
        b += session_frame(
            "{\"raw\":\"r\",\"message\":\"m\",\"level\":\"Log\",\"timestamp\":\"t\",\"id\":6} \n");
        return b;
    }();
    const ReadAll back = read_all(bytes);
    ASSERT_FALSE(back.error) << *back.error;
    EXPECT_EQ(back.notes.recovery, RecoveryOutcome::Limited);
    EXPECT_TRUE(back.notes.preview_omitted_rows);
    ASSERT_EQ(back.records.size(), 2u);
    EXPECT_EQ(back.records[0].tag(), "tg");
    EXPECT_EQ(back.records[0].level, LogLevel::Debug);
    EXPECT_EQ(back.records[1].id, 6u);
    EXPECT_EQ(back.records[1].tag(), std::nullopt);  // absent reads as no tag
}

// Damaged and unusual files, each with the text of its first error (or its record count).
TEST(SessionFileFormat, DamagedFilesNameTheFrameAndWhatIsWrong) {
    const std::string p100 = record_json_of_size(1, 100);
    Bytes bad_second_crc = session_v1({p100, record_json(2)});
    // Past the header and the first frame of 8 + 100 bytes, byte 5 of the second frame lies in its
    // stored checksum, bytes 4 to 7. The frame starts at 12 + 8 + 100 = 120, the offset expected
    // below.
    bad_second_crc[12 + 8 + 100 + 5] ^= 0x01;

    Bytes bad_magic = session_header(1);
    bad_magic[3] = 'W';

    Bytes eleven_bytes = session_header(1);
    eleven_bytes.pop_back();

    Bytes zero_length = session_header(1);
    zero_length += Bytes(8, 0);

    // Makes a file with one frame head of the given length, a zero checksum and a body of spaces.
    // It shows the order of the checks: a length above the limit is refused before the body is
    // looked at, and a body that is too short is reported as truncated before its checksum
    // matters.
    auto with_length = [](std::uint32_t version, std::uint32_t stored, std::size_t body) {
        Bytes b = session_header(version);
        Bytes head(8, 0);
        store_le32(head.data(), stored);
        b += head;
        b.resize(b.size() + body, ' ');
        return b;
    };

    // Three cuts of one two-record file: five bytes into the second frame's head, one byte before
    // the end of its payload, and exactly between the frames. The last reads as a complete file of
    // one record, because version 1 announces no count that could be missed.
    Bytes cut_in_frame_header = session_v1({record_json(1), record_json(2)});
    cut_in_frame_header.resize(12 + 8 + record_json(1).size() + 5);
    Bytes cut_in_payload = session_v1({record_json(1), record_json(2)});
    cut_in_payload.pop_back();
    Bytes cut_at_boundary = session_v1({record_json(1), record_json(2)});
    cut_at_boundary.resize(12 + 8 + record_json(1).size());

    // Builds a version 2 file whose handoff text and number of records are chosen apart, so that
    // the two can disagree.
    auto v2 = [](const std::string& handoff, int records) {
        Bytes b = session_header(2);
        b += session_frame(handoff);
        for (int i = 0; i < records; ++i) {
            b += session_frame(record_json(static_cast<std::uint64_t>(i)));
        }
        return b;
    };
    // All records made by v2 have one-digit ids and so frames of equal size, which lets the offset
    // of record n be after_handoff + n * record_frame. Ten or more records would break this sum.
    const std::size_t after_handoff = 12 + 8 + handoff_json(3).size();
    const std::size_t record_frame = 8 + record_json(0).size();

    struct Case {
        const char* name;
        Bytes bytes;
        std::string outcome;
    };
    // Columns count from 1 within the payload and name the character at which the reading gave up.
    // In {"id":1,"id":2} the second key ends at column 12; for a missing field it is the closing
    // brace, column 38 in that case. With too few records the error stands where the next frame
    // should start, with too many at the first extra one.
    const std::vector<Case> cases = {
        {"header v1 alone", session_header(1), "0 records"},
        {"header v2 alone", session_header(2), "Session error after byte 12: Truncated"},
        {"version 3", session_header(3), "Session error after byte 0: Header"},
        {"version 0", session_header(0), "Session error after byte 0: Header"},
        {"one letter of the magic", bad_magic, "Session error after byte 0: Header"},
        {"11 bytes", eleven_bytes, "Session error after byte 0: Truncated"},
        {"empty", Bytes{}, "Session error after byte 0: Truncated"},
        {"bad checksum of the second frame", bad_second_crc,
         "Session error after byte 120: Checksum"},
        {"length 0", zero_length, "Session error after byte 12: Length"},
        {"record of 1,048,577", with_length(1, 1048577, 0), "Session error after byte 12: Length"},
        {"record of 1,048,576", session_v1({record_json_of_size(1, 1048576)}), "1 records"},
        {"handoff of 1,025", with_length(2, 1025, 1025), "Session error after byte 12: Length"},
        {"handoff of 1,024 with a short body", with_length(2, 1024, 10),
         "Session error after byte 12: Truncated"},
        {"cut inside a frame header", cut_in_frame_header,
         "Session error after byte " + std::to_string(12 + 8 + record_json(1).size()) +
             ": Truncated"},
        {"cut inside a payload", cut_in_payload,
         "Session error after byte " + std::to_string(12 + 8 + record_json(1).size()) +
             ": Truncated"},
        {"cut at a frame boundary", cut_at_boundary, "1 records"},
        {"duplicate key", session_v1({"{\"id\":1,\"id\":2}"}),
         "Session error after byte 12: invalid record: duplicate field `id` at line 1 column 12"},
        {"wrong type", session_v1({"{\"id\":\"7\"}"}),
         "Session error after byte 12: invalid record: invalid type: string \"7\", expected u64 "
         "at line 1 column 9"},
        {"negative id", session_v1({"{\"id\":-1}"}),
         "Session error after byte 12: invalid record: invalid value: integer `-1`, expected u64 "
         "at line 1 column 8"},
        {"unknown key Tag",
         session_v1({"{\"id\":1,\"timestamp\":\"t\",\"level\":\"Log\",\"Tag\":null}"}),
         "Session error after byte 12: invalid record: unknown field `Tag`, expected one of "
         "`id`, `timestamp`, `level`, `tag`, `message`, `raw` at line 1 column 43"},
        {"missing key", session_v1({"{\"id\":1,\"timestamp\":\"t\",\"level\":\"Log\"}"}),
         "Session error after byte 12: invalid record: missing field `message` at line 1 "
         "column 38"},
        {"level in lower case", session_v1({"{\"id\":1,\"timestamp\":\"t\",\"level\":\"warn\"}"}),
         "Session error after byte 12: invalid record: unknown variant `warn`, expected one of "
         "`Error`, `Warn`, `Info`, `Debug`, `Verbose`, `Log` at line 1 column 38"},
        {"array of five", session_v1({"[1,\"t\",\"Log\",null,\"m\"]"}),
         "Session error after byte 12: invalid record: invalid length 5, expected struct "
         "WireRecord with 6 elements at line 1 column 22"},
        {"text after the value", session_v1({record_json(1) + " x"}),
         "Session error after byte 12: invalid record: trailing characters at line 1 column " +
             std::to_string(record_json(1).size() + 2)},
        {"handoff announces 3, two follow", v2(handoff_json(3), 2),
         "Session error after byte " + std::to_string(after_handoff + 2 * record_frame) +
             ": Truncated"},
        {"handoff announces 3, four follow", v2(handoff_json(3), 4),
         "Session error after byte " + std::to_string(after_handoff + 3 * record_frame) +
             ": invalid record: extra snapshot record"},
        {"handoff announces 0, none follow", v2(handoff_json(0), 0), "0 records"},
        {"mixed without recovery", v2(handoff_json(0, "null", true), 0),
         "Session error after byte 12: invalid record: missing recovery condition"},
        {"handoff not JSON", v2("{records", 0),
         "Session error after byte 12: invalid record: key must be a string at line 1 column 2"},
        {"unknown outcome", v2(handoff_json(0, "\"fine\""), 0),
         "Session error after byte 12: invalid record: unknown variant `fine`, expected one of "
         "`clean`, `interrupted`, `unfinished`, `truncated`, `corrupt`, `read_failed`, "
         "`limited`, `incomplete` at line 1 column 40"},
    };
    // Error text and record count share one string, so one table serves both outcomes; records
    // read before an error are not counted here.
    for (const Case& c : cases) {
        const ReadAll got = read_all(c.bytes);
        const std::string outcome =
            got.error ? *got.error : std::to_string(got.records.size()) + " records";
        EXPECT_EQ(outcome, c.outcome) << c.name;
    }
}

// Bytes in memory handed out at most `piece` at a time; a read that reaches `fail_at` fails.
class PiecewiseSource final : public platform::ByteSource {
  public:
    // Keeps a reference to the bytes, so they must outlive the source. A fail_at beyond the size,
    // such as size + 1, is never reached and gives a source that ends normally.
    PiecewiseSource(const Bytes& bytes, std::size_t piece, std::size_t fail_at)
        : bytes_(bytes), piece_(piece), fail_at_(fail_at) {}
    // Returns the smallest of what the buffer holds, the piece, the bytes left and the distance to
    // the failing byte. Bytes before the failure are thus still delivered and the next call fails;
    // at the end of the bytes it returns 0.
    Result<std::size_t, platform::SystemError> read_some(std::span<std::uint8_t> buffer) override {
        if (at_ >= fail_at_)
            return err(platform::SystemError{platform::SystemErrorKind::Other, 5, "device gone"});
        // Neither subtraction wraps: at_ grows by no more than the bytes left, and the check above
        // has made it smaller than fail_at_.
        const std::size_t n =
            std::min({buffer.size(), piece_, bytes_.size() - at_, fail_at_ - at_});
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), n, buffer.begin());
        at_ += n;
        return n;
    }

  private:
    const Bytes& bytes_;
    std::size_t piece_;
    std::size_t fail_at_;
    std::size_t at_ = 0;
};

// However the source hands its bytes out, the same records, notes and errors come back; a
// source that fails is reported at the frame in which the failure stopped the reading.
TEST(SessionFileFormat, ReadingDoesNotDependOnHowTheSourceHandsOutItsBytes) {
    SessionRecordList records;
    for (std::uint64_t id = 0; id < 300; ++id)
        records.push_back(make_record(id, std::string(id * 7 % 900, 'm') + std::to_string(id)));
    // At 200,000 letters this record is larger than three pieces of 65,536 bytes, so its payload
    // has to be put together from several reads.
    records.push_back(make_record(300, std::string(200000, 'l'), "big"));
    SourceNotes notes;
    notes.capture_interrupted = true;
    const Bytes file = write_all(records, notes);
    Bytes cut = file;
    // Takes away the last three bytes, which leaves the final record's payload incomplete.
    cut.resize(file.size() - 3);
    const ReadAll whole = read_all(file);
    ASSERT_FALSE(whole.error);
    ASSERT_EQ(whole.records.size(), records.size());
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{7}, std::size_t{65536}, std::size_t{70000}, file.size()}) {
        PiecewiseSource source(file, piece, file.size() + 1);
        const ReadAll read = read_all(source);
        EXPECT_FALSE(read.error) << piece;
        EXPECT_EQ(read.records, whole.records) << piece;
        EXPECT_EQ(read.notes, whole.notes) << piece;

        PiecewiseSource short_source(cut, piece, cut.size() + 1);
        EXPECT_EQ(read_all(short_source).error, read_all(cut).error) << piece;
    }
    // The failure is met where the reading reaches the failing byte: inside the frame of the
    // third record it names that frame.
    std::size_t frame = 0;
    {
        // Finds the expected offset with the reader itself: after the third next(),
        // record_offset() is the start of the third record's frame.
        platform::MemoryByteSource source(file);
        auto reader = SessionFileReader::open(source);
        ASSERT_TRUE(reader.ok());
        for (int k = 0; k < 3; ++k)
            ASSERT_TRUE(reader->next().ok());
        frame = reader->record_offset();
    }
    for (const std::size_t piece : {std::size_t{1}, std::size_t{65536}}) {
        // Ten bytes into the frame is past its 8-byte head and two bytes into the payload, so two
        // records come back whole and the third is lost.
        PiecewiseSource failing(file, piece, frame + 10);
        const ReadAll read = read_all(failing);
        EXPECT_EQ(read.records.size(), 2u) << piece;
        EXPECT_EQ(read.error, "Session error after byte " + std::to_string(frame) + ": device gone")
            << piece;
    }
}

// Checksums are checked ahead of the reading, a window at a time: a frame that fails is still
// reported at its own offset, after every record before it, wherever it stands against the
// windows and however the source hands out its bytes.
TEST(SessionFileFormat, ABadChecksumIsReportedAtItsFrameWhereverItStands) {
    // Message lengths run from 60 to 459 letters in a scattered order, so frame borders do not
    // line up with the reading windows.
    SessionRecordList records;
    for (std::uint64_t id = 0; id < 1500; ++id)
        records.push_back(make_record(id, std::string(60 + id * 37 % 400, 'm')));
    const Bytes file = write_all(records);
    std::vector<std::size_t> frames;  // where each record's frame starts
    // Walks the file by its own length fields: 12 skips the header, and each step adds the 8-byte
    // head and the stored payload length. Without notes there is no handoff, so the first frame
    // found is the first record.
    for (std::size_t at = 12; at < file.size();) {
        frames.push_back(at);
        at += 8 + load_le32(file.data() + at);
    }
    ASSERT_EQ(frames.size(), records.size());
    ASSERT_GT(file.size(), 3u * 128 * 1024);
    // The frame that the first read of 128 KiB cuts, and the one after it.
    const auto cut = static_cast<std::size_t>(
        std::upper_bound(frames.begin(), frames.end(), std::size_t{128 * 1024}) -
        frames.begin() - 1);
    for (const std::size_t k : {std::size_t{0}, std::size_t{1}, cut, cut + 1, std::size_t{1100},
                                frames.size() - 1}) {
        Bytes bad = file;
        // The length stays intact, so the frames after this one are still where they were and its
        // checksum is the one thing that no longer agrees.
        bad[frames[k] + 8 + 20] ^= 0x01;  // a byte of the payload's timestamp
        for (const std::size_t piece : {std::size_t{1000}, std::size_t{65536}, bad.size()}) {
            PiecewiseSource source(bad, piece, bad.size() + 1);
            const ReadAll read = read_all(source);
            // k counts from zero, so exactly the k records before the damaged one must come back,
            // even if its checksum was checked before they were handed out.
            EXPECT_EQ(read.records.size(), k) << k << " " << piece;
            EXPECT_EQ(read.error,
                      "Session error after byte " + std::to_string(frames[k]) + ": Checksum")
                << k << " " << piece;
        }
    }
}

// The checksum covers the length bytes, so a changed length cannot pass even if it stays within
// the limit and the file. Depending on the bit, the frame is too long for the format, too long for
// the file, or fails its checksum.
TEST(SessionFileFormat, FlippingAnyBitOfALengthNeverReadsTheFrame) {
    const Bytes good = session_v1({record_json(1), record_json(2)});
    const std::size_t second = 12 + 8 + record_json(1).size();
    for (std::size_t frame : {std::size_t{12}, second}) {
        for (int bit = 0; bit < 32; ++bit) {
            Bytes bytes = good;
            // Bit 10, for example, is mask 4 in byte 1 of the little-endian length.
            bytes[frame + bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
            const ReadAll got = read_all(bytes);
            ASSERT_TRUE(got.error) << frame << " bit " << bit;
            const std::string at = "Session error after byte " + std::to_string(frame) + ": ";
            // Which of the three errors comes depends on the bit, but the offset must be that of
            // the changed frame in each case.
            EXPECT_TRUE(*got.error == at + "Checksum" || *got.error == at + "Length" ||
                        *got.error == at + "Truncated")
                << *got.error;
        }
    }
}

TEST(SessionFileFormat, PayloadBoundCountsEscapedBytes) {
    // A record whose escaped JSON is exactly the bound is written; one byte more is refused
    // at the offset where its frame would have started.
    const std::size_t bare = build_wire_record_payload(*make_record(1, ""), 0)->size();
    // The bare size is that of the record with an empty message, and each x adds one byte, so the
    // payload comes out at exactly 1,048,576. The second argument is the offset that an error
    // would carry.
    auto exact = build_wire_record_payload(*make_record(1, std::string(1048576 - bare, 'x')), 0);
    ASSERT_TRUE(exact.ok());
    EXPECT_EQ(exact->size(), 1048576u);
    auto over = build_wire_record_payload(*make_record(1, std::string(1048577 - bare, 'x')), 12);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(format_session_error_text(over.error()), "Session error after byte 12: Length");

    // 600,000 quotes are under the bound as text, but escape to 1,200,000 bytes.
    MemorySessionSink sink;
    const SessionRecordList records = {make_record(1, "a"),
                                       make_record(2, std::string(600000, '"'))};
    auto written = write_session_contents(sink, records, {});
    ASSERT_FALSE(written.ok());
    // The refused record is the second, so the error names the header plus the whole first frame.
    const std::size_t second = 12 + 8 + build_wire_record_payload(*records[0], 0)->size();
    EXPECT_EQ(written.error(), SessionFileError::of(SessionFileKind::Length, second));
}

// The limit of 8 leaves three bytes after "abc" with its quotes. The next string's quote and a
// bring the payload to 7, and the two-byte escape for the newline would make 9, so it is left out
// entirely and exceeded is set.
TEST(SessionPayloadWriter, RefusedWriteAppendsNothingAndMarksTheWriter) {
    SessionPayloadWriter w;
    w.limit = 8;
    ASSERT_TRUE(write_session_json_string(w, "abc").ok());  // "abc" is 5 bytes
    auto refused = write_session_json_string(w, "a\nb");    // quote fits, then "a", then \n
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text, "Session payload exceeds format limit");
    EXPECT_TRUE(w.exceeded);
    EXPECT_EQ(w.payload, "\"abc\"\"a");  // each piece whole or not at all
}

// A sink that fails once `budget` bytes have been taken.
class FailingSink final : public SessionByteSink {
  public:
    explicit FailingSink(std::size_t budget) : budget_(budget) {}
    Result<void, platform::SystemError> write_all(std::span<const std::uint8_t> bytes) override {
        // A write is taken whole or refused whole, and comparing before subtracting keeps the
        // unsigned budget from wrapping. A refusal leaves the budget as it was.
        if (bytes.size() > budget_) {
            return err(platform::SystemError{platform::SystemErrorKind::Other, 28,
                                             "No space left on device"});
        }
        budget_ -= bytes.size();
        return {};
    }

  private:
    std::size_t budget_;
};

TEST(SessionFileFormat, WriteFailuresNameTheTotalBeforeTheFrame) {
    const SessionRecordList records = {make_record(1, "a"), make_record(2, "b")};
    const std::size_t first = 8 + build_wire_record_payload(*records[0], 0)->size();
    struct Case {
        std::size_t budget;
        std::uint64_t offset;
    };
    // Budgets 0 and 11 fail in the header, so the offset is 0. From 12 up to one byte short of the
    // first frame's end it is 12, wherever in the frame the space runs out, and with exactly that
    // frame paid for, the failure belongs to the second record.
    for (const Case& c : {Case{0, 0}, Case{11, 0}, Case{12, 12}, Case{12 + 4, 12},
                          Case{12 + first - 1, 12}, Case{12 + first, 12 + first}}) {
        FailingSink sink(c.budget);
        auto written = write_session_contents(sink, records, {});
        ASSERT_FALSE(written.ok()) << c.budget;
        EXPECT_EQ(
            format_session_error_text(written.error()),
            "Session error after byte " + std::to_string(c.offset) + ": No space left on device")
            << c.budget;
    }
}

}  // namespace
}  // namespace morvel
