#include "domain/session_file/session_file_reader.hpp"

#include <utility>

namespace morvel {

namespace {
using SessionFileKind = SessionFileError::Kind;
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
    auto frame = read_session_record(reader.source_, kSessionHeaderSize, kHandoffPayloadLimit,
                                     reader.payload_);
    if (!frame) {
        return err(std::move(frame).error());
    }
    if (!*frame) {
        return err(SessionFileError::of(SessionFileKind::Truncated, kSessionHeaderSize));
    }
    auto handoff = read_handoff_payload(reader.payload_);
    if (!handoff) {
        return err(session_error_from_json(handoff.error()));
    }
    if (handoff->source.mixed_with_capture && !handoff->source.recovery) {
        return err(SessionFileError::payload(kSessionHeaderSize, "missing recovery condition"));
    }
    reader.notes_ = handoff->source;
    reader.expected_ = handoff->records;
    reader.offset_ = kSessionHeaderSize + kSessionFrameHeaderSize + reader.payload_.size();
    return reader;
}

Result<bool, SessionFileError> SessionFileReader::next(WireRecordFields& fields) {
    const std::uint64_t at = offset_;
    auto frame = read_session_record(source_, at, kRecordPayloadLimit, payload_);
    if (!frame) {
        return err(std::move(frame).error());
    }
    if (!*frame) {
        if (expected_ && *expected_ > 0) {
            return err(SessionFileError::of(SessionFileKind::Truncated, at));
        }
        return false;
    }
    if (expected_) {
        if (*expected_ == 0) {
            return err(SessionFileError::payload(at, "extra snapshot record"));
        }
        --*expected_;
    }
    auto read = records_.read(payload_);
    if (!read) {
        return err(SessionFileError::payload(at, read.error().text()));
    }
    fields = *read;
    record_offset_ = at;
    offset_ = at + kSessionFrameHeaderSize + payload_.size();
    return true;
}

Result<std::optional<LogRecord>, SessionFileError> SessionFileReader::next() {
    WireRecordFields fields;
    auto more = next(fields);
    if (!more) {
        return err(std::move(more).error());
    }
    if (!*more) {
        return std::optional<LogRecord>();
    }
    return std::optional<LogRecord>(log_record_of(fields));
}

}  // namespace morvel
