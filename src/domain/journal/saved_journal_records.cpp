/*
 * Writes positions, identities and proofs as compact JSON text and reads them back from parsed
 * values. Writers append to the caller's string. Each record reader passes a key table to
 * read_saved_record, which hands every value to a callback by slot number; the callback stores it
 * in a local record that is returned only if the whole reading succeeded. The proof's writer and
 * reader build on those for a position.
 */
#include "domain/journal/saved_journal_records.hpp"

namespace morvel {

namespace {

// Each slot number must agree with the callback in the matching reader, and the order of the rows
// is also the order of values when the record comes as an array.
constexpr JsonRecordKey kPositionKeys[] = {
    {"blocks", 0, true},
    {"bytes", 1, true},
};
constexpr JsonRecordShape kPositionShape{"struct Position", kPositionKeys};

constexpr JsonRecordKey kIdentityKeys[] = {
    {"recording", 0, true},
    {"stream", 1, true},
    {"epoch", 2, true},
};
constexpr JsonRecordShape kIdentityShape{"struct JournalIdentity", kIdentityKeys};

// Only final_clean may be missing; its field then keeps the empty optional it started with.
constexpr JsonRecordKey kProofKeys[] = {
    {"position", 0, true},
    {"file_bytes", 1, true},
    {"sha256", 2, true},
    {"final_clean", 3, false},
};
constexpr JsonRecordShape kProofShape{"struct JournalProof", kProofKeys};

JsonRead<std::optional<bool>> read_optional_bool(JsonValue value) {
    if (value.is_null()) {
        return std::optional<bool>();
    }
    if (value.kind() != JsonKind::Boolean) {
        return err(json_type_error(value, "a boolean or null"));
    }
    return std::optional<bool>(value.boolean());
}

}  // namespace

namespace saved_json_detail {

// The error is placed at the value's end, since the count is known only once all elements have
// been read.
JsonReadError invalid_length(JsonValue value, std::size_t found, std::string_view expected) {
    return {"invalid length " + std::to_string(found) + ", expected " + std::string(expected),
            value.end()};
}

JsonRead<Unit> read_byte_element(JsonValue value, std::uint8_t& out) {
    return json_assign(read_json_integer<std::uint8_t>(value), out);
}

}  // namespace saved_json_detail

void append_json_byte_array(std::string& out, std::span<const std::uint8_t> bytes) {
    out += '[';
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) {
            out += ',';
        }
        // The byte is promoted to int here, so 10 is written as the two digits "10" and not as a
        // line feed character.
        out += std::to_string(bytes[i]);
    }
    out += ']';
}

// The name is written without escaping, so it must hold no quotes, backslashes or control
// characters.
void write_position_field(std::string& out, std::string_view name, const Position& position) {
    // Emptiness is tested first because back() on an empty string is undefined.
    if (out.empty() || out.back() != '{') {
        out += ',';
    }
    out += '"';
    out += name;
    out += "\":{\"blocks\":";
    out += std::to_string(position.blocks);
    out += ",\"bytes\":";
    out += std::to_string(position.bytes);
    out += '}';
}

void write_journal_identity(std::string& out, const JournalIdentity& identity) {
    out += "{\"recording\":";
    append_json_byte_array(out, identity.recording);
    out += ",\"stream\":";
    append_json_byte_array(out, identity.stream);
    out += ",\"epoch\":";
    out += std::to_string(identity.epoch);
    out += '}';
}

void write_journal_proof(std::string& out, const JournalProof& proof) {
    out += '{';
    write_position_field(out, "position", proof.position);
    out += ",\"file_bytes\":";
    out += std::to_string(proof.file_bytes);
    out += ",\"sha256\":";
    append_json_byte_array(out, proof.sha256);
    out += ",\"final_clean\":";
    // The first test asks whether a value is present, not whether it is true: a stored false still
    // reaches the inner choice and is written as "false", and only an empty optional becomes null.
    out += !proof.final_clean ? "null" : (*proof.final_clean ? "true" : "false");
    out += '}';
}

JsonRead<std::size_t> read_saved_variant(JsonValue value, std::span<const std::string_view> names,
                                         std::string_view type_name) {
    if (value.kind() != JsonKind::Object) {
        return read_json_variant(value, names, type_name);
    }
    // Walks all members, keeping the last one; once the count is known to be 1, that is the sole
    // member, so the dereferences of `only` below are valid.
    std::size_t members = 0;
    std::optional<JsonValue> only;
    for (JsonValue member : value.children()) {
        ++members;
        only = member;
    }
    // Broken-off text is reported before the member count is judged, otherwise a cut object would
    // be blamed for its shape.
    if (!value.complete() || (only && only->kind() == JsonKind::Absent)) {
        return err(json_incomplete());
    }
    // Both {} and an object with two members stop here.
    if (members != 1) {
        return err(json_type_error(value, "enum " + std::string(type_name)));
    }
    // The name is matched before its value is looked at, so {"Name":1} with a known name fails on
    // the value, while an unknown name fails on the key whatever its value.
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == only->key()) {
            if (!only->is_null()) {
                return err(json_type_error(*only, "unit variant"));
            }
            return i;
        }
    }
    return err(JsonReadError{"unknown variant `" + std::string(only->key()) + "`, expected " +
                                 json_expected_names(names),
                             only->key_end()});
}

JsonRead<Position> read_position(JsonValue value) {
    Position position;
    // Unknown keys are skipped here even when the position sits inside a proof, which refuses them
    // at its own level.
    auto r = read_saved_record(value, kPositionShape, UnknownKeys::Skip,
                               [&](std::uint8_t slot, JsonValue v) {
                                   return json_assign(read_json_integer<std::uint64_t>(v),
                                                      slot == 0 ? position.blocks : position.bytes);
                               });
    if (!r) {
        return err(std::move(r).error());
    }
    return position;
}

JsonRead<JournalIdentity> read_journal_identity(JsonValue value) {
    JournalIdentity identity;
    auto r = read_saved_record(
        value, kIdentityShape, UnknownKeys::Skip, [&](std::uint8_t slot, JsonValue v) {
            switch (slot) {
                case 0:
                    return json_assign(read_json_byte_array<16>(v), identity.recording);
                case 1:
                    return json_assign(read_json_byte_array<16>(v), identity.stream);
                default:
                    return json_assign(read_json_integer<std::uint64_t>(v), identity.epoch);
            }
        });
    if (!r) {
        return err(std::move(r).error());
    }
    return identity;
}

JsonRead<JournalProof> read_journal_proof(JsonValue value) {
    JournalProof proof;
    // Refusing unknown keys means that a misspelt final_clean is an error and does not pass for a
    // missing one.
    auto r = read_saved_record(
        value, kProofShape, UnknownKeys::Refuse, [&](std::uint8_t slot, JsonValue v) {
            switch (slot) {
                case 0:
                    return json_assign(read_position(v), proof.position);
                case 1:
                    return json_assign(read_json_integer<std::uint64_t>(v), proof.file_bytes);
                case 2:
                    return json_assign(read_json_byte_array<32>(v), proof.sha256);
                // An explicit null and a missing key end up the same, as an empty optional.
                default:
                    return json_assign(read_optional_bool(v), proof.final_clean);
            }
        });
    if (!r) {
        return err(std::move(r).error());
    }
    return proof;
}

}  // namespace morvel
