// TextWriter: where a formatter writes a user text, piece by piece. It answers false when it
// could not take a piece; the formatter then stops and passes the failure back.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace morvel {

using TextWriter = std::function<bool(std::string_view piece)>;

// A writer that appends to `out` and never fails.
inline TextWriter append_to(std::string& out) {
    return [&out](std::string_view piece) {
        out.append(piece);
        return true;
    };
}

}  // namespace morvel
