// Small JSON texts of the service's records for the wire record tests.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvel::wire_fixtures {

// The ids are 32 lower-case hex digits and differ from each other, so a reader that mixed up two
// id fields would give a visibly wrong record.
inline const std::string kIdA = "0123456789abcdef0123456789abcdef";
inline const std::string kIdB = "fedcba9876543210fedcba9876543210";
inline const std::string kIdC = "00000000000000000000000000000001";
inline const std::string kIdD = "ffffffffffffffffffffffffffffffff";
// The parentheses matter: they ask for 64 copies of 'a', whereas braces would make a string of two
// characters.
inline const std::string kSha(64, 'a');

// Only adds quotes and escapes nothing, so `text` must not contain a quote, a backslash or a
// control character.
inline std::string text_of(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// A record's members as key and JSON value text, in the order written.
using JsonMembers = std::vector<std::pair<std::string, std::string>>;

inline std::string object(const JsonMembers& members) {
    std::string out = "{";
    for (const auto& [key, value] : members) {
        // The opening brace is one character, so a longer text means a member was already written
        // and a comma is due.
        if (out.size() > 1) {
            out += ',';
        }
        out += text_of(key) + ":" + value;
    }
    return out + "}";
}

// The positional form of the same record: the keys are dropped, so the order of `members` decides
// which field each value lands in.
inline std::string array(const JsonMembers& members) {
    std::string out = "[";
    for (const auto& [key, value] : members) {
        if (out.size() > 1) {
            out += ',';
        }
        out += value;
    }
    return out + "]";
}

// The members with `key` given `value` (appended when absent), or removed when `value` is
// empty.
inline JsonMembers with(JsonMembers members, const std::string& key, const std::string& value) {
    // `members` is a copy, so the caller's list stays as it was. A replaced value keeps its place,
    // which matters for the positional form.
    for (auto it = members.begin(); it != members.end(); ++it) {
        if (it->first == key) {
            if (value.empty()) {
                // Erasing invalidates `it`, so the loop must not go on; the return below ends it.
                members.erase(it);
            } else {
                it->second = value;
            }
            return members;
        }
    }
    if (!value.empty()) {
        members.emplace_back(key, value);
    }
    return members;
}

// An open recording, all 18 keys in declared order.
inline JsonMembers recording_members() {
    return {
        {"id", text_of(kIdA)},
        {"organization_id", text_of(kIdB)},
        {"project_id", text_of(kIdC)},
        {"stream_id", text_of(kIdD)},
        {"epoch", text_of("3")},
        {"first_sequence", text_of("1")},
        {"first_offset", text_of("0")},
        {"title", text_of("Bench log")},
        {"restricted", "false"},
        {"next_sequence", text_of("5")},
        {"next_offset", text_of("16384")},
        {"committed_ordinal", text_of("4")},
        {"can_view", "true"},
        {"can_download", "true"},
        {"can_upload", "false"},
        {"state", text_of("open")},
        {"final_sha256", "null"},
        {"final_clean", "null"},
    };
}

inline JsonMembers receipt_members() {
    // `byte_length` is a bare number, while the other counters are decimal strings.
    return {
        {"ordinal", text_of("1")},   {"sequence", text_of("7")},
        {"offset", text_of("4096")}, {"received_unix_micros", text_of("1700000000000000")},
        {"byte_length", "2"},        {"sha256", text_of(kSha)},
    };
}

}  // namespace morvel::wire_fixtures
