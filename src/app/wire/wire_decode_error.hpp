// WireDecodeError: why a service reply could not be read as its record. The response reader
// replaces it by its own sentence; the message only names the cause.
#pragma once

#include <string>

namespace morvel {

struct WireDecodeError {
    std::string message;
    friend bool operator==(const WireDecodeError&, const WireDecodeError&) = default;
};

}  // namespace morvel
