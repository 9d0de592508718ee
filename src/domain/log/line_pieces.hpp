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

// Without a branch: " " or one of TAB, LF, VT, FF, CR.
inline bool is_ascii_space(char c) {
    return (c == ' ') | (static_cast<unsigned char>(c - '\t') <= '\r' - '\t');
}

// The first and the last byte of the text from `begin` to `end`, or a letter when it is empty.
// Reading through a pointer chosen this way takes no branch, which matters where lines of
// every form come one after another and no branch on their shape could be foretold.
inline constexpr char kLetterForNoByte = 'x';
[[gnu::always_inline]] inline char first_byte_or_letter(const char* begin, const char* end) {
    return *(begin != end ? begin : &kLetterForNoByte);
}
[[gnu::always_inline]] inline char last_byte_or_letter(const char* begin, const char* end) {
    return *(begin != end ? end - 1 : &kLetterForNoByte);
}

// The text from `begin` to `end` without Unicode white space at either end. ASCII white space
// comes off byte by byte, the first byte at either end without a branch; the Unicode rule runs
// only where an end reaches a byte beyond ASCII.
[[gnu::always_inline]] inline std::string_view trim_message(const char* begin, const char* end) {
    begin += is_ascii_space(first_byte_or_letter(begin, end)) ? 1 : 0;
    while (begin != end && is_ascii_space(*begin))
        ++begin;
    end -= is_ascii_space(last_byte_or_letter(begin, end)) ? 1 : 0;
    while (end != begin && is_ascii_space(end[-1]))
        --end;
    const std::string_view text(begin, static_cast<std::size_t>(end - begin));
    if (((first_byte_or_letter(begin, end) | last_byte_or_letter(begin, end)) & 0x80) != 0)
        [[unlikely]] {
        return trim_unicode_white_space(text);
    }
    return text;
}

// The message: a piece of `cleaned`. Without a "]" the text after it is taken as empty, whose
// trim is empty too, so that both forms of line go the same way to the one choice at the end.
[[gnu::always_inline]] inline std::string_view message_of(std::string_view cleaned,
                                                         const LineScan& scan) {
    const char* const end = cleaned.data() + cleaned.size();
    const char* const after =
        scan.last_bracket != std::string_view::npos ? cleaned.data() + scan.last_bracket + 1 : end;
    // Display texts are always valid UTF-8; anything else is kept whole rather than trimmed by
    // guesswork.
    if (!scan.ascii && !is_well_formed_utf8(std::string_view(
                           after, static_cast<std::size_t>(end - after)))) [[unlikely]] {
        return cleaned;
    }
    const std::string_view trimmed = trim_message(after, end);
    return trimmed.empty() ? cleaned : trimmed;
}

}  // namespace line_pieces_detail

// `find_line_pieces` for a line holding an ESC: the line is cleaned of colour codes and scanned
// again, and each piece is placed back in the line through the runs that cleaning kept.
bool find_coloured_line_pieces(std::string_view text, LinePieces& pieces);

namespace line_pieces_detail {

// The pieces of a line without an ESC from its scan.
[[gnu::always_inline]] inline void take_scanned_pieces(std::string_view text, const LineScan& scan,
                                                       LinePieces& pieces) {
    pieces.level = level_of(scan);
    const std::string_view message = message_of(text, scan);
    pieces.message = {static_cast<std::size_t>(message.data() - text.data()), message.size()};
    // Chosen rather than branched on: tagged and untagged lines come in no order.
    const std::string_view tag = scan.tag.value_or(text.substr(0, 0));
    pieces.tag.emplace(LinePiece{static_cast<std::size_t>(tag.data() - text.data()), tag.size()});
    if (!scan.tag)
        pieces.tag.reset();
}

}  // namespace line_pieces_detail

// The level and the places of the message and the tag in `text`, written to `pieces`; false
// when a colour code was cut out of the message or the tag, so that the parsed text is not a
// run of the line (`pieces` is then unspecified).
[[gnu::always_inline]] inline bool find_line_pieces(std::string_view text, LinePieces& pieces) {
    const LineScan scan = scan_line(text, true);
    if (scan.escape) [[unlikely]]
        return find_coloured_line_pieces(text, pieces);
    line_pieces_detail::take_scanned_pieces(text, scan, pieces);
    return true;
}

// The same, the scan also copying the text to `copy_to` where it can (see `scan_line_copying`,
// whose room past the copy the caller keeps): `copied` tells whether it did.
[[gnu::always_inline]] inline bool find_line_pieces_copying(std::string_view text,
                                                            LinePieces& pieces, char* copy_to,
                                                            bool& copied) {
    const LineScan scan = scan_line_copying(text, copy_to, copied);
    if (scan.escape) [[unlikely]]
        return find_coloured_line_pieces(text, pieces);
    line_pieces_detail::take_scanned_pieces(text, scan, pieces);
    return true;
}

}  // namespace morvel
