/*
 * Builds indented JSON by appending to one string. Each value first goes through before_value(),
 * which writes the comma and line break an array element needs. levels_ holds one entry per open
 * bracket and decides both the indentation and whether a comma is due. The caller must supply a
 * sound order: a key before each object member's value and a matching end for each begin.
 */
#include "support/json_writer.hpp"

#include <cassert>

#include "support/hex.hpp"

namespace morvel {

void append_json_quoted(std::string& out, std::string_view text) {
    out += '"';
    for (const char ch : text) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass the test for
        // control characters below.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case 0x08:
                out += "\\b";
                break;
            case 0x09:
                out += "\\t";
                break;
            case 0x0A:
                out += "\\n";
                break;
            case 0x0C:
                out += "\\f";
                break;
            case 0x0D:
                out += "\\r";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHexLower[c >> 4];
                    out += kHexLower[c & 0x0F];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

std::string json_quoted(std::string_view text) {
    std::string out;
    append_json_quoted(out, text);
    return out;
}

void JsonWriter::newline_and_indent() {
    out_ += '\n';
    // Indents for the levels open at this moment, so callers push or pop before or after this call
    // with care.
    out_.append(levels_.size() * 2, ' ');
}

void JsonWriter::before_value() {
    // key() has already written the comma, line break and indentation, so the value follows on the
    // same line.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (levels_.empty()) {
        return;
    }
    // An array element: a member line of its own.
    Level& level = levels_.back();
    if (!level.empty) {
        out_ += ',';
    }
    level.empty = false;
    newline_and_indent();
}

void JsonWriter::key(std::string_view name) {
    // A key needs an open container and no earlier key still waiting for its value.
    assert(!levels_.empty() && !after_key_);
    Level& level = levels_.back();
    if (!level.empty) {
        out_ += ',';
    }
    level.empty = false;
    newline_and_indent();
    append_json_quoted(out_, name);
    out_ += ": ";
    after_key_ = true;
}

void JsonWriter::begin_object() {
    // Runs before the new level is pushed, because the comma and indentation belong to the parent.
    before_value();
    out_ += '{';
    levels_.push_back(Level{});
}

void JsonWriter::begin_array() {
    before_value();
    out_ += '[';
    levels_.push_back(Level{});
}

void JsonWriter::end_object() {
    // Read before the pop discards it; the pop then comes before the line break so that the
    // bracket lines up with its parent. A container must be open, as back() on an empty vector is
    // undefined.
    const bool empty = levels_.back().empty;
    levels_.pop_back();
    if (!empty) {
        newline_and_indent();
    }
    out_ += '}';
}

void JsonWriter::end_array() {
    const bool empty = levels_.back().empty;
    levels_.pop_back();
    if (!empty) {
        newline_and_indent();
    }
    out_ += ']';
}

void JsonWriter::string(std::string_view text) {
    before_value();
    append_json_quoted(out_, text);
}

void JsonWriter::unsigned_integer(std::uint64_t value) {
    before_value();
    out_ += std::to_string(value);
}

void JsonWriter::signed_integer(std::int64_t value) {
    before_value();
    out_ += std::to_string(value);
}

void JsonWriter::boolean(bool value) {
    before_value();
    out_ += value ? "true" : "false";
}

void JsonWriter::null() {
    before_value();
    out_ += "null";
}

}  // namespace morvel
