// Framing on the remote path: verified remote raw bytes cut into display texts, without hex
// dumps or batches.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framing/line_framer.hpp"

namespace morvel {

// Pushes bytes through the framer and appends the display text of every line that ended or was
// cut to `texts`.
void frame_remote_record_lines(LineFramer& framer, std::span<const std::uint8_t> bytes,
                               std::vector<std::string>& texts);

// Ends a remote stream: the display text of the pending line as an unterminated line, which is
// then emptied; nothing when no line is pending.
std::optional<std::string> take_pending_text(LineFramer& framer);

}  // namespace morvel
