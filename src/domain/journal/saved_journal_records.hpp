// The JSON forms of the journal records that the program's own documents keep (a publication's
// catalog entry holds all three), and the reading rules that those documents share.
//
// Written form: compact, members in the order below, no white space anywhere.
//   Position          {"blocks":B,"bytes":N}
//   JournalIdentity   {"recording":[16 bytes],"stream":[16 bytes],"epoch":E}
//   JournalProof      {"position":Position,"file_bytes":F,"sha256":[32 bytes],
//                      "final_clean":true|false|null}
// Integers are bare decimal digits: no sign, no leading zero (zero is "0"), no quotes, no
// exponent. A byte array is "[" and each byte's decimal value separated by "," then "]". The
// identities and the digest are byte arrays, never hexadecimal text; counters are never quoted.
//
// Reading accepts exactly:
//   - white space (space, tab, line feed, carriage return) between any two tokens;
//   - keys matched byte for byte after unescaping; a key given twice fails, whatever its values;
//   - a missing required key fails; a missing optional key reads as null (`final_clean`);
//   - an unknown key fails, except inside a Position or a JournalIdentity, where its value, of
//     any type and nesting, is read over (the tree's nesting bound, kJsonMaxDepth, still holds);
//   - every record also as an array of exactly one value per field in declared order,
//     optional fields included as null;
//   - integers only as JSON numbers without sign, fraction or exponent, within the field's width;
//   - byte arrays only as arrays of exactly their length whose elements are integers 0 to 255;
//   - booleans only as true or false, null only where the field is optional;
//   - a unit variant (a state's name) as the bare string, or as an object with exactly one member
//     whose key is the name and whose value is null; names match case included.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/journal/raw_journal_format.hpp"
#include "support/strict_json.hpp"

namespace morvel {

// ---- Writing --------------------------------------------------------------------------------

// "[b,b,…]".
void append_json_byte_array(std::string& out, std::span<const std::uint8_t> bytes);

// Appends one member `"name":{"blocks":B,"bytes":N}` to the object being written, with a
// comma before it unless it is the object's first member (the text ends in "{").
void write_position_field(std::string& out, std::string_view name, const Position& position);

void write_journal_identity(std::string& out, const JournalIdentity& identity);
void write_journal_proof(std::string& out, const JournalProof& proof);

// ---- Reading --------------------------------------------------------------------------------

enum class UnknownKeys : std::uint8_t { Refuse, Skip };

// Reads a record as an object with `shape`, or as an array of exactly its values in key order;
// each value goes to `read_field(slot, value)`. Keys given twice fail, declared or not.
template <class F>
JsonRead<Unit> read_saved_record(JsonValue value, const JsonRecordShape& shape, UnknownKeys unknown,
                                 F&& read_field);

// A unit variant: the bare name, or {"Name":null}. The index of the name in `names`.
JsonRead<std::size_t> read_saved_variant(JsonValue value, std::span<const std::string_view> names,
                                         std::string_view type_name);

template <std::size_t N>
JsonRead<std::array<std::uint8_t, N>> read_json_byte_array(JsonValue value);

JsonRead<Position> read_position(JsonValue value);
JsonRead<JournalIdentity> read_journal_identity(JsonValue value);
JsonRead<JournalProof> read_journal_proof(JsonValue value);

// ---- Implementation of the templates --------------------------------------------------------

namespace saved_json_detail {
JsonReadError invalid_length(JsonValue value, std::size_t found, std::string_view expected);
JsonRead<Unit> read_byte_element(JsonValue value, std::uint8_t& out);
}  // namespace saved_json_detail

template <class F>
JsonRead<Unit> read_saved_record(JsonValue value, const JsonRecordShape& shape, UnknownKeys unknown,
                                 F&& read_field) {
    if (value.kind() == JsonKind::Array) {
        std::vector<JsonValue> elements;
        for (JsonValue element : value.children()) {
            elements.push_back(element);
        }
        if (!value.complete()) {
            // The text broke off inside the array: what was read is checked, then the syntax
            // problem is reported.
            for (std::size_t i = 0; i < elements.size() && i < shape.keys.size(); ++i) {
                if (elements[i].kind() == JsonKind::Absent) {
                    break;
                }
                if (auto r = read_field(shape.keys[i].slot, elements[i]); !r) {
                    return r;
                }
            }
            return err(json_incomplete());
        }
        if (elements.size() != shape.keys.size()) {
            return err(saved_json_detail::invalid_length(value, elements.size(),
                                                         std::string(shape.expecting) + " with " +
                                                             std::to_string(shape.keys.size()) +
                                                             " elements"));
        }
        for (std::size_t i = 0; i < elements.size(); ++i) {
            if (auto r = read_field(shape.keys[i].slot, elements[i]); !r) {
                return r;
            }
        }
        return Unit{};
    }
    if (unknown == UnknownKeys::Refuse) {
        return read_json_record(value, shape, read_field);
    }
    std::array<bool, 256> seen{};
    std::vector<std::string_view> skipped;
    auto r = read_json_map(value, shape.expecting, [&](std::string_view key, JsonValue member) {
        const JsonRecordKey* declared = nullptr;
        for (const JsonRecordKey& k : shape.keys) {
            if (k.name == key) {
                declared = &k;
                break;
            }
        }
        if (declared == nullptr) {
            for (std::string_view earlier : skipped) {
                if (earlier == key) {
                    return JsonRead<Unit>(err(json_detail::duplicate_field(member, key)));
                }
            }
            skipped.push_back(key);
            return JsonRead<Unit>(Unit{});
        }
        if (seen[declared->slot]) {
            return JsonRead<Unit>(err(json_detail::duplicate_field(
                member, json_detail::slot_name(shape.keys, declared->slot))));
        }
        seen[declared->slot] = true;
        return JsonRead<Unit>(read_field(declared->slot, member));
    });
    if (!r) {
        return r;
    }
    for (const JsonRecordKey& k : shape.keys) {
        if (k.required && !seen[k.slot]) {
            return err(
                json_detail::missing_field(value, json_detail::slot_name(shape.keys, k.slot)));
        }
    }
    return Unit{};
}

template <std::size_t N>
JsonRead<std::array<std::uint8_t, N>> read_json_byte_array(JsonValue value) {
    std::array<std::uint8_t, N> bytes{};
    std::size_t count = 0;
    auto r = read_json_array(value, "a byte array", [&](JsonValue element) -> JsonRead<Unit> {
        if (count >= N) {
            ++count;  // too long: refused once the whole array is counted
            return Unit{};
        }
        return saved_json_detail::read_byte_element(element, bytes[count++]);
    });
    if (!r) {
        return err(std::move(r).error());
    }
    if (count != N) {
        return err(saved_json_detail::invalid_length(value, count,
                                                     "an array of length " + std::to_string(N)));
    }
    return bytes;
}

}  // namespace morvel
