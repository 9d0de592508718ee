/*
 * Cuts bytes into owned display texts; the framer carries an unfinished line from one call to the
 * next.
 */
#include "framing/remote_record_lines.hpp"

#include "framing/line_rendering.hpp"

namespace morvel {

void frame_remote_record_lines(LineFramer& framer, std::span<const std::uint8_t> bytes,
                               std::vector<std::string>& texts) {
    framer.push(bytes,
                [&texts](const FramedLine& line) { texts.push_back(render_line_text(line)); });
}

std::optional<std::string> take_pending_text(LineFramer& framer) {
    if (!framer.has_pending())
        return std::nullopt;
    // Rendered before clear_pending, which empties the line this text is made from.
    std::string text = render_line_text(framer.pending_line());
    framer.clear_pending();
    return text;
}

}  // namespace morvel
