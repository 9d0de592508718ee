/*
 * Writes a session file front to back into a sink, the records in list order. One
 * `SessionFrameWriter` carries the running byte total through all the steps. The first failure
 * ends the writing, and what the sink took before it is not undone here.
 */
#include "domain/session_file/session_file_writer.hpp"

#include <span>
#include <string>

#include "domain/session_file/session_payloads.hpp"

namespace morvel {

namespace {

std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::uint32_t session_file_version(const SourceNotes& notes) {
    return notes.clear() ? 1 : 2;
}

Result<void, SessionFileError> write_session_contents(SessionByteSink& sink,
                                                      const SessionRecordList& records,
                                                      const SourceNotes& notes) {
    SessionFrameWriter writer{&sink, 0};
    const std::uint32_t version = session_file_version(notes);
    if (auto written = write_session_header(writer, version); !written) {
        return written;
    }
    if (version == 2) {
        // The reader counts the record frames against this number, so it must equal the number of
        // frames the loop below writes.
        auto handoff = build_handoff_payload(Handoff{records.size(), notes});
        if (!handoff) {
            return err(std::move(handoff).error());
        }
        if (auto written = write_session_frame(writer, bytes_of(*handoff)); !written) {
            return written;
        }
    }
    for (const auto& record : records) {
        // Until the frame is written, `total` is the offset where it will start. The list must
        // hold no null handle, since each one is dereferenced.
        auto payload = build_wire_record_payload(*record, writer.total);
        if (!payload) {
            return err(std::move(payload).error());
        }
        if (auto written = write_session_frame(writer, bytes_of(*payload)); !written) {
            return written;
        }
    }
    return {};
}

}  // namespace morvel
