#include "app/local_publication/publication_catalog.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <span>
#include <thread>
#include <utility>

#include "platform/file.hpp"
#include "support/hex.hpp"
#include "support/utf8.hpp"

namespace morvel {

namespace {

constexpr std::chrono::milliseconds kBusyTimeout{500};
// How long an open waits, in busy timeouts, for another connection that is creating the same
// catalog. Creating one takes several flushes to disk, which on a slow or busy disk add up to
// more than one busy timeout.
constexpr std::chrono::seconds kCreationWait{10};
constexpr char kPragmaBatch[] =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON; PRAGMA "
    "wal_autocheckpoint=128; PRAGMA journal_size_limit=1048576; PRAGMA max_page_count=4096;";
// The schema batch without its "BEGIN IMMEDIATE" and "COMMIT", which the creation runs around
// its checks.
constexpr char kSchemaStatements[] =
    "CREATE TABLE publication_intents (id TEXT PRIMARY KEY, destination TEXT "
    "NOT NULL UNIQUE, revision INTEGER NOT NULL CHECK(revision>0), document TEXT NOT NULL "
    "CHECK(length(document)<=16384)); PRAGMA user_version=1;";
constexpr char kUserTablesCount[] =
    "SELECT count(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'";
constexpr std::int64_t kLargestRevision = std::numeric_limits<std::int64_t>::max();

CatalogError storage(const platform::SystemError& error) {
    return {CatalogError::Kind::Storage, error.text};
}

CatalogError transaction(sqlite3* db) {
    return {CatalogError::Kind::Transaction, db ? sqlite3_errmsg(db) : "out of memory"};
}

CatalogError transaction_code(int code) {
    return {CatalogError::Kind::Transaction, sqlite3_errstr(code)};
}

// One prepared statement, finalized when it goes.
class Statement {
  public:
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(stmt_); }

    Result<void, CatalogError> prepare(sqlite3* db, std::string_view sql) {
        db_ = db;
        if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
            SQLITE_OK) {
            return err(transaction(db));
        }
        return {};
    }
    Result<void, CatalogError> bind_text(int index, std::string_view text) {
        if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT) != SQLITE_OK) {
            return err(transaction(db_));
        }
        return {};
    }
    Result<void, CatalogError> bind_integer(int index, std::int64_t value) {
        if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) {
            return err(transaction(db_));
        }
        return {};
    }
    // True for a row, false at the end.
    Result<bool, CatalogError> step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc == SQLITE_DONE) {
            return false;
        }
        return err(transaction(db_));
    }
    Result<std::string, CatalogError> text(int column) {
        const unsigned char* p = sqlite3_column_text(stmt_, column);
        if (p == nullptr) {
            // NULL is read as an empty text; a failed conversion is an error.
            if (sqlite3_errcode(db_) == SQLITE_NOMEM) {
                return err(transaction(db_));
            }
            return std::string();
        }
        return std::string(reinterpret_cast<const char*>(p),
                           static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
    }
    std::int64_t integer(int column) { return sqlite3_column_int64(stmt_, column); }

  private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

Result<void, CatalogError> execute(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        return err(transaction(db));
    }
    return {};
}

// Prepares `sql` and steps to its first row; no row is an error.
Result<void, CatalogError> first_row(Statement& s, sqlite3* db, std::string_view sql) {
    if (auto r = s.prepare(db, sql); !r) return r;
    auto row = s.step();
    if (!row) return err(std::move(row.error()));
    if (!*row) return err(CatalogError{CatalogError::Kind::Transaction, "no row"});
    return {};
}

Result<std::int64_t, CatalogError> read_integer(sqlite3* db, std::string_view sql) {
    Statement s;
    if (auto r = first_row(s, db, sql); !r) return err(std::move(r.error()));
    return s.integer(0);
}

Result<std::string, CatalogError> read_text(sqlite3* db, std::string_view sql) {
    Statement s;
    if (auto r = first_row(s, db, sql); !r) return err(std::move(r.error()));
    return s.text(0);
}

// After a failed statement or commit: undo whatever the transaction still holds. A failing
// rollback is ignored; the first error stands.
void roll_back_if_open(sqlite3* db) {
    if (sqlite3_get_autocommit(db) == 0) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

Result<void, CatalogError> commit(sqlite3* db) {
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        CatalogError error = transaction(db);
        roll_back_if_open(db);
        return err(std::move(error));
    }
    return {};
}

