/*
 * Turns a session file error into readable text: the byte offset first, then the detail for the
 * kinds that carry one, or else the kind's bare name.
 */
#include "domain/session_file/session_file_error.hpp"

namespace morvel {

std::string format_session_error_text(const SessionFileError& error) {
    std::string text = "Session error after byte " + std::to_string(error.offset) + ": ";
    using Kind = SessionFileError::Kind;
    switch (error.kind) {
        case Kind::Io:
            return text + error.detail;
        case Kind::Payload:
            return text + "invalid record: " + error.detail;
        case Kind::Header:
            return text + "Header";
        case Kind::Truncated:
            return text + "Truncated";
        case Kind::Length:
            return text + "Length";
        case Kind::Checksum:
            return text + "Checksum";
    }
    // Reached only when `kind` holds none of the listed values; the text then ends after the
    // offset.
    return text;
}

}  // namespace morvel
