#include "domain/session_file/session_file_reader.hpp"

#include <utility>

#include "domain/session_file/session_payloads.hpp"

namespace morvel {

namespace {
using Kind = SessionFileError::Kind;
}  // namespace

Result<SessionFileReader, SessionFileError> SessionFileReader::open(platform::ByteSource& source) {
    SessionFileReader reader(source);
    auto version = read_session_header(reader.source_);
    if (!version) {
        return err(std::move(version).error());
    }
    reader.version_ = *version;
    if (reader.version_ == 1) {
        return reader;
    }
    auto frame = read_session_record(reader.source_, kSessionHeaderSize, kHandoffPayloadLimit);
    if (!frame) {
        return err(std::move(frame).error());
    }
    if (!*frame) {
        return err(SessionFileError::of(Kind::Truncated, kSessionHeaderSize));
    }
    auto handoff = read_handoff_payload(**frame);
    if (!handoff) {
        return err(session_error_from_json(handoff.error()));
    }
    if (handoff->source.mixed_with_capture && !handoff->source.recovery) {
        return err(SessionFileError::payload(kSessionHeaderSize, "missing recovery condition"));
    }
    reader.notes_ = handoff->source;
    reader.expected_ = handoff->records;
    reader.offset_ = kSessionHeaderSize + kSessionFrameHeaderSize + (*frame)->size();
    return reader;
}

Result<std::optional<LogRecord>, SessionFileError> SessionFileReader::next() {
    const std::uint64_t at = offset_;
    auto frame = read_session_record(source_, at, kRecordPayloadLimit);
    if (!frame) {
        return err(std::move(frame).error());
    }
    if (!*frame) {
        if (expected_ && *expected_ > 0) {
            return err(SessionFileError::of(Kind::Truncated, at));
        }
        return std::optional<LogRecord>();
    }
    if (expected_) {
        if (*expected_ == 0) {
            return err(SessionFileError::payload(at, "extra snapshot record"));
        }
        --*expected_;
    }
    auto record = read_wire_record_payload(**frame);
    if (!record) {
        return err(SessionFileError::payload(at, record.error().text()));
    }
    record_offset_ = at;
    offset_ = at + kSessionFrameHeaderSize + (*frame)->size();
    return std::optional<LogRecord>(std::move(record).value());
}

}  // namespace morvel