// Runs `write` inside "BEGIN IMMEDIATE" ... "COMMIT". After a failed step or commit the
// transaction is rolled back, so the database holds what it held before.
template <class Write>
Result<void, CatalogError> in_write_transaction(sqlite3* db, Write write) {
    if (auto r = execute(db, "BEGIN IMMEDIATE"); !r) return r;
    if (auto r = write(); !r) {
        roll_back_if_open(db);
        return r;
    }
    return commit(db);
}

// A database or statement failure because another connection held a lock past the busy
// timeout, or met this one in a lock that SQLite answers as busy at once.
bool is_busy(const CatalogError& error) {
    return error.kind == CatalogError::Kind::Transaction &&
           error.detail == sqlite3_errstr(SQLITE_BUSY);
}

// The catalog's version: 1, or 0 for an empty file. Any other version, or tables without a
// version, belong to something else. The schema and its version are committed together, so
// tables that another connection has just created are read again and come with version 1.
Result<std::int64_t, CatalogError> read_catalog_version(sqlite3* db) {
    auto version = read_integer(db, "PRAGMA user_version");
    if (!version) return err(std::move(version.error()));
    if (*version != 0 && *version != 1) return err(CatalogError::message(kCatalogVersionText));
    if (*version == 1) return 1;
    auto tables = read_integer(db, kUserTablesCount);
    if (!tables) return err(std::move(tables.error()));
    if (*tables == 0) return 0;
    auto now = read_integer(db, "PRAGMA user_version");
    if (!now) return err(std::move(now.error()));
    if (*now != 1) return err(CatalogError::message(kCatalogUnversionedTablesText));
    return 1;
}

// Creates the schema of an empty catalog in one write transaction. Another connection may open
// the same empty catalog at the same moment, so the version is read again under the write
// lock, and a schema that connection has created is taken as it is.
Result<void, CatalogError> create_schema(sqlite3* db) {
    return in_write_transaction(db, [db]() -> Result<void, CatalogError> {
        auto version = read_catalog_version(db);
        if (!version) return err(std::move(version.error()));
        if (*version == 1) return {};
        return execute(db, kSchemaStatements);
    });
}

// Reads the version, sets the PRAGMAs and creates the schema of an empty catalog. The version
// decides before anything is written: a database this program does not own keeps every byte.
Result<void, CatalogError> establish_steps(sqlite3* db) {
    auto user_version = read_catalog_version(db);
    if (!user_version) return err(std::move(user_version.error()));

    if (auto r = execute(db, kPragmaBatch); !r) return r;
    auto journal_mode = read_text(db, "PRAGMA journal_mode");
    if (!journal_mode) return err(std::move(journal_mode.error()));
    auto synchronous = read_integer(db, "PRAGMA synchronous");
    if (!synchronous) return err(std::move(synchronous.error()));
    auto foreign_keys = read_integer(db, "PRAGMA foreign_keys");
    if (!foreign_keys) return err(std::move(foreign_keys.error()));
    if (*journal_mode != "wal" || *synchronous != 2 || *foreign_keys != 1) {
        return err(CatalogError::message(kCatalogDurabilityText));
    }

    if (*user_version == 0) {
        return create_schema(db);
    }
    return {};
}

// Two workers (the upload list and a new publication) may open a folder that holds no catalog
// yet at the same moment. The one that comes second waits on the first one's locks while it
// switches the new file to WAL and creates the schema, which may take longer than one busy
// timeout; it then finds the catalog created. So the steps run again while they end busy,
// until `kCreationWait` has passed. Each step undoes what it left open, and each can run again.
// An existing catalog in WAL mode takes no write lock here, so its opens never wait this long.
Result<void, CatalogError> establish_catalog(sqlite3* db) {
    const auto give_up = std::chrono::steady_clock::now() + kCreationWait;
    for (;;) {
        auto r = establish_steps(db);
        if (r || !is_busy(r.error()) || std::chrono::steady_clock::now() >= give_up) return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The followed file's size against its limit; a missing file passes. With `lenient`, any
// failure to read the size passes too.
Result<void, CatalogError> check_size(const std::filesystem::path& path, std::uint64_t limit,
                                      bool lenient) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        if (lenient || ec == std::errc::no_such_file_or_directory) {
            return {};
        }
        return err(CatalogError{CatalogError::Kind::Storage, ec.message()});
    }
    if (size > limit) {
        return err(CatalogError::of(CatalogError::Kind::StorageLimit));
    }
    return {};
}

std::filesystem::path with_suffix(const std::filesystem::path& directory, const char* suffix) {
    return directory / (std::string(kCatalogFileName) + suffix);
}

