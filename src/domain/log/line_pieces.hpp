// Finding a line's pieces (level, message, tag) in place, inline where records are built in
// bulk: the common line, without an ESC, takes one scan and a trim; a line with colour codes
// goes to `find_coloured_line_pieces`.
#pragma once

#include <string_view>

#include "domain/log/line_scan.hpp"
#include "domain/log/log_record.hpp"
#include "framing/ascii_scan.hpp"
#include "support/text_rules.hpp"

namespace morvel {

namespace line_pieces_detail {

inline bool is_ascii_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The text from `begin` to `end` without Unicode white space at either end. ASCII white space
// comes off byte by byte; the Unicode rule runs only where an end reaches a byte beyond ASCII.
[[gnu::always_inline]] inline std::string_view trim_message(const char* begin, const char* end) {
    while (begin != end && is_ascii_space(*begin))
        ++begin;
    while (end != begin && is_ascii_space(end[-1]))
        --end;
    const std::string_view text(begin, static_cast<std::size_t>(end - begin));
    if (begin != end && (static_cast<unsigned char>(*begin) >= 0x80 ||
                         static_cast<unsigned char>(end[-1]) >= 0x80)) {
        return trim_unicode_white_space(text);
    }
    return text;
}

// The message: a piece of `cleaned`.
[[gnu::always_inline]] inline std::string_view message_of(std::string_view cleaned,
                                                         const LineScan& scan) {
    if (scan.last_bracket != std::string_view::npos) {
        const char* const after = cleaned.data() + scan.last_bracket + 1;
        const char* const end = cleaned.data() + cleaned.size();
        // Display texts are always valid UTF-8; anything else is kept whole rather than trimmed
        // by guesswork.
        if (scan.ascii ||
            is_well_formed_utf8(std::string_view(after, static_cast<std::size_t>(end - after)))) {
            const std::string_view trimmed = trim_message(after, end);
            if (!trimmed.empty())
                return trimmed;
        }
    }
    return cleaned;
}

}  // namespace line_pieces_detail

// `find_line_pieces` for a line holding an ESC: the line is cleaned of colour codes and scanned
// again, and each piece is placed back in the line through the runs that cleaning kept.
bool find_coloured_line_pieces(std::string_view text, LinePieces& pieces);

// The level and the places of the message and the tag in `text`, written to `pieces`; false
// when a colour code was cut out of the message or the tag, so that the parsed text is not a
// run of the line (`pieces` is then unspecified).
[[gnu::always_inline]] inline bool find_line_pieces(std::string_view text, LinePieces& pieces) {
    const LineScan scan = scan_line(text, true);
    if (scan.escape) [[unlikely]]
        return find_coloured_line_pieces(text, pieces);
    pieces.level = level_of(scan);
    const std::string_view message = line_pieces_detail::message_of(text, scan);
    pieces.message = {static_cast<std::size_t>(message.data() - text.data()), message.size()};
    if (scan.tag) {
        pieces.tag = LinePiece{static_cast<std::size_t>(scan.tag->data() - text.data()),
                               scan.tag->size()};
    } else {
        pieces.tag.reset();
    }
    return true;
}

}  // namespace morvel
