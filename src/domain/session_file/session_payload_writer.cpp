/*
 * Builds JSON text in a payload string that may not grow past its limit. Every append here goes
 * through write_session_json_raw, which alone compares sizes and sets the exceeded mark; the
 * string and field writers chain such appends and return at the first refusal. Pieces appended
 * before a refusal stay, so after an error the payload holds a fragment, not JSON.
 */
#include "domain/session_file/session_payload_writer.hpp"

#include <array>

namespace morvel {

namespace {

// The escape of one byte, or nothing when it is written as it is.
std::string_view escape_of(unsigned char c, std::array<char, 6>& scratch) {
    switch (c) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case '\b':
            return "\\b";
        case '\t':
            return "\\t";
        case '\n':
            return "\\n";
        case '\f':
            return "\\f";
        case '\r':
            return "\\r";
        default:
            break;
    }
    if (c >= 0x20) {
        return {};
    }
    static constexpr char kHex[] = "0123456789abcdef";
    scratch = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
    // The view points into the caller's scratch, so it must be written out before the next call
    // overwrites it.
    return {scratch.data(), scratch.size()};
}

}  // namespace

SessionPayloadWrite write_session_json_raw(SessionPayloadWriter& writer, std::string_view bytes) {
    // Testing the size first keeps the subtraction from wrapping below zero. With limit 10 and 8
    // bytes held, 2 more fit and 3 are refused.
    if (bytes.size() > writer.limit || writer.payload.size() > writer.limit - bytes.size()) {
        writer.exceeded = true;
        return err(SessionPayloadOverflow{});
    }
    writer.payload.append(bytes);
    return {};
}

SessionPayloadWrite write_session_json_string(SessionPayloadWriter& writer, std::string_view text) {
    if (auto w = write_session_json_raw(writer, "\""); !w) {
        return w;
    }
    std::array<char, 6> scratch{};
    std::size_t run = 0;  // start of the bytes not yet written
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::string_view escape = escape_of(static_cast<unsigned char>(text[i]), scratch);
        if (escape.empty()) {
            continue;
        }
        // Adjacent escapes leave no plain bytes between them.
        if (i > run) {
            if (auto w = write_session_json_raw(writer, text.substr(run, i - run)); !w) {
                return w;
            }
        }
        if (auto w = write_session_json_raw(writer, escape); !w) {
            return w;
        }
        run = i + 1;
    }
    if (text.size() > run) {
        if (auto w = write_session_json_raw(writer, text.substr(run)); !w) {
            return w;
        }
    }
    return write_session_json_raw(writer, "\"");
}

SessionPayloadWrite write_session_json_field_bounded(SessionPayloadWriter& writer,
                                                     std::string_view key, std::string_view value) {
    if (auto w = write_session_json_string(writer, key); !w) {
        return w;
    }
    if (auto w = write_session_json_raw(writer, ":"); !w) {
        return w;
    }
    return write_session_json_string(writer, value);
}

}  // namespace morvel
