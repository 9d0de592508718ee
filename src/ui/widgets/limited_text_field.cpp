/*
 * Lets ImGui apply an edit first and then removes the excess from its buffer in the edit callback.
 * The text is measured before the field runs, and the callback compares that with the edited text
 * to find which bytes before the cursor to delete. Counting and trimming both step over UTF-8
 * continuation bytes, so characters stay whole.
 */
#include "ui/widgets/limited_text_field.hpp"

#include <imgui.h>
#include <algorithm>
#include <imgui_stdlib.h>

namespace morvel::ui {

namespace {

bool continuation_byte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

struct EditLimit {
    std::size_t before;
    std::size_t limit;
    TextLimit unit;
};

// Takes out again what an edit of this frame put past the limit.
int keep_to_limit(ImGuiInputTextCallbackData* data) {
    const EditLimit& edit = *static_cast<const EditLimit*>(data->UserData);
    const std::string_view text(data->Buf, static_cast<std::size_t>(data->BufTextLen));
    const RefusedInput refused = refused_input(
        text, static_cast<std::size_t>(data->CursorPos), edit.before, edit.limit, edit.unit);
    if (refused.end > refused.begin)
        data->DeleteChars(static_cast<int>(refused.begin),
                          static_cast<int>(refused.end - refused.begin));
    return 0;
}

bool edit_with_limit(const char* id, const char* hint, std::string& text, std::size_t limit,
                     float width, TextLimit unit) {
    ImGui::SetNextItemWidth(width);
    // Must be measured before the field runs, since the callback needs the size from before this
    // edit. ImGui uses the pointer to this local only during the call below.
    EditLimit edit{text_measure(text, unit), limit, unit};
    return ImGui::InputTextWithHint(id, hint, &text, ImGuiInputTextFlags_CallbackEdit,
                                    keep_to_limit, &edit);
}

}  // namespace

std::size_t text_measure(std::string_view text, TextLimit unit) {
    if (unit == TextLimit::Utf8Bytes)
        return text.size();
    std::size_t characters = 0;
    for (char c : text)
        characters += continuation_byte(c) ? 0 : 1;
    return characters;
}

RefusedInput refused_input(std::string_view edited, std::size_t cursor, std::size_t before,
                           std::size_t limit, TextLimit unit) {
    const std::size_t now = text_measure(edited, unit);
    // A text already past the limit may still shrink or keep its size; only growth is refused.
    if (now <= limit || now <= before)
        return {cursor, cursor};
    // What passes the limit, but never more than the edit added.
    std::size_t excess = now - std::max(limit, before);
    cursor = std::min(cursor, edited.size());
    std::size_t begin = cursor;
    // With a limit of 5 characters, pasting "xyz" after "abcd" measures 7, so the excess of 2
    // takes out "yz" and leaves "abcdx".
    while (begin > 0 && excess > 0) {
        std::size_t start = begin - 1;
        while (start > 0 && continuation_byte(edited[start]))
            --start;
        const std::size_t measure = unit == TextLimit::Utf8Bytes ? begin - start : 1;
        begin = start;
        // In bytes, a two-byte character may be removed for an excess of 1; stopping at zero keeps
        // the unsigned subtraction from wrapping.
        excess = measure >= excess ? 0 : excess - measure;
    }
    return {begin, cursor};
}

bool limited_text_input(const char* id, const char* hint, std::string& text, std::size_t limit,
                        float width) {
    return edit_with_limit(id, hint, text, limit, width, TextLimit::Characters);
}

bool byte_limited_text_input(const char* id, const char* hint, std::string& text,
                             std::size_t limit, float width) {
    return edit_with_limit(id, hint, text, limit, width, TextLimit::Utf8Bytes);
}

}  // namespace morvel::ui