Result<CatalogEntry, CatalogError> read_row(Statement& s) {
    auto id = s.text(0);
    if (!id) return err(std::move(id.error()));
    const std::int64_t revision = s.integer(1);
    auto document = s.text(2);
    if (!document) return err(std::move(document.error()));
    return read_catalog_entry(*id, revision, *document);
}

// Inside the insert's transaction: removes the oldest intents that may go, as many as a catalog
// that holds `held` has to lose to take `entry`; StorageLimit, having removed nothing, when too
// few may go. The rowid is the order of insertion: the table has one of its own, and SQLite
// gives a new row one more than the largest rowid there, so of two rows that are there, the one
// inserted later has the larger rowid. A row that does not read as an entry is not known to be
// finished, and stays. So does one that holds the entry's id or destination: its removal would
// let through an intent that the catalog refuses beside it.
Result<void, CatalogError> remove_oldest_finished_intents(sqlite3* db, const CatalogEntry& entry,
                                                          std::size_t held) {
    const std::size_t needed = catalog_intents_to_remove(held);
    if (needed == 0) return {};
    const std::string destination = catalog_destination_key(entry);
    std::vector<std::string> removable;
    {
        Statement s;
        if (auto r = s.prepare(db,
                               "SELECT id,revision,document,destination FROM "
                               "publication_intents ORDER BY rowid");
            !r) {
            return r;
        }
        while (removable.size() < needed) {
            auto row = s.step();
            if (!row) return err(std::move(row.error()));
            if (!*row) break;
            auto id = s.text(0);
            if (!id) return err(std::move(id.error()));
            auto document = s.text(2);
            if (!document) return err(std::move(document.error()));
            auto held_destination = s.text(3);
            if (!held_destination) return err(std::move(held_destination.error()));
            if (*id == entry.id || *held_destination == destination) continue;
            auto stored = read_catalog_entry(*id, s.integer(1), *document);
            if (stored && catalog_intent_removable(*stored)) removable.push_back(std::move(*id));
        }
    }
    if (!catalog_takes_one_more(held, removable.size())) {
        return err(CatalogError::of(CatalogError::Kind::StorageLimit));
    }
    for (const std::string& id : removable) {
        Statement s;
        if (auto r = s.prepare(db, "DELETE FROM publication_intents WHERE id=?1"); !r) return r;
        if (auto r = s.bind_text(1, id); !r) return r;
        if (auto r = s.step(); !r) return err(std::move(r.error()));
    }
    return {};
}

bool transition_allowed(const CatalogEntry& stored, const CatalogEntry& next) {
    if (next.id != stored.id || !(next.account == stored.account) ||
        !(next.target == stored.target) || next.original_source != stored.original_source ||
        next.revision != stored.revision) {
        return false;
    }
    if (!advances_within_journal(stored.acknowledged, next.acknowledged) ||
        !advances_within_journal(stored.proof.position, next.proof.position)) {
        return false;
    }
    if (stored.registered && !next.registered) {
        return false;
    }
    if (next.acknowledged == stored.acknowledged && next.receipt != stored.receipt) {
        return false;
    }
    if (stored.manifest && next.manifest != stored.manifest) {
        return false;
    }
    if (stored.state == SavedUploadState::Complete && !(next == stored)) {
        return false;
    }
    if (stored.proof.final_clean.has_value() && !(next.proof == stored.proof)) {
        return false;
    }
    if (next.source == stored.source) {
        if (next.proof.file_bytes < stored.proof.file_bytes) {
            return false;
        }
        if (next.proof.position == stored.proof.position && !next.proof.final_clean.has_value() &&
            !(next.proof == stored.proof)) {
            return false;
        }
    } else if (!(next.proof == stored.proof) && next.proof.final_clean != false) {
        return false;
    }
    return true;
}

}  // namespace

PublicationCatalog& PublicationCatalog::operator=(PublicationCatalog&& other) noexcept {
    if (this != &other) {
        sqlite3_close_v2(connection_);
        directory_ = std::move(other.directory_);
        connection_ = other.release();
    }
    return *this;
}

PublicationCatalog::~PublicationCatalog() { sqlite3_close_v2(connection_); }

Result<void, CatalogError> check_catalog_path(const std::filesystem::path& path) {
    auto attributes = platform::read_path_attributes(path);
    if (!attributes) {
        if (attributes.error().kind == platform::SystemErrorKind::NotFound) {
            return {};
        }
        return err(storage(attributes.error()));
    }
    if (attributes->kind == platform::PathKind::SymbolicLink) {
        return err(CatalogError::message(kCatalogPathLinkText));
    }
    return {};
}

