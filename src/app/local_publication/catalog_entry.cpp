/*
 * Turns a publication's catalog entry into one JSON document and back, and decides whether the
 * fields of an entry agree with each other. Writing checks that the texts are UTF-8 and that the
 * result fits the size limit, but it does not run the consistency rules; a caller that wants them
 * calls check_catalog_entry itself. Reading goes from size to JSON, then to agreement with the
 * row's id and revision, then to consistency, and the first failure decides the error. The key
 * tables, the slot switches and the writer describe one format and must change together.
 */
#include "app/local_publication/catalog_entry.hpp"

#include <array>
#include <limits>

#include "domain/journal/saved_journal_records.hpp"
#include "support/hex.hpp"
#include "support/json_writer.hpp"
#include "support/text_rules.hpp"
#include "support/utf8.hpp"

namespace morvel {

namespace {

// Indexed by the numeric value of SavedUploadState when writing and cast back to it when reading,
// so the order must follow the enumerators. Reordering the names would change the meaning of
// documents already saved.
constexpr std::array<std::string_view, 4> kStateNames = {"Active", "Paused", "Complete",
                                                         "Conflict"};

// The row revision arrives as a signed 64-bit number, so an entry revision above this could never
// equal one.
constexpr std::uint64_t kSignedMax = std::numeric_limits<std::int64_t>::max();

// ---- Writing --------------------------------------------------------------------------------

void append_key(std::string& out, std::string_view key) {
    // The key goes out without escaping, so callers may pass only names that need none in JSON.
    out += '"';
    out += key;
    out += "\":";
}

void append_string_member(std::string& out, std::string_view key, std::string_view value) {
    append_key(out, key);
    append_json_quoted(out, value);
}

// Written as whole decimal digits, never through a floating-point value, so counts above 2^53 keep
// every digit.
void append_number_member(std::string& out, std::string_view key, std::uint64_t value) {
    append_key(out, key);
    out += std::to_string(value);
}

const char* bool_text(bool value) {
    return value ? "true" : "false";
}

// Covers each text that write_catalog_entry takes from the entry, before any output is built. A
// new text field has to be added here as well as to the writer.
bool all_texts_encodable(const CatalogEntry& e) {
    for (std::string_view text :
         {std::string_view(e.id), std::string_view(e.account.service),
          std::string_view(e.account.issuer), std::string_view(e.account.subject),
          std::string_view(e.account.principal), std::string_view(e.target.organization),
          std::string_view(e.target.project), std::string_view(e.target.project_name),
          std::string_view(e.target.title), std::string_view(e.original_source),
          std::string_view(e.source)}) {
        if (!is_valid_utf8(text)) {
            return false;
        }
    }
    // An absent receipt or manifest passes, because it is written as null and has no text to
    // check.
    return (!e.receipt || is_valid_utf8(e.receipt->sha256)) &&
           (!e.manifest || is_valid_utf8(e.manifest->sha256));
}

// ---- Reading --------------------------------------------------------------------------------

constexpr JsonRecordKey kEntryKeys[] = {
    {"id", 0, true},       {"revision", 1, true},        {"account", 2, true},
    {"target", 3, true},   {"original_source", 4, true}, {"source", 5, true},
    {"proof", 6, true},    {"acknowledged", 7, true},    {"registered", 8, true},
    {"receipt", 9, false}, {"manifest", 10, false},      {"state", 11, true},
};
// The number beside each key is the slot that picks the case in read_entry, so a key and its case
// must change together. The two keys marked false are the two optional members of the entry.
constexpr JsonRecordShape kEntryShape{"struct CatalogEntry", kEntryKeys};

constexpr JsonRecordKey kAccountKeys[] = {
    {"service", 0, true},
    {"issuer", 1, true},
    {"subject", 2, true},
    {"principal", 3, true},
};
// These slots index the pointer array in read_account directly; a fifth key without a fifth
// pointer there would read past its end.
constexpr JsonRecordShape kAccountShape{"struct AccountBinding", kAccountKeys};

constexpr JsonRecordKey kTargetKeys[] = {
    {"organization", 0, true}, {"project", 1, true},  {"project_name", 2, true}, {"title", 3, true},
    {"restricted", 4, true},   {"identity", 5, true}, {"first", 6, true},
};
constexpr JsonRecordShape kTargetShape{"struct SavedTarget", kTargetKeys};

constexpr JsonRecordKey kReceiptKeys[] = {
    {"ordinal", 0, true},     {"sequence", 1, true},
    {"offset", 2, true},      {"received_unix_micros", 3, true},
    {"byte_length", 4, true}, {"sha256", 5, true},
};
constexpr JsonRecordShape kReceiptShape{"struct SavedReceipt", kReceiptKeys};

constexpr JsonRecordKey kManifestKeys[] = {
    {"last_ordinal", 0, true}, {"last_sequence", 1, true}, {"total_bytes", 2, true},
    {"sha256", 3, true},       {"clean", 4, true},
};
constexpr JsonRecordShape kManifestShape{"struct SavedManifest", kManifestKeys};

// Joins the outcome of reading a record with the record that the slot callback filled. Callers
// move the record in before the outcome is tested, which loses nothing: on an error the partly
// filled value is dropped and the error alone is returned.
template <class T>
JsonRead<T> finish(JsonRead<Unit> r, T value) {
    if (!r) {
        return err(std::move(r).error());
    }
    return value;
}

// Sets no bound beyond the 64-bit type; narrower ranges, such as kSignedMax for a revision, are
// left to entry_is_consistent.
JsonRead<std::uint64_t> read_u64(JsonValue v) {
    return read_json_integer<std::uint64_t>(v);
}

JsonRead<AccountBinding> read_account(JsonValue value) {
    AccountBinding a;
    // The order matches slots 0 to 3 of kAccountKeys. All four members are strings, so a swapped
    // pair would still compile and silently exchange two values.
    std::string* fields[] = {&a.service, &a.issuer, &a.subject, &a.principal};
    // Unknown keys are refused here and in the other records of the entry, so a document with an
    // added key cannot be read by a build whose tables lack it.
    auto r = read_saved_record(value, kAccountShape, UnknownKeys::Refuse,
                               [&](std::uint8_t slot, JsonValue v) {
                                   return json_assign(read_json_string(v), *fields[slot]);
                               });
    return finish(std::move(r), std::move(a));
}

JsonRead<SavedTarget> read_target(JsonValue value) {
    SavedTarget t;
    auto r = read_saved_record(value, kTargetShape, UnknownKeys::Refuse,
                               [&](std::uint8_t slot, JsonValue v) -> JsonRead<Unit> {
                                   switch (slot) {
                                       case 0:
                                           return json_assign(read_json_string(v), t.organization);
                                       case 1:
                                           return json_assign(read_json_string(v), t.project);
                                       case 2:
                                           return json_assign(read_json_string(v), t.project_name);
                                       case 3:
                                           return json_assign(read_json_string(v), t.title);
                                       case 4:
                                           return json_assign(read_json_bool(v), t.restricted);
                                       case 5:
                                           return json_assign(read_journal_identity(v), t.identity);
                                       // Takes slot 6, the last one. A key added with slot 7 would
                                       // also land here and be read as a position until it gets a
                                       // case of its own.
                                       default:
                                           return json_assign(read_position(v), t.first);
                                   }
                               });
    return finish(std::move(r), std::move(t));
}

JsonRead<std::optional<SavedReceipt>> read_receipt(JsonValue value) {
    // Null is a successful read of an empty optional, the counterpart of the null that the writer
    // puts for an absent receipt. It has to be handled before the record reader, which is given
    // the shape of a full receipt.
    if (value.is_null()) {
        return std::optional<SavedReceipt>();
    }
    SavedReceipt s;
    auto r = read_saved_record(value, kReceiptShape, UnknownKeys::Refuse,
                               [&](std::uint8_t slot, JsonValue v) -> JsonRead<Unit> {
                                   switch (slot) {
                                       case 0:
                                           return json_assign(read_u64(v), s.ordinal);
                                       case 1:
                                           return json_assign(read_u64(v), s.sequence);
                                       case 2:
                                           return json_assign(read_u64(v), s.offset);
                                       case 3:
                                           return json_assign(read_u64(v), s.received_unix_micros);
                                       case 4:
                                           // Read as 32 bits, unlike the 64-bit numbers beside it;
                                           // the tighter range from 1 to kJournalMaxBlockData is
                                           // checked in entry_is_consistent.
                                           return json_assign(read_json_integer<std::uint32_t>(v),
                                                              s.byte_length);
                                       default:
                                           return json_assign(read_json_string(v), s.sha256);
                                   }
                               });
    return finish(std::move(r), std::optional<SavedReceipt>(std::move(s)));
}

JsonRead<std::optional<SavedManifest>> read_manifest(JsonValue value) {
    // Null reads as no manifest whatever the state says; entry_is_consistent later refuses that
    // combination for Complete.
    if (value.is_null()) {
        return std::optional<SavedManifest>();
    }
    SavedManifest m;
    auto r = read_saved_record(value, kManifestShape, UnknownKeys::Refuse,
                               [&](std::uint8_t slot, JsonValue v) -> JsonRead<Unit> {
                                   switch (slot) {
                                       case 0:
                                           return json_assign(read_u64(v), m.last_ordinal);
                                       case 1:
                                           return json_assign(read_u64(v), m.last_sequence);
                                       case 2:
                                           return json_assign(read_u64(v), m.total_bytes);
                                       case 3:
                                           return json_assign(read_json_string(v), m.sha256);
                                       default:
                                           return json_assign(read_json_bool(v), m.clean);
                                   }
                               });
    return finish(std::move(r), std::optional<SavedManifest>(std::move(m)));
}

JsonRead<SavedUploadState> read_state(JsonValue value) {
    // The index found in kStateNames becomes the enum value directly: "Paused" is at index 1 and
    // gives the state whose value is 1.
    auto index = read_saved_variant(value, kStateNames, "SavedUploadState");
    if (!index) {
        return err(std::move(index).error());
    }
    return static_cast<SavedUploadState>(*index);
}

// Fills a default entry slot by slot, with nested records read by their own functions. Success
// means only that the document has the right form; whether the values fit together is judged
// afterwards by check_catalog_entry.
JsonRead<CatalogEntry> read_entry(JsonValue value) {
    CatalogEntry e;
    auto r =
        read_saved_record(value, kEntryShape, UnknownKeys::Refuse,
                          [&](std::uint8_t slot, JsonValue v) -> JsonRead<Unit> {
                              switch (slot) {
                                  case 0:
                                      return json_assign(read_json_string(v), e.id);
                                  case 1:
                                      return json_assign(read_u64(v), e.revision);
                                  case 2:
                                      return json_assign(read_account(v), e.account);
                                  case 3:
                                      return json_assign(read_target(v), e.target);
                                  case 4:
                                      return json_assign(read_json_string(v), e.original_source);
                                  case 5:
                                      return json_assign(read_json_string(v), e.source);
                                  case 6:
                                      return json_assign(read_journal_proof(v), e.proof);
                                  case 7:
                                      return json_assign(read_position(v), e.acknowledged);
                                  case 8:
                                      return json_assign(read_json_bool(v), e.registered);
                                  case 9:
                                      return json_assign(read_receipt(v), e.receipt);
                                  case 10:
                                      return json_assign(read_manifest(v), e.manifest);
                                  default:
                                      return json_assign(read_state(v), e.state);
                              }
                          });
    return finish(std::move(r), std::move(e));
}

// ---- Consistency --------------------------------------------------------------------------

bool is_lower_hex(std::string_view text, std::size_t length) {
    // The length counts hex digits, so 32 stands for 16 bytes and 64 for 32 bytes. It is compared
    // first, so text of another length is never decoded.
    return text.size() == length && decode_hex_lower(text).has_value();
}

bool is_journal_file_name(std::string_view name) {
    // The prefix and the suffix have 7 characters each and cannot overlap, so the shortest name
    // that passes is the 14-character "Morvel-.mvlraw". Two dots in a row need their own test,
    // because the loop below accepts each dot by itself.
    if (name.size() < 7 || name.size() > 200 || !name.starts_with("Morvel-") ||
        !name.ends_with(".mvlraw") || name.find("..") != std::string_view::npos) {
        return false;
    }
    for (const char c : name) {
        // Slashes, backslashes, colons and bytes outside ASCII are not in the list, so an accepted
        // name is a single path component and its size in bytes is also its length in characters.
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

// An empty span counts as zero too. The consistency check refuses an identity or proof hash for
// which this is true.
bool is_zero(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) {
        if (b != 0) {
            return false;
        }
    }
    return true;
}

// Tests the rules in groups and stops at the first that fails, without telling the caller which
// one it was. The order matters: the position checks must come before the receipt and manifest
// checks, whose unsigned subtractions rely on first not being past acknowledged.
bool entry_is_consistent(const CatalogEntry& e) {
    const SavedTarget& t = e.target;
    const Position& first = t.first;
    const Position& ack = e.acknowledged;
    const Position& proven = e.proof.position;
    // 1 to 3: identifiers and the revision's range.
    if (!is_lower_hex(e.id, 32) || e.revision > kSignedMax ||
        !is_lower_hex(e.account.principal, 32) || !is_lower_hex(t.project, 32) ||
        !is_lower_hex(t.organization, 32)) {
        return false;
    }
    // 4: display texts, counted in characters.
    if (!is_bounded_display_text(t.title, 120) || !is_bounded_display_text(t.project_name, 256) ||
        !is_bounded_display_text(e.account.subject, 512) ||
        !is_bounded_display_text(e.account.issuer, 2048) ||
        !is_bounded_display_text(e.account.service, 2048)) {
        return false;
    }
    // 5 to 7: file names, identity and proof.
    if (!is_journal_file_name(e.source) || !is_journal_file_name(e.original_source) ||
        is_zero(t.identity.recording) || is_zero(t.identity.stream) ||
        e.proof.file_bytes < kJournalHeaderBytes || e.proof.file_bytes > kJournalMaxQuota ||
        is_zero(e.proof.sha256)) {
        // Both ends of the size range are allowed, so a file of exactly kJournalHeaderBytes or
        // exactly kJournalMaxQuota passes.
        return false;
    }
    // 8 and 9: first ≤ acknowledged ≤ proven.
    if (!advances_within_journal(first, ack) || !advances_within_journal(ack, proven)) {
        // The two tests together also give first ≤ proven, so that pair needs no test of its own.
        return false;
    }
    // 10 and 11: the receipt describes the last acknowledged block.
    if (e.receipt) {
        // With first at 10 blocks and 4,000 bytes and acknowledged at 12 blocks and 5,000 bytes,
        // the receipt needs ordinal 2 and sequence 12; a byte_length of 600 then needs offset
        // 4,400. The offset is compared with the 64-bit maximum less byte_length before the two
        // are added, since a wrapped sum could otherwise match acknowledged by accident.
        const SavedReceipt& r = *e.receipt;
        if (!e.registered || r.ordinal != ack.blocks - first.blocks || r.sequence != ack.blocks ||
            r.byte_length < 1 || r.byte_length > kJournalMaxBlockData ||
            r.offset > std::numeric_limits<std::uint64_t>::max() - r.byte_length ||
            r.offset + r.byte_length != ack.bytes || !is_lower_hex(r.sha256, 64) ||
            r.received_unix_micros > kSignedMax) {
            return false;
        }
    } else if (ack != first) {
        // Without a receipt, nothing past first may count as acknowledged, whether or not the
        // entry is registered.
        return false;
    }
    // 12 and 13: the manifest closes everything proven.
    if (!e.manifest) {
        // Complete needs a manifest, but the reverse does not hold: the checks below do not look
        // at the state, so a manifest may go with any of the four.
        return e.state != SavedUploadState::Complete;
    }
    const SavedManifest& m = *e.manifest;
    // The presence of final_clean is tested before it is dereferenced, so the order of these terms
    // must stay. With first at 10 blocks and 4,000 bytes and everything up to 12 blocks and 5,000
    // bytes acknowledged, the manifest needs last_sequence 12, last_ordinal 2 and total_bytes
    // 1,000. When all three positions are equal, last_ordinal and total_bytes are 0 and no receipt
    // is needed.
    return e.registered && ack == proven && e.proof.final_clean.has_value() &&
           *e.proof.final_clean == m.clean && m.last_sequence == ack.blocks &&
           m.last_ordinal == ack.blocks - first.blocks &&
           m.total_bytes == ack.bytes - first.bytes && is_lower_hex(m.sha256, 64);
}

}  // namespace

// Blocks and bytes must move together or both stand still. From 2 blocks and 500 bytes, 3 blocks
// and 900 bytes is an advance; 3 blocks and 500 bytes is not, nor is 2 blocks and 900 bytes. Equal
// positions pass if they keep the limits on the target: no more blocks than bytes, and no more
// bytes than the quota.
bool advances_within_journal(const Position& from, const Position& to) {
    return from.blocks <= to.blocks && from.bytes <= to.bytes && to.blocks <= to.bytes &&
           to.bytes <= kJournalMaxQuota && (from.blocks == to.blocks) == (from.bytes == to.bytes);
}

std::string_view saved_upload_state_name(SavedUploadState state) {
    // There is no range check, so the state must be one of the four named values. The view refers
    // to a string literal and stays valid for the whole run.
    return kStateNames[static_cast<std::size_t>(state)];
}

Result<std::string, CatalogError> write_catalog_entry(const CatalogEntry& entry) {
    if (!all_texts_encodable(entry)) {
        return err(CatalogError::message(kCatalogEncodeFailedText));
    }
    const AccountBinding& a = entry.account;
    const SavedTarget& t = entry.target;
    std::string out;
    // Only a starting capacity; longer documents grow the string, and the real limit is tested
    // once the text is complete.
    out.reserve(1024);
    out += '{';
    // The append helpers write no separators, so each comma and brace between members is placed by
    // hand here. A new member needs its own comma, its key in the table and its case in the
    // reader.
    append_string_member(out, "id", entry.id);
    out += ',';
    append_number_member(out, "revision", entry.revision);
    out += ",\"account\":{";
    append_string_member(out, "service", a.service);
    out += ',';
    append_string_member(out, "issuer", a.issuer);
    out += ',';
    append_string_member(out, "subject", a.subject);
    out += ',';
    append_string_member(out, "principal", a.principal);
    out += "},\"target\":{";
    append_string_member(out, "organization", t.organization);
    out += ',';
    append_string_member(out, "project", t.project);
    out += ',';
    append_string_member(out, "project_name", t.project_name);
    out += ',';
    append_string_member(out, "title", t.title);
    out += ",\"restricted\":";
    out += bool_text(t.restricted);
    out += ",\"identity\":";
    write_journal_identity(out, t.identity);
    // Called without a comma before it, here and for "acknowledged" below; unlike the append
    // helpers, it is relied on to supply its own.
    write_position_field(out, "first", t.first);
    out += "},";
    append_string_member(out, "original_source", entry.original_source);
    out += ',';
    append_string_member(out, "source", entry.source);
    out += ",\"proof\":";
    write_journal_proof(out, entry.proof);
    write_position_field(out, "acknowledged", entry.acknowledged);
    out += ",\"registered\":";
    out += bool_text(entry.registered);
    out += ",\"receipt\":";
    // An absent receipt is written as null, not left out, so the key appears in each document
    // written. The manifest below follows the same rule.
    if (const auto& r = entry.receipt) {
        out += '{';
        append_number_member(out, "ordinal", r->ordinal);
        out += ',';
        append_number_member(out, "sequence", r->sequence);
        out += ',';
        append_number_member(out, "offset", r->offset);
        out += ',';
        append_number_member(out, "received_unix_micros", r->received_unix_micros);
        out += ',';
        append_number_member(out, "byte_length", r->byte_length);
        out += ',';
        append_string_member(out, "sha256", r->sha256);
        out += '}';
    } else {
        out += "null";
    }
    out += ",\"manifest\":";
    if (const auto& m = entry.manifest) {
        out += '{';
        append_number_member(out, "last_ordinal", m->last_ordinal);
        out += ',';
        append_number_member(out, "last_sequence", m->last_sequence);
        out += ',';
        append_number_member(out, "total_bytes", m->total_bytes);
        out += ',';
        append_string_member(out, "sha256", m->sha256);
        out += ",\"clean\":";
        out += bool_text(m->clean);
        out += '}';
    } else {
        out += "null";
    }
    out += ',';
    append_string_member(out, "state", saved_upload_state_name(entry.state));
    out += '}';
    // The same limit as in read_catalog_entry, so a document returned from here is not refused for
    // its size when read back. Exactly the limit is still accepted.
    if (out.size() > kCatalogDocumentLimit) {
        return err(CatalogError::of(CatalogError::Kind::StorageLimit));
    }
    return out;
}

Result<CatalogEntry, CatalogError> read_catalog_entry(std::string_view row_id,
                                                      std::int64_t row_revision,
                                                      std::string_view document) {
    // Tested before parsing, so an oversized document costs no parse and is reported as
    // StorageLimit, not as corrupt.
    if (document.size() > kCatalogDocumentLimit) {
        return err(CatalogError::of(CatalogError::Kind::StorageLimit));
    }
    auto read = read_json_text<CatalogEntry>(document, read_entry);
    if (!read) {
        // The parser's own error is dropped; malformed JSON, an unexpected key and a value of the
        // wrong type all give the same text.
        return err(CatalogError::message(kCatalogCorruptText));
    }
    CatalogEntry entry = std::move(read).value();
    // The sign test must precede the cast, since -1 would turn into 18,446,744,073,709,551,615. It
    // also refuses revision 0 for a stored row, which the consistency rules alone would let
    // through.
    if (row_revision < 1 || static_cast<std::uint64_t>(row_revision) != entry.revision ||
        entry.id != row_id) {
        return err(CatalogError::of(CatalogError::Kind::Conflict));
    }
    // Runs last, so a document that belongs to another row or revision is reported as Conflict
    // even when its contents are inconsistent as well.
    if (auto checked = check_catalog_entry(entry); !checked) {
        return err(std::move(checked).error());
    }
    return entry;
}

// The same rule that entry_is_consistent applies to the entry's id, so an id refused here could
// not belong to a consistent entry.
bool is_publication_id(std::string_view id) { return is_lower_hex(id, 32); }

// Leaves the entry unchanged and folds each broken rule into one message. It looks at the entry
// alone; agreement with the stored row is tested in read_catalog_entry.
Result<void, CatalogError> check_catalog_entry(const CatalogEntry& entry) {
    if (!entry_is_consistent(entry)) {
        return err(CatalogError::message(kCatalogInconsistentText));
    }
    return {};
}

}  // namespace morvel
