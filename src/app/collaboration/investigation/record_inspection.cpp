/*
 * Turns one log record into a page of display text, or into its raw line for copying. For a page,
 * message and raw line are both escaped into projections, each is cut into byte ranges on
 * character boundaries, and the requested index picks one range from the two lists laid end to
 * end. An empty optional from the escaping step means cancellation, which the entry point turns
 * into a Cancelled error. All results are built from the request, with no state kept between
 * calls.
 */
#include "app/collaboration/investigation/record_inspection.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>

namespace morvel {

namespace {

constexpr std::uint32_t kPrintableCategories =
    U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK;

bool is_printable(UChar32 cp, bool escape_extend) {
    // The space is a separator and would fail the category test below; the two halfwidth marks are
    // Grapheme_Extend and would fail the last one.
    if (cp == 0x20 || cp == 0xFF9E || cp == 0xFF9F)
        return true;
    if ((U_GET_GC_MASK(cp) & kPrintableCategories) == 0)
        return false;
    return !escape_extend || !u_hasBinaryProperty(cp, UCHAR_GRAPHEME_EXTEND);
}

void append_code_point_escape(std::string& out, UChar32 cp) {
    // Eight hex digits hold any 32-bit value. to_chars writes no terminator, hence the append up
    // to its end pointer.
    char digits[8];
    const auto end =
        std::to_chars(digits, digits + sizeof digits, static_cast<std::uint32_t>(cp), 16).ptr;
    out += "\\u{";
    out.append(digits, end);
    out += '}';
}

// The short escape of a character that has one, or nothing.
const char* short_escape(UChar32 cp) {
    switch (cp) {
        case 0x00:
            return "\\0";
        case '\t':
            return "\\t";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '"':
            return "\\\"";
        case '\'':
            return "\\'";
        case '\\':
            return "\\\\";
        default:
            return nullptr;
    }
}

bool is_utf8_continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

}  // namespace

std::optional<std::string> escape_unprintable_text(std::string_view text,
                                                   GraphemeExtendEscape extend,
                                                   const CancelFlag& cancel) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (is_cancelled(cancel))
            return std::nullopt;
        const std::size_t start = pos;
        UChar32 cp = 0;
        // Moves pos past the whole sequence, at least one byte even when it is ill-formed, so the
        // loop ends; ill-formed input gives a negative cp.
        U8_NEXT(text.data(), pos, text.size(), cp);
        // Tested before the ASCII range, which also contains the quotes and the backslash.
        if (const char* escape = short_escape(cp)) {
            out += escape;
        } else if (cp >= 0x20 && cp < 0x7F) {
            out += static_cast<char>(cp);
        } else if (cp < 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD, a printable symbol
        } else if (is_printable(cp, extend == GraphemeExtendEscape::Everywhere || start == 0)) {
            out.append(text, start, pos - start);
        } else {
            append_code_point_escape(out, cp);
        }
    }
    return out;
}

std::optional<std::string> project_record_text(std::string_view text, const CancelFlag& cancel) {
    return escape_unprintable_text(text, GraphemeExtendEscape::Everywhere, cancel);
}

std::vector<std::pair<std::size_t, std::size_t>> split_inspection_pages(std::string_view text) {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = std::min(start + kInspectionPageMaxBytes, text.size());
        // Steps back while the next page would begin with a continuation byte. If a three-byte
        // character starts at 8191, end goes from 8192 to 8191 and the character opens the next
        // page.
        while (end < text.size() && end > start && is_utf8_continuation(text[end]))
            --end;
        if (end == start)  // no character boundary in reach: never loop in place
            end = std::min(start + kInspectionPageMaxBytes, text.size());
        ranges.emplace_back(start, end);
        start = end;
    }
    // Even an empty text has one page, so the raw line's first page number is at least 1.
    if (ranges.empty())
        ranges.emplace_back(0, 0);
    return ranges;
}

InspectionAnswer inspect_remote_record(const RecordInspectionRequest& request,
                                       const CancelFlag& cancel) {
    const auto cancelled = [] {
        return InvestigationError::of(InvestigationError::Kind::Cancelled);
    };
    if (is_cancelled(cancel))
        return cancelled();
    const LogRecord& record = *request.record;
    if (request.form == RecordInspectionRequest::Form::Copy) {
        RecordCopyText copy{std::string(record.raw())};
        if (is_cancelled(cancel))
            return cancelled();
        return copy;
    }
    // Both texts are projected whichever page is wanted, because the page count and the first raw
    // page depend on both.
    const std::optional<std::string> message = project_record_text(record.message(), cancel);
    if (!message)
        return cancelled();
    const std::optional<std::string> raw = project_record_text(record.raw(), cancel);
    if (!raw)
        return cancelled();
    const auto message_ranges = split_inspection_pages(*message);
    const auto raw_ranges = split_inspection_pages(*raw);
    const std::uint64_t m = message_ranges.size();
    const std::uint64_t count = m + raw_ranges.size();
    // Must come before the lookups below, which index without a bounds check.
    if (request.page >= count)
        return InvestigationError::message(kRecordPageUnavailableText);
    const bool raw_page = request.page >= m;
    const std::string& projection = raw_page ? *raw : *message;
    // With two message pages and three raw pages, m is 2 and count 5; page 3 is then
    // raw_ranges[1].
    const auto [begin, end] =
        raw_page ? raw_ranges[request.page - m] : message_ranges[request.page];
    auto page = std::make_shared<InspectionPage>();
    page->page_text = projection.substr(begin, end - begin);
    if (is_cancelled(cancel))
        return cancelled();
    page->time_text = std::string(record.timestamp());
    page->scope = request.scope;
    page->record = request.record;
    page->page_index = request.page;
    page->page_count = count;
    page->first_raw_page = m;
    page->is_raw_page = raw_page;
    // Measured on the unescaped line, since escapes lengthen the projection.
    page->large_record = record.raw().size() > kLargeRecordRawBytes;
    page->level = record.level;
    return SharedInspectionPage(std::move(page));
}

}  // namespace morvel
