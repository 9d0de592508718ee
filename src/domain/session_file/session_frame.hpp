// The session file (".morvel"): the retained records of one local monitor.
//
// All integers are little-endian.
//
//   offset  size   content
//   0       8      magic, the ASCII bytes "MORVELSG"
//   8       4      version, u32: 1 or 2
//   12      8 + L  version 2 only: the Handoff frame
//   next    8 + L  one WireRecord frame per record, in ascending id order
//
// The file ends right after the last frame (no trailer, no index); the 12-byte version-1
// header alone is an empty session. A file is written as version 1 exactly when its source
// notes are clear (no recovery, no flag); otherwise as version 2, led by the Handoff.
//
// Frame:
//
//   offset  size  content
//   0       4     payload length L, u32
//   4       4     CRC-32 (zlib: reflected 0xEDB88320, init and final XOR 0xFFFFFFFF) over the
//                 4 length bytes as stored, then the L payload bytes, as one running sum
//   8       L     payload: compact UTF-8 JSON
//
// L is 1 to 1,024 for the Handoff and 1 to 1,048,576 for a record. A frame starting at byte P
// is followed by the next at P + 8 + L; every error names the P of its frame.
//
// Payloads (keys in this order on writing; any order on reading, where an object may also be
// given as an array of its values in key order):
//
//   Handoff      {"records": number of record frames that follow, "source": SourceNotes}
//   SourceNotes  {"recovery": null or a recovery outcome name, "mixed_with_capture": bool,
//                 "capture_interrupted": bool, "preview_omitted_rows": bool,
//                 "saved_while_draining": bool}
//   WireRecord   {"id": u64, "timestamp": string, "level": level name, "tag": string or null,
//                 "message": string, "raw": string}
//
// On reading, keys outside the table, keys given twice and missing keys are refused ("tag"
// and "recovery" read as null when absent); only white space may follow the value; the
// Handoff's "records" must match the record frames, and "mixed_with_capture" needs a
// recovery outcome.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "domain/session_file/session_file_error.hpp"
#include "platform/byte_source.hpp"
#include "platform/file.hpp"
#include "platform/system_error.hpp"
#include "support/result.hpp"

namespace morvel {

inline constexpr std::size_t kSessionHeaderSize = 12;
inline constexpr std::size_t kSessionFrameHeaderSize = 8;
inline constexpr std::uint32_t kHandoffPayloadLimit = 1024;
inline constexpr std::uint32_t kRecordPayloadLimit = 1048576;

inline constexpr std::array<std::uint8_t, 8> kSessionMagic = {'M', 'O', 'R', 'V',
                                                               'E', 'L', 'S', 'G'};
inline constexpr std::array<std::uint8_t, kSessionHeaderSize> kSessionHeaderV1 = {
    'M', 'O', 'R', 'V', 'E', 'L', 'S', 'G', 1, 0, 0, 0};
inline constexpr std::array<std::uint8_t, kSessionHeaderSize> kSessionHeaderV2 = {
    'M', 'O', 'R', 'V', 'E', 'L', 'S', 'G', 2, 0, 0, 0};

// Where session bytes are read from and written to: the open file in production, memory in
// tests and the fuzz target.
class SessionByteSink {
  public:
    virtual ~SessionByteSink() = default;
    // Every byte or an error.
    virtual Result<void, platform::SystemError> write_all(std::span<const std::uint8_t> bytes) = 0;
};

class FileSessionSource final : public platform::ByteSource {
  public:
    explicit FileSessionSource(platform::File& file) : file_(file) {}
    Result<std::size_t, platform::SystemError> read_some(std::span<std::uint8_t> buffer) override {
        return file_.read_some(buffer);
    }

  private:
    platform::File& file_;
};

class MemorySessionSink final : public SessionByteSink {
  public:
    Result<void, platform::SystemError> write_all(std::span<const std::uint8_t> bytes) override {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return {};
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

  private:
    std::vector<std::uint8_t> bytes_;
};

// The CRC-32 of a frame: over the 4 length bytes as stored, then the payload.
std::uint32_t session_frame_checksum(std::uint32_t length, std::span<const std::uint8_t> payload);

namespace detail {
// The CRC-32 of the earlier bytes followed by `bytes`, where `crc` is that of the earlier bytes
// (0 for none): by zlib, by our own tables (eight bytes a step, for short spans), and by
// carry-less multiplication where the processor has it (short spans through our tables). All
// are exposed so that tests can compare them.
std::uint32_t crc32_extend_zlib(std::uint32_t crc, std::span<const std::uint8_t> bytes);
std::uint32_t crc32_extend_tables(std::uint32_t crc, std::span<const std::uint8_t> bytes);
bool crc32_folding_available();
std::uint32_t crc32_extend_folding(std::uint32_t crc, std::span<const std::uint8_t> bytes);
// A frame's CRC-32 (see `session_frame_checksum`) by carry-less multiplication, the length
// bytes and the payload folded as one stream; only where `crc32_folding_available`.
std::uint32_t crc32_frame_folding(std::uint32_t length, std::span<const std::uint8_t> payload);
// The same with four lanes folded in one 512-bit register; only where
// `crc32_wide_folding_available`.
bool crc32_wide_folding_available();
std::uint32_t crc32_frame_folding_wide(std::uint32_t length, std::span<const std::uint8_t> payload);
}  // namespace detail

// The output of one session file and the bytes written to it so far.
struct SessionFrameWriter {
    SessionByteSink* sink = nullptr;
    std::uint64_t total = 0;
};

// Writes the 12-byte header of `version` (1 or 2); a failure is Io at 0. The total becomes 12.
Result<void, SessionFileError> write_session_header(SessionFrameWriter& writer,
                                                    std::uint32_t version);

// Writes length, checksum and payload, each with one write straight to the sink, and adds
// 8 + L to the total. A failed write is Io at the total as it stood before the frame. The
// caller keeps the payload within its bound.
Result<void, SessionFileError> write_session_frame(SessionFrameWriter& writer,
                                                   std::span<const std::uint8_t> payload);

// The version (1 or 2) of a whole 12-byte header; a wrong magic or version is Header at 0.
Result<std::uint32_t, SessionFileError> session_header_version(
    std::span<const std::uint8_t, kSessionHeaderSize> header);

// The two rules a frame's bytes must keep, for the readers that test many frames at once: a
// payload length L with 1 <= L <= `max_length`, and a stored checksum (head bytes 4–7) equal
// to that of the length bytes and the payload.
inline bool session_frame_length_allowed(std::uint32_t length, std::uint32_t max_length) {
    return length != 0 && length <= max_length;
}
bool session_frame_checksum_matches(std::span<const std::uint8_t, kSessionFrameHeaderSize> head,
                                    std::span<const std::uint8_t> payload);

// The payload length L of the frame whose 8 head bytes are given and which starts at `offset`:
// Length at `offset` unless 1 <= L <= `max_length` (1,024 for the Handoff, 1,048,576 for
// records).
Result<std::uint32_t, SessionFileError> session_frame_length(
    std::span<const std::uint8_t, kSessionFrameHeaderSize> head, std::uint64_t offset,
    std::uint32_t max_length);

// Whether the payload matches the checksum of its frame's head: Checksum at `offset` if not.
Result<void, SessionFileError> check_session_frame(
    std::span<const std::uint8_t, kSessionFrameHeaderSize> head,
    std::span<const std::uint8_t> payload, std::uint64_t offset);

}  // namespace morvel
