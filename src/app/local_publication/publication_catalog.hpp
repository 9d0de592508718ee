// PublicationCatalog: the SQLite database `publications.sqlite` that keeps one row per saved
// publication (its CatalogEntry document), in WAL mode, schema version 1 (`user_version`).
//
// The catalog and its connection belong to one thread (the upload catalog worker) from open
// to close; the connection is opened without SQLite's own mutex. Several connections, in this
// process or others, may have the same database open; SQLite's locks and the conditional
// UPDATE on the revision keep their writes apart.
//
// The open never changes a database it refuses: the version and the table count are read
// before the PRAGMA batch (which switches the file to WAL mode for good) runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/local_publication/catalog_entry.hpp"
#include "app/local_publication/catalog_error.hpp"
#include "support/result.hpp"

struct sqlite3;

namespace morvel {

inline constexpr char kCatalogFileName[] = "publications.sqlite";
inline constexpr std::uint64_t kCatalogDatabaseLimit = 16777216;
inline constexpr std::uint64_t kCatalogWalLimit = 8388608;
inline constexpr std::size_t kCatalogIntentLimit = 512;
// The oldest engine whose WAL reset is safe (3.51.3).
inline constexpr int kCatalogMinimumEngineVersion = 3051003;

inline constexpr char kCatalogPathLinkText[] =
    "Catalog paths must not be symlinks or reparse points.";
inline constexpr char kCatalogEngineTooOldText[] =
    "The catalog requires a SQLite engine with the WAL reset fix.";
inline constexpr char kCatalogDurabilityText[] =
    "Required catalog durability settings could not be established.";
inline constexpr char kCatalogUnversionedTablesText[] =
    "Unversioned catalog contains existing tables; it was preserved without migration.";
inline constexpr char kCatalogVersionText[] =
    "The publication catalog version is unsupported. Preserve the database and use a "
    "compatible Morvel version.";
inline constexpr char kCatalogIntegrityText[] =
    "Publication catalog integrity check failed. Original journals remain preserved.";
inline constexpr char kCatalogNewUploadText[] = "A new upload must start at its reviewed boundary.";
inline constexpr char kCatalogInvalidIdText[] = "Invalid saved publication identifier.";
inline constexpr char kCatalogNotFoundText[] = "Saved publication was not found.";

// The engine's version number, as sqlite3_libversion_number gives it. Tests pass another one.
using CatalogEngineVersion = std::function<int()>;

class PublicationCatalog {
  public:
    PublicationCatalog() = default;
    PublicationCatalog(std::filesystem::path directory, sqlite3* connection)
        : directory_(std::move(directory)), connection_(connection) {}
    PublicationCatalog(PublicationCatalog&& other) noexcept
        : directory_(std::move(other.directory_)), connection_(other.connection_) {
        other.connection_ = nullptr;
    }
    PublicationCatalog& operator=(PublicationCatalog&& other) noexcept;
    PublicationCatalog(const PublicationCatalog&) = delete;
    PublicationCatalog& operator=(const PublicationCatalog&) = delete;
    // Closes a connection that close_publication_catalog did not close.
    ~PublicationCatalog();

    const std::filesystem::path& directory() const { return directory_; }
    sqlite3* connection() const { return connection_; }
    bool is_open() const { return connection_ != nullptr; }
    // Gives up the connection without closing it.
    sqlite3* release() {
        sqlite3* c = connection_;
        connection_ = nullptr;
        return c;
    }

  private:
    std::filesystem::path directory_;
    sqlite3* connection_ = nullptr;
};

// Creates the directory (with its parents), checks the paths, opens the database and brings
// it to schema version 1, or refuses it untouched. `engine_version` empty: the linked engine's.
Result<PublicationCatalog, CatalogError> open_publication_catalog(
    const std::filesystem::path& directory, const CatalogEngineVersion& engine_version = {});

// The path's own attributes, not followed: a symbolic link is the link Message, a failure to
// read them other than a missing path is Storage.
Result<void, CatalogError> check_catalog_path(const std::filesystem::path& path);

// Before each operation: the database and its WAL are no links and within their size limits.
Result<void, CatalogError> check_catalog_files(const std::filesystem::path& directory);

// "service|organization|recording as 32 hex digits": one intent per recording, service and
// organization.
std::string catalog_destination_key(const CatalogEntry& entry);

// The new-upload check: revision 0, nothing registered, acknowledged or sealed, Active.
Result<void, CatalogError> check_new_upload(const CatalogEntry& entry);

// Every intent ordered by id; StorageLimit past 512; the first bad row fails the whole list.
Result<std::vector<CatalogEntry>, CatalogError> list_publication_intents(
    PublicationCatalog& catalog);

Result<CatalogEntry, CatalogError> load_publication_intent(PublicationCatalog& catalog,
                                                           std::string_view id);

// Room for one more intent. An intent in state Complete never changes again and is never
// resumed, so an insert into a full catalog removes the oldest of those first; an unfinished
// intent it never removes. A catalog full of unfinished intents refuses the insert. The insert
// and everyone who asks beforehand use these.
//
// How many intents have to go before a catalog that holds `held` takes one more: none below the
// limit.
std::size_t catalog_intents_to_remove(std::size_t held);
// An intent that an insert may remove to make room: one in state Complete.
bool catalog_intent_removable(const CatalogEntry& entry);
// Whether a catalog that holds `held` intents, `removable` of them ones an insert may remove,
// takes one more.
bool catalog_takes_one_more(std::size_t held, std::size_t removable);
// The same, for the intents as listed.
bool catalog_takes_one_more(const std::vector<CatalogEntry>& listed);

// Stores an entry whose revision is 1; gives it back unchanged. In a full catalog it first
// removes the oldest intents that may go (never one that holds the entry's id or destination),
// in the same transaction: when too few may, StorageLimit, and nothing is removed.
Result<CatalogEntry, CatalogError> insert_publication_intent(PublicationCatalog& catalog,
                                                             const CatalogEntry& entry);

// Checks the change against the stored entry and stores it with the revision raised by one,
// only while the row still holds the revision the caller presents.
Result<CatalogEntry, CatalogError> update_publication_intent(PublicationCatalog& catalog,
                                                             CatalogEntry entry);

// Passive checkpoint, then close; the connection is closed whatever the checkpoint gives.
Result<void, CatalogError> close_publication_catalog(PublicationCatalog& catalog);

}  // namespace morvel
