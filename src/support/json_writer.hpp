// Writes JSON in one fixed layout: every member of a non-empty object or array on a line of
// its own, indented by two spaces per level, "," at the end of all but the last, keys
// followed by ": ", and the closing bracket on its own line at the parent's indentation.
// Empty objects and arrays are "{}" and "[]". Lines end with LF and the text has no final
// line feed.
//
// Strings escape only the quotation mark, the backslash and the characters below U+0020
// (\b \t \n \f \r by letter, the others as \u00xx in lower case); everything else, the
// solidus and U+007F included, is written as is. Strings must be valid UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvel {

class JsonWriter {
  public:
    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // The key of the next member; the member's value follows.
    void key(std::string_view name);

    void string(std::string_view text);
    void unsigned_integer(std::uint64_t value);
    void signed_integer(std::int64_t value);
    void boolean(bool value);
    void null();

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

  private:
    void before_value();
    void newline_and_indent();

    std::string out_;
    struct Level {
        bool empty = true;
    };
    std::vector<Level> levels_;
    bool after_key_ = false;
};

// The text as a JSON string literal, quotes included, escaped as above.
std::string json_quoted(std::string_view text);
void append_json_quoted(std::string& out, std::string_view text);

}  // namespace morvel
