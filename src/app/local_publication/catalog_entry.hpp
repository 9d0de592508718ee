// CatalogEntry: the whole bookkeeping of one saved publication, kept as one JSON document in its
// catalog row.
//
// Document form: compact, members in declared order, no white space:
//   {"id":"<32 hex>","revision":R,
//    "account":{"service":"…","issuer":"…","subject":"…","principal":"…"},
//    "target":{"organization":"…","project":"…","project_name":"…","title":"…",
//              "restricted":true|false,"identity":JournalIdentity,"first":Position},
//    "original_source":"…","source":"…","proof":JournalProof,"acknowledged":Position,
//    "registered":true|false,
//    "receipt":null|{"ordinal":O,"sequence":S,"offset":F,"received_unix_micros":T,
//                    "byte_length":L,"sha256":"<64 hex>"},
//    "manifest":null|{"last_ordinal":O,"last_sequence":S,"total_bytes":N,"sha256":"<64 hex>",
//                     "clean":true|false},
//    "state":"Active"|"Paused"|"Complete"|"Conflict"}
// The journal records and the reading rules are those of domain/journal/saved_journal_records:
// counters are bare numbers (a quoted counter is corrupt), unknown keys are refused everywhere
// except inside an identity or a position, `receipt` and `manifest` may be missing (null), and
// `state` also reads from {"Name":null}. Strings are escaped as by append_json_quoted; other
// characters are written as their UTF-8 bytes. A document is at most 16,384 bytes, both ways.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/local_publication/account_binding.hpp"
#include "app/local_publication/catalog_error.hpp"
#include "domain/journal/raw_journal_format.hpp"
#include "support/result.hpp"

namespace morvel {

inline constexpr std::size_t kCatalogDocumentLimit = 16384;

inline constexpr char kCatalogEncodeFailedText[] = "Publication metadata could not be encoded.";
inline constexpr char kCatalogCorruptText[] =
    "Saved publication metadata is corrupt or incompatible.";
inline constexpr char kCatalogInconsistentText[] = "Saved publication metadata is inconsistent.";

struct SavedTarget {
    std::string organization;  // ResourceId
    std::string project;       // ResourceId
    std::string project_name;
    std::string title;
    bool restricted = false;
    JournalIdentity identity;
    Position first;  // where the published range begins

    friend bool operator==(const SavedTarget&, const SavedTarget&) = default;
};

// The service's receipt for the last acknowledged block.
struct SavedReceipt {
    std::uint64_t ordinal = 0;
    std::uint64_t sequence = 0;
    std::uint64_t offset = 0;
    std::uint64_t received_unix_micros = 0;
    std::uint32_t byte_length = 0;
    std::string sha256;  // 64 lower-case hex digits

    friend bool operator==(const SavedReceipt&, const SavedReceipt&) = default;
};

// The final manifest of the uploaded range.
struct SavedManifest {
    std::uint64_t last_ordinal = 0;
    std::uint64_t last_sequence = 0;
    std::uint64_t total_bytes = 0;
    std::string sha256;  // 64 lower-case hex digits
    bool clean = false;

    friend bool operator==(const SavedManifest&, const SavedManifest&) = default;
};

enum class SavedUploadState : std::uint8_t { Active = 0, Paused = 1, Complete = 2, Conflict = 3 };

std::string_view saved_upload_state_name(SavedUploadState state);

struct CatalogEntry {
    std::string id;  // 32 lower-case hex digits, equal to the row's id
    std::uint64_t revision = 0;
    AccountBinding account;
    SavedTarget target;
    std::string original_source;  // journal file name the publication was created from
    std::string source;           // journal file name the upload reads
    JournalProof proof;           // proven prefix of `source`
    Position acknowledged;
    bool registered = false;
    std::optional<SavedReceipt> receipt;
    std::optional<SavedManifest> manifest;
    SavedUploadState state = SavedUploadState::Active;

    friend bool operator==(const CatalogEntry&, const CatalogEntry&) = default;
};

// The entry's document text. Runs no consistency check. A text that is not valid UTF-8 cannot
// be encoded (Message); a document longer than 16,384 bytes is StorageLimit.
Result<std::string, CatalogError> write_catalog_entry(const CatalogEntry& entry);

// Decodes a catalog row: StorageLimit for a document over 16,384 bytes (before parsing), the
// corrupt Message for any JSON rule broken, Conflict when the row revision is below 1 or differs
// from the document's or the row id differs from the document's byte for byte, then the
// consistency check.
Result<CatalogEntry, CatalogError> read_catalog_entry(std::string_view row_id,
                                                      std::int64_t row_revision,
                                                      std::string_view document);

// `from` <= `to` in both counters, `to` a real position within a journal's bound, and the
// block counts equal exactly when the byte counts are.
bool advances_within_journal(const Position& from, const Position& to);

// A publication id: exactly 32 characters, each a digit or a lower-case letter a to f.
bool is_publication_id(std::string_view id);

// The consistency check: the first broken rule gives the inconsistent Message.
Result<void, CatalogError> check_catalog_entry(const CatalogEntry& entry);

}  // namespace morvel
