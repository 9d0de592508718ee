#include "ui/widgets/text_elide.hpp"

#include "support/utf8.hpp"

namespace morvel::ui {

namespace {

constexpr char kEllipsis[] = "…";

float text_width(ImFont* font, float points, std::string_view text) {
    return font->CalcTextSizeA(points, 1.0e9f, 0.0f, text.data(), text.data() + text.size()).x;
}

}  // namespace

std::string elide_to_width(ImFont* font, float points, std::string_view text, float max_width) {
    if (text_width(font, points, text) <= max_width)
        return std::string(text);
    const float budget = max_width - text_width(font, points, kEllipsis);
    float used = 0.0f;
    std::size_t cut = 0;
    const float scale = points / font->FontSize;
    while (cut < text.size()) {
        std::size_t next = cut;
        const char32_t c = decode_utf8_at(text, next);
        const auto glyph = c <= 0xFFFF ? static_cast<ImWchar>(c) : static_cast<ImWchar>(0xFFFD);
        const float advance = font->GetCharAdvance(glyph) * scale;
        if (used + advance > budget)
            break;
        used += advance;
        cut = next;
    }
    return std::string(text.substr(0, cut)) + kEllipsis;
}

}  // namespace morvel::ui
