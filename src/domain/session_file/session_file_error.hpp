// SessionFileError: the one error of the session file's frame reader and writer, with the
// byte offset of the frame in which it was met (0 for the header).
#pragma once

#include <cstdint>
#include <string>

namespace morvel {

struct SessionFileError {
    enum class Kind : std::uint8_t {
        Io,         // a read or write failed: `detail` is the system's error text
        Header,     // magic or version of the header is wrong
        Truncated,  // the file ends inside the header or a frame, or before announced frames
        Length,     // a stored length is outside its bound, or a payload is too large
        Checksum,   // the stored checksum differs from the computed one
        Payload,    // a payload is not a valid document: `detail` says why
    };

    Kind kind = Kind::Io;
    std::uint64_t offset = 0;
    std::string detail;  // Io and Payload only

    static SessionFileError io(std::uint64_t offset, std::string system_text) {
        return {Kind::Io, offset, std::move(system_text)};
    }
    static SessionFileError payload(std::uint64_t offset, std::string message) {
        return {Kind::Payload, offset, std::move(message)};
    }
    static SessionFileError of(Kind kind, std::uint64_t offset) { return {kind, offset, {}}; }

    friend bool operator==(const SessionFileError&, const SessionFileError&) = default;
};

// "Session error after byte <offset>: " and what went wrong.
std::string format_session_error_text(const SessionFileError& error);

}  // namespace morvel
