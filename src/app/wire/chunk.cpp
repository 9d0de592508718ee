/*
 * Decodes reply bodies into download jobs, chunks and chunk pages, and writes chunks back out as
 * upload JSON. Each decoder pairs a key table with a callback that receives the key's position in
 * that table, so a table and its switch must change together. Writing takes two passes: the size
 * helpers first work out the exact length, then the appenders fill a buffer reserved for it. Both
 * passes share the same head texts and must agree on digits, escapes and commas.
 */
#include "app/wire/chunk.hpp"

#include <array>
#include <charconv>

#include "app/wire/decimal_coordinate.hpp"
#include "app/wire/record_reader.hpp"
#include "app/wire/resource_id_reader.hpp"
#include "app/wire/wire_lists.hpp"
#include "domain/journal/saved_journal_records.hpp"
#include "support/json_writer.hpp"

namespace morvel {

namespace {

constexpr std::array<WireKey, 8> kDownloadJobKeys{{
    {"id", true},
    {"recording_id", true},
    {"through_ordinal", true},
    {"total_bytes", true},
    {"sha256", true},
    {"complete", true},
    {"clean", false},
    {"expires_unix_seconds", true},
}};
constexpr WireRecordShape kDownloadJobShape{"DownloadJob", kDownloadJobKeys};

constexpr std::array<WireKey, 5> kChunkKeys{{
    {"sequence", true},
    {"offset", true},
    {"received_unix_micros", true},
    {"sha256", true},
    {"bytes", true},
}};
constexpr WireRecordShape kChunkShape{"Chunk", kChunkKeys};

// The optional bytes row stands first, so recording is slot 1 and not slot 0; moving a row would
// send its value to another field's reader.
constexpr std::array<WireKey, 5> kChunkPageKeys{{
    {"bytes", false},
    {"recording", true},
    {"chunks", true},
    {"next_after", true},
    {"has_more", true},
}};
constexpr WireRecordShape kChunkPageShape{"ChunkPage", kChunkPageKeys};

// The written texts around the values of a chunk object.
constexpr std::string_view kSequenceHead = R"({"sequence":")";
// Each decimal value is quoted by its neighbours: the text before opens the quote and the text
// after closes it. kShaHead ends without a quote because append_json_quoted writes both of its
// own.
constexpr std::string_view kOffsetHead = R"(","offset":")";
constexpr std::string_view kReceivedHead = R"(","received_unix_micros":")";
constexpr std::string_view kShaHead = R"(","sha256":)";
constexpr std::string_view kBytesHead = R"(,"bytes":)";
constexpr std::string_view kBatchHead = R"({"first_ordinal":")";
constexpr std::string_view kBatchChunks = R"(","chunks":[)";

// Divides by ten until one digit is left, so 4096 goes 409, 40, 4 and gives 4, while 0 gives 1,
// matching the single "0" that append_decimal writes.
std::size_t decimal_digits(std::uint64_t value) {
    std::size_t digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

// The digits of a value, no sign and no leading zeros, written in place.
void append_decimal(std::string& out, std::uint64_t value) {
    // Twenty places hold the largest 64-bit value, 18446744073709551615, so to_chars can't run out
    // of room and its error code needs no test.
    std::array<char, 20> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    out.append(digits.data(), end);
}

// The length of the text as append_json_quoted writes it.
std::size_t json_quoted_size(std::string_view text) {
    std::size_t size = 2;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\' || c == 0x08 || c == 0x09 || c == 0x0A || c == 0x0C ||
            c == 0x0D) {
            size += 2;
        } else if (c < 0x20) {
            size += 6;
        } else {
            size += 1;
        }
    }
    return size;
}

std::size_t byte_array_size(std::span<const std::uint8_t> bytes) {
    // Brackets plus one comma between neighbours; the empty test keeps size() - 1 from wrapping
    // round. For 13 and 10 that is 2 + 1, and two digits each make 7, the length of [13,10].
    std::size_t size = 2 + (bytes.empty() ? 0 : bytes.size() - 1);
    for (const std::uint8_t b : bytes) {
        size += b < 10 ? 1 : b < 100 ? 2 : 3;
    }
    return size;
}

}  // namespace

std::string_view download_label(const DownloadJob& job) {
    // clean is an optional, and an empty one equals neither false nor true, so an unreported state
    // fails both tests and ends as completion unknown. So does clean == true while complete is
    // false.
    if (job.clean == false) {
        return kInterruptedPrefixLabel;
    }
    if (job.complete && job.clean == true) {
        return kCleanCaptureLabel;
    }
    return kCompletionUnknownLabel;
}