Result<void, CatalogError> check_catalog_files(const std::filesystem::path& directory) {
    const std::pair<std::filesystem::path, std::uint64_t> files[] = {
        {directory / kCatalogFileName, kCatalogDatabaseLimit},
        {with_suffix(directory, "-wal"), kCatalogWalLimit},
    };
    for (const auto& [path, limit] : files) {
        if (auto r = check_catalog_path(path); !r) return r;
        if (auto r = check_size(path, limit, false); !r) return r;
    }
    return {};
}

Result<PublicationCatalog, CatalogError> open_publication_catalog(
    const std::filesystem::path& directory, const CatalogEngineVersion& engine_version) {
    if (auto made = platform::create_directory_with_parents(directory); !made) {
        return err(storage(made.error()));
    }
    const std::filesystem::path database = directory / kCatalogFileName;
    for (const auto& path : {directory, database, with_suffix(directory, "-wal"),
                             with_suffix(directory, "-shm")}) {
        if (auto r = check_catalog_path(path); !r) return err(std::move(r.error()));
    }
    if (auto r = check_size(database, kCatalogDatabaseLimit, true); !r) {
        return err(std::move(r.error()));
    }
    if (auto r = check_size(with_suffix(directory, "-wal"), kCatalogWalLimit, true); !r) {
        return err(std::move(r.error()));
    }
    const int version = engine_version ? engine_version() : sqlite3_libversion_number();
    if (version < kCatalogMinimumEngineVersion) {
        return err(CatalogError::message(kCatalogEngineTooOldText));
    }

    const std::string path_text = database.string();
    if (!is_valid_utf8(path_text)) {
        return err(CatalogError{CatalogError::Kind::Transaction,
                                "the catalog path is not valid UTF-8"});
    }
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(
        path_text.c_str(), &raw,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
        nullptr);
    PublicationCatalog catalog(directory, raw);
    if (opened != SQLITE_OK) {
        return err(raw ? transaction(raw) : transaction_code(opened));
    }
    sqlite3* db = catalog.connection();
    if (sqlite3_busy_timeout(db, static_cast<int>(kBusyTimeout.count())) != SQLITE_OK) {
        return err(transaction(db));
    }

    if (auto r = establish_catalog(db); !r) return err(std::move(r.error()));
    auto check = read_text(db, "PRAGMA quick_check(1)");
    if (!check) return err(std::move(check.error()));
    if (*check != "ok") {
        return err(CatalogError::message(kCatalogIntegrityText));
    }
    return catalog;
}

std::string catalog_destination_key(const CatalogEntry& entry) {
    return entry.account.service + "|" + entry.target.organization + "|" +
           encode_hex_lower(std::span<const std::uint8_t>(entry.target.identity.recording));
}

std::size_t catalog_intents_to_remove(std::size_t held) {
    return held < kCatalogIntentLimit ? 0 : held - kCatalogIntentLimit + 1;
}

bool catalog_intent_removable(const CatalogEntry& entry) {
    return entry.state == SavedUploadState::Complete;
}

bool catalog_takes_one_more(std::size_t held, std::size_t removable) {
    return removable >= catalog_intents_to_remove(held);
}

bool catalog_takes_one_more(const std::vector<CatalogEntry>& listed) {
    const auto removable = std::count_if(listed.begin(), listed.end(), catalog_intent_removable);
    return catalog_takes_one_more(listed.size(), static_cast<std::size_t>(removable));
}

Result<void, CatalogError> check_new_upload(const CatalogEntry& entry) {
    if (entry.revision != 0 || entry.registered || entry.receipt || entry.manifest ||
        !(entry.acknowledged == entry.target.first) || entry.state != SavedUploadState::Active) {
        return err(CatalogError::message(kCatalogNewUploadText));
    }
    return {};
}

Result<std::vector<CatalogEntry>, CatalogError> list_publication_intents(
    PublicationCatalog& catalog) {
    Statement s;
    if (auto r = s.prepare(catalog.connection(),
                           "SELECT id,revision,document FROM publication_intents ORDER BY id "
                           "LIMIT 513");
        !r) {
        return err(std::move(r.error()));
    }
    std::vector<CatalogEntry> entries;
    for (;;) {
        auto row = s.step();
        if (!row) return err(std::move(row.error()));
        if (!*row) break;
        if (entries.size() == kCatalogIntentLimit) {
            return err(CatalogError::of(CatalogError::Kind::StorageLimit));
        }
        auto entry = read_row(s);
        if (!entry) return err(std::move(entry.error()));
        entries.push_back(std::move(*entry));
    }
    return entries;
}

