/*
 * Lower-cases UTF-8 text: pure ASCII is mapped byte by byte, and one byte of 0x80 or above sends
 * the whole text through ICU instead.
 */
#include "support/text_case.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace morvel {

std::string lowercase_text(std::string_view text) {
    bool ascii = true;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    std::string out;
    if (ascii) {
        out.resize(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
        return out;
    }
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    // The root locale keeps the result independent of the machine; Turkish rules would turn "I"
    // into a dotless "ı".
    u.toLower(icu::Locale::getRoot());
    u.toUTF8String(out);
    return out;
}

}  // namespace morvel