WireRead<DownloadJob> decode_download_job(std::string_view body) {
    return decode_wire_struct<DownloadJob>(
        body, kDownloadJobShape, [](WireReader& reader, DownloadJob& job, std::size_t slot) {
            switch (slot) {
                case 0:
                    return wire_assign(deserialize_resource_id(reader), job.id);
                case 1:
                    return wire_assign(deserialize_resource_id(reader), job.recording_id);
                case 2:
                    return wire_assign(deserialize_decimal_coordinate(reader), job.through_ordinal);
                case 3:
                    return wire_assign(deserialize_decimal_coordinate(reader), job.total_bytes);
                case 4:
                    return wire_assign(read_wire_string(reader), job.sha256);
                case 5:
                    return wire_assign(read_wire_bool(reader), job.complete);
                case 6:
                    return wire_assign(read_wire_nullable(reader, read_wire_bool), job.clean);
                default:
                    return wire_assign(deserialize_decimal_coordinate(reader),
                                       job.expires_unix_seconds);
            }
        });
}

WireRead<Chunk> decode_chunk(std::string_view body) {
    return decode_wire_struct<Chunk>(
        body, kChunkShape, [](WireReader& reader, Chunk& chunk, std::size_t slot) {
            switch (slot) {
                case 0:
                    return wire_assign(deserialize_decimal_coordinate(reader), chunk.sequence);
                case 1:
                    return wire_assign(deserialize_decimal_coordinate(reader), chunk.offset);
                case 2:
                    return wire_assign(deserialize_decimal_coordinate(reader),
                                       chunk.received_unix_micros);
                case 3:
                    return wire_assign(read_wire_string(reader), chunk.sha256);
                default:
                    return wire_assign(deserialize_byte_list(reader), chunk.bytes);
            }
        });
}

WireRead<ChunkPage> decode_chunk_page(std::string_view body) {
    return decode_wire_struct<ChunkPage>(
        body, kChunkPageShape, [](WireReader& reader, ChunkPage& page, std::size_t slot) {
            switch (slot) {
                case 0:
                    return wire_assign(deserialize_chunk_page_bytes(reader), page.bytes);
                case 1:
                    return wire_assign(read_recording(reader), page.recording);
                case 2:
                    return wire_assign(deserialize_upload_receipt_list(reader), page.chunks);
                case 3:
                    return wire_assign(deserialize_decimal_coordinate(reader), page.next_after);
                default:
                    return wire_assign(read_wire_bool(reader), page.has_more);
            }
        });
}

std::size_t upload_chunk_json_size(const Chunk& chunk) {
    // The final 1 is the closing brace. Any change to what serialize_upload_chunk appends has to
    // be counted here too.
    return kSequenceHead.size() + decimal_digits(chunk.sequence) + kOffsetHead.size() +
           decimal_digits(chunk.offset) + kReceivedHead.size() +
           decimal_digits(chunk.received_unix_micros) + kShaHead.size() +
           json_quoted_size(chunk.sha256) + kBytesHead.size() + byte_array_size(chunk.bytes) + 1;
}

void serialize_upload_chunk(const Chunk& chunk, std::string& out) {
    const std::size_t needed = out.size() + upload_chunk_json_size(chunk);
    // In a batch the whole size is already reserved, so this test finds room and no chunk causes a
    // reallocation.
    if (out.capacity() < needed) {
        out.reserve(needed);
    }
    out += kSequenceHead;
    append_decimal(out, chunk.sequence);
    out += kOffsetHead;
    append_decimal(out, chunk.offset);
    out += kReceivedHead;
    append_decimal(out, chunk.received_unix_micros);
    out += kShaHead;
    append_json_quoted(out, chunk.sha256);
    out += kBytesHead;
    append_json_byte_array(out, chunk.bytes);
    out += '}';
}

std::string serialize_upload_batch(std::uint64_t first_ordinal, std::span<const Chunk> chunks) {
    // The 2 is the closing "]}" and the last term the commas: three chunks need two, none need
    // none.
    std::size_t size = kBatchHead.size() + decimal_digits(first_ordinal) + kBatchChunks.size() + 2 +
                       (chunks.empty() ? 0 : chunks.size() - 1);
    for (const Chunk& chunk : chunks) {
        size += upload_chunk_json_size(chunk);
    }
    std::string out;
    out.reserve(size);
    out += kBatchHead;
    append_decimal(out, first_ordinal);
    out += kBatchChunks;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        if (i != 0) {
            out += ',';
        }
        serialize_upload_chunk(chunks[i], out);
    }
    out += "]}";
    return out;
}

}  // namespace morvel
