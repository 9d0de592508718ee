// Writes a whole session file: the header of the version that the notes call for, the Handoff
// when they are not clear, then one frame per record, each payload built and dropped in turn.
#pragma once

#include <cstdint>
#include <memory>

#include "domain/log/log_record.hpp"
#include "domain/log/record_handles.hpp"
#include "domain/session_file/session_file_error.hpp"
#include "domain/session_file/session_frame.hpp"
#include "domain/session_file/source_notes.hpp"
#include "support/result.hpp"

namespace morvel {

// A monitor's retained records as they are lent to a save or come back from an open.
using SessionRecordList = RecordHandles;

// 1 when the notes are clear, otherwise 2.
std::uint32_t session_file_version(const SourceNotes& notes);

Result<void, SessionFileError> write_session_contents(SessionByteSink& sink,
                                                      const SessionRecordList& records,
                                                      const SourceNotes& notes);

}  // namespace morvel