Result<CatalogEntry, CatalogError> load_publication_intent(PublicationCatalog& catalog,
                                                           std::string_view id) {
    if (!is_publication_id(id)) {
        return err(CatalogError::message(kCatalogInvalidIdText));
    }
    Statement s;
    if (auto r = s.prepare(catalog.connection(),
                           "SELECT id,revision,document FROM publication_intents WHERE id=?1");
        !r) {
        return err(std::move(r.error()));
    }
    if (auto r = s.bind_text(1, id); !r) return err(std::move(r.error()));
    auto row = s.step();
    if (!row) return err(std::move(row.error()));
    if (!*row) {
        return err(CatalogError::message(kCatalogNotFoundText));
    }
    return read_row(s);
}

Result<CatalogEntry, CatalogError> insert_publication_intent(PublicationCatalog& catalog,
                                                             const CatalogEntry& entry) {
    sqlite3* db = catalog.connection();
    auto stored = in_write_transaction(db, [&]() -> Result<void, CatalogError> {
        auto count = read_integer(db, "SELECT count(*) FROM publication_intents");
        if (!count) return err(std::move(count.error()));
        if (auto r = remove_oldest_finished_intents(db, entry, static_cast<std::size_t>(*count));
            !r) {
            return r;
        }
        auto document = write_catalog_entry(entry);
        if (!document) return err(std::move(document.error()));
        Statement s;
        if (auto r = s.prepare(db,
                               "INSERT INTO publication_intents(id,destination,revision,document) "
                               "VALUES(?1,?2,1,?3)");
            !r) {
            return r;
        }
        if (auto r = s.bind_text(1, entry.id); !r) return r;
        if (auto r = s.bind_text(2, catalog_destination_key(entry)); !r) return r;
        if (auto r = s.bind_text(3, *document); !r) return r;
        if (auto r = s.step(); !r) return err(std::move(r.error()));
        return {};
    });
    if (!stored) return err(std::move(stored.error()));
    return entry;
}

Result<CatalogEntry, CatalogError> update_publication_intent(PublicationCatalog& catalog,
                                                             CatalogEntry entry) {
    auto stored = load_publication_intent(catalog, entry.id);
    if (!stored) return err(std::move(stored.error()));
    if (auto r = check_catalog_entry(entry); !r) return err(std::move(r.error()));
    if (!transition_allowed(*stored, entry)) {
        return err(CatalogError::of(CatalogError::Kind::Conflict));
    }
    if (stored->revision >= static_cast<std::uint64_t>(kLargestRevision)) {
        return err(CatalogError::of(CatalogError::Kind::StorageLimit));
    }
    const auto previous = static_cast<std::int64_t>(stored->revision);
    entry.revision = stored->revision + 1;
    auto document = write_catalog_entry(entry);
    if (!document) return err(std::move(document.error()));

    sqlite3* db = catalog.connection();
    auto written = in_write_transaction(db, [&]() -> Result<void, CatalogError> {
        Statement s;
        if (auto r = s.prepare(db,
                               "UPDATE publication_intents SET revision=?1,document=?2 WHERE "
                               "id=?3 AND revision=?4");
            !r) {
            return r;
        }
        if (auto r = s.bind_integer(1, previous + 1); !r) return r;
        if (auto r = s.bind_text(2, *document); !r) return r;
        if (auto r = s.bind_text(3, entry.id); !r) return r;
        if (auto r = s.bind_integer(4, previous); !r) return r;
        if (auto r = s.step(); !r) return err(std::move(r.error()));
        if (sqlite3_changes64(db) != 1) {
            return err(CatalogError::of(CatalogError::Kind::Conflict));
        }
        return {};
    });
    if (!written) return err(std::move(written.error()));
    return entry;
}

Result<void, CatalogError> close_publication_catalog(PublicationCatalog& catalog) {
    if (!catalog.is_open()) {
        return {};
    }
    sqlite3* db = catalog.release();
    Result<void, CatalogError> result = execute(db, "PRAGMA wal_checkpoint(PASSIVE);");
    if (sqlite3_close(db) != SQLITE_OK) {
        CatalogError error = transaction(db);
        sqlite3_close_v2(db);
        if (result) {
            return err(std::move(error));
        }
    }
    return result;
}

}  // namespace morvel
