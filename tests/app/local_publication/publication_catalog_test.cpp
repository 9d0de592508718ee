/*
 * Exercises the publication catalog, a SQLite database kept in one folder, through its free
 * functions for opening, closing, inserting, listing, loading and updating intents. Tests usually
 * open a catalog in a temporary folder, act through that connection, and compare the returned
 * value or error with what is then stored. A second, raw connection brings about states the
 * functions themselves would refuse, holds locks against them, or reads settings and rows past
 * their checks. The two connections share the same file, so what one commits is what the other
 * then reads, and a transaction left open on one blocks writes on the other.
 */
#include "app/local_publication/publication_catalog.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/local_publication/catalog_entry_samples.hpp"
#include "platform/temp_folder.hpp"
#include "support/hex.hpp"
#include "support/sha256.hpp"

namespace morvel {
namespace {

namespace fs = std::filesystem;
using CatalogKind = CatalogError::Kind;
using testing::TempFolder;

CatalogError message(const char* text) {
    return CatalogError::message(text);
}
// Errors of a known kind or text are compared whole. Failures of kind Transaction are compared by
// kind only, because their formatted text carries the engine's own message.
CatalogError of(CatalogKind kind) {
    return CatalogError::of(kind);
}

// A second, plain connection to the database, as another program would open it.
class RawDatabase {
  public:
    // Opening creates the file when it is missing, which several tests rely on to set up a folder.
    // No busy timeout is set, so a statement that meets another connection's lock fails at once
    // instead of waiting. The check is an EXPECT because the fatal gtest macros cannot be used in
    // a constructor.
    explicit RawDatabase(const fs::path& path) {
        EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
    }
    // sqlite3_close refuses to close while a statement is still open, so text and put finalize
    // theirs. When an object is made as a temporary, the connection closes at the end of that
    // statement, before the test goes on.
    ~RawDatabase() { sqlite3_close(db_); }
    void exec(const std::string& sql) {
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << sql << ": " << (error ? error : "");
        // SQLite allocates the error text and the caller frees it; with no error the pointer is
        // still null, and freeing null does nothing.
        sqlite3_free(error);
    }
    std::string text(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql;
        std::string out;
        if (sqlite3_step(s) == SQLITE_ROW) {
            // The text belongs to the statement and is gone once it is finalized, so it is copied
            // into out first.
            out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        }
        sqlite3_finalize(s);
        return out;
    }
    // Stores a row as written, bypassing every check.
    void put(const std::string& id, const std::string& destination, std::int64_t revision,
             const std::string& document) {
        sqlite3_stmt* s = nullptr;
        // The INSERT names no columns, so the values depend on the table's column order: id,
        // destination, revision, document. A failed ASSERT leaves only this helper, not the
        // calling test.
        ASSERT_EQ(sqlite3_prepare_v2(db_, "INSERT INTO publication_intents VALUES(?1,?2,?3,?4)", -1,
                                     &s, nullptr),
                  SQLITE_OK);
        sqlite3_bind_text(s, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, destination.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(s, 3, revision);
        sqlite3_bind_text(s, 4, document.c_str(), -1, SQLITE_TRANSIENT);
        // The table's own constraints still hold for a raw row, and breaking one shows up here,
        // when the statement runs, not when it is prepared.
        EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
        sqlite3_finalize(s);
    }

  private:
    sqlite3* db_ = nullptr;
};

// Covers the one file given, so changes waiting in a WAL file beside a database do not show in the
// hash.
std::string file_sha256(const fs::path& path) {
    const auto bytes = testing::read_whole_file(path);
    const Sha256Digest digest = sha256(std::span<const std::uint8_t>(bytes));
    return encode_hex_lower(std::span<const std::uint8_t>(digest));
}

// gtest builds a new fixture object for each test, so no catalog carries over from one test to
// another. Tests that need several catalogs use subfolders or further TempFolder objects.
class CatalogTest : public ::testing::Test {
  protected:
    // A function that returns a value cannot use ASSERT, so a failed open is recorded and a
    // default catalog returned; the test body then carries on with it.
    PublicationCatalog open() {
        auto c = open_publication_catalog(dir.path());
        EXPECT_TRUE(c.ok()) << (c.ok() ? "" : format_catalog_error(c.error()));
        return c.ok() ? std::move(*c) : PublicationCatalog();
    }
    fs::path database() const { return dir.path() / kCatalogFileName; }

    // Outlives the locals of the test body, so connections opened there are destroyed before the
    // folder object is.
    TempFolder dir;
};

TEST_F(CatalogTest, FreshFolderGetsAnEmptyWalCatalogOfVersionOne) {
    // Neither level exists yet, so the open has to create the missing parent folder as well as the
    // catalog's own.
    const fs::path nested = dir.path() / "a" / "b";
    auto catalog = open_publication_catalog(nested);
    ASSERT_TRUE(catalog.ok());
    auto listed = list_publication_intents(*catalog);
    ASSERT_TRUE(listed.ok());
    EXPECT_TRUE(listed->empty());
    ASSERT_TRUE(close_publication_catalog(*catalog).ok());

    RawDatabase raw(nested / kCatalogFileName);
    EXPECT_EQ(raw.text("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(raw.text("PRAGMA user_version"), "1");
    EXPECT_EQ(raw.text("SELECT name FROM sqlite_master WHERE type='table'"), "publication_intents");
    // A second open of the same catalog reads it as it is.
    EXPECT_TRUE(open_publication_catalog(nested).ok());
}

TEST_F(CatalogTest, TwoConnectionsOpeningOneFreshFolderBothGetTheCatalog) {
    // Two workers (the upload list and a new publication) may open a folder that holds no
    // catalog yet at the same moment; whichever creates the schema, both open it.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const fs::path folder = dir.path() / std::to_string(round);
        // Neither thread passes the latch until both have arrived, which brings the two opens as
        // close together as the scheduler allows. One round may still run them one after the
        // other; twenty give the race more chances to occur.
        std::latch start(2);
        // Each thread fills its own slot, and the slots are read only after the join, so no lock
        // is needed.
        std::optional<Result<PublicationCatalog, CatalogError>> opened[2];
        std::thread other([&] {
            start.arrive_and_wait();
            opened[1].emplace(open_publication_catalog(folder));
        });
        start.arrive_and_wait();
        opened[0].emplace(open_publication_catalog(folder));
        other.join();
        for (auto& o : opened)
            EXPECT_TRUE(o->ok()) << (o->ok() ? "" : format_catalog_error(o->error()));
    }
    RawDatabase raw(dir.path() / "0" / kCatalogFileName);
    EXPECT_EQ(raw.text("PRAGMA user_version"), "1");
}

TEST_F(CatalogTest, AnOpenWaitsForACreationThatOutlastsTheBusyTimeout) {
    // On a slow disk the other worker's creation of a new catalog holds its locks for longer
    // than one busy timeout; the second open waits for it rather than failing as locked. Both
    // the moment before the switch to WAL and the one before the schema's commit are held.
    const char* const holds[] = {"BEGIN EXCLUSIVE", "PRAGMA journal_mode=WAL; BEGIN IMMEDIATE"};
    for (std::size_t i = 0; i < std::size(holds); ++i) {
        // The first hold is an exclusive lock on a database still in rollback-journal mode, where
        // the other connection cannot even read. In the second, WAL is already on: the other
        // connection can read the database, still without its table, but cannot write to it.
        const char* const held = holds[i];
        SCOPED_TRACE(held);
        const fs::path folder = dir.path() / std::to_string(i);
        fs::create_directories(folder);
        // The open must not start before the creator holds its lock and has made the table. If it
        // ran first, it would create the catalog itself, and the creator's CREATE TABLE would
        // fail.
        std::latch locked(2);
        std::thread creator([&] {
            RawDatabase other(folder / kCatalogFileName);
            other.exec(held);
            other.exec("CREATE TABLE publication_intents (id TEXT PRIMARY KEY, destination TEXT "
                       "NOT NULL UNIQUE, revision INTEGER NOT NULL CHECK(revision>0), document "
                       "TEXT NOT NULL CHECK(length(document)<=16384)); PRAGMA user_version=1;");
            locked.arrive_and_wait();
            // Must stay longer than the catalog's busy timeout; with a shorter sleep, a single
            // wait would be enough and the test would pass without showing that the open keeps
            // waiting.
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            other.exec("COMMIT");
        });
        locked.arrive_and_wait();
        auto opened = open_publication_catalog(folder);
        // The join comes before the ASSERT, because a failed ASSERT returns from the test and
        // destroying a thread that is still joinable ends the whole program.
        creator.join();
        ASSERT_TRUE(opened.ok()) << format_catalog_error(opened.error());
        EXPECT_TRUE(list_publication_intents(*opened).ok());
    }
}

TEST_F(CatalogTest, ForeignOrNewerDatabasesAreRefusedByteForByte) {
    struct Case {
        const char* setup;
        CatalogError expected;
    };
    // Tables with no version mark a foreign database. Version 2 is refused with or without a
    // table, so the version counts by itself, and -1 shows that versions below the known one are
    // refused too, not just newer ones.
    const Case cases[] = {
        {"CREATE TABLE items(x); INSERT INTO items VALUES(7);",
         message(kCatalogUnversionedTablesText)},
        {"CREATE TABLE t(x); PRAGMA user_version=2;", message(kCatalogVersionText)},
        {"PRAGMA user_version=2;", message(kCatalogVersionText)},
        {"PRAGMA user_version=-1;", message(kCatalogVersionText)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup);
        TempFolder folder;
        const fs::path db = folder.path() / kCatalogFileName;
        { RawDatabase(db).exec(c.setup); }
        // The setup connection has closed by now, so the hash covers everything it wrote.
        const std::string before = file_sha256(db);
        auto opened = open_publication_catalog(folder.path());
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.error(), c.expected);
        // Switching a database to WAL rewrites bytes in its header, so an equal hash also shows
        // that the refusal comes before the journal mode is touched.
        EXPECT_EQ(file_sha256(db), before);
        EXPECT_FALSE(fs::exists(folder.path() / "publications.sqlite-wal"));
    }
    // SQLite's own tables do not make a database foreign.
    TempFolder folder;
    { RawDatabase(folder.path() / kCatalogFileName).exec("ANALYZE;"); }
    // ANALYZE adds a statistics table named with SQLite's reserved sqlite_ prefix while the
    // version stays 0. An open that counted every table in sqlite_master would take this database
    // for a foreign one.
    EXPECT_TRUE(open_publication_catalog(folder.path()).ok());
}

TEST_F(CatalogTest, EngineOlderThanTheWalResetFixIsRefusedBeforeOpening) {
    // The second argument supplies the engine's version number, which SQLite forms as major *
    // 1000000 + minor * 1000 + patch. 3051002 is therefore 3.51.2, refused, and 3051003 is 3.51.3,
    // accepted, which pins the bound to one patch level.
    auto old = open_publication_catalog(dir.path(), [] { return 3051002; });
    ASSERT_FALSE(old.ok());
    EXPECT_EQ(old.error(), message(kCatalogEngineTooOldText));
    // Opening would create the file, so its absence shows that the version was checked first.
    EXPECT_FALSE(fs::exists(database()));
    EXPECT_TRUE(open_publication_catalog(dir.path(), [] { return 3051003; }).ok());
}

TEST_F(CatalogTest, LinkedCatalogPathsAreRefused) {
    for (const char* name :
         {"", "publications.sqlite", "publications.sqlite-wal", "publications.sqlite-shm"}) {
        SCOPED_TRACE(name);
        TempFolder folder;
        const fs::path real = folder.path() / "real";
        fs::create_directory(real);
        fs::path catalog_dir = folder.path() / "catalog";
        if (*name == '\0') {
            // Here the folder itself is the link. It points to a real, empty folder in which a
            // catalog could be made, so the link alone is the reason for the refusal.
            fs::create_directory_symlink(real, catalog_dir);
        } else {
            fs::create_directory(catalog_dir);
            // The link's target is never created. A check that follows links would report the file
            // as missing and let it pass, so the check has to look at the link itself.
            fs::create_symlink(real / name, catalog_dir / name);
        }
        auto opened = open_publication_catalog(catalog_dir);
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.error(), message(kCatalogPathLinkText));
    }
}

TEST_F(CatalogTest, FileSizeLimitsHoldAtTheBoundAndFailOnePast) {
    struct Case {
        const char* name;
        std::uint64_t size;
        bool passes;
    };
    const Case cases[] = {
        {"publications.sqlite", kCatalogDatabaseLimit, true},
        {"publications.sqlite", kCatalogDatabaseLimit + 1, false},
        {"publications.sqlite-wal", kCatalogWalLimit, true},
        {"publications.sqlite-wal", kCatalogWalLimit + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.size));
        TempFolder folder;
        { std::ofstream(folder.path() / c.name); }
        // Growing an empty file this way writes no data, and file systems with sparse files need
        // hardly any disk space for it.
        fs::resize_file(folder.path() / c.name, c.size);
        // The passing sizes go only through this check and not through an open, since a file of
        // zero bytes at the limit is not a catalog. The failing sizes go through both, which shows
        // that the open applies the same limits.
        auto checked = check_catalog_files(folder.path());
        EXPECT_EQ(checked.ok(), c.passes);
        if (!c.passes) {
            EXPECT_EQ(checked.error(), of(CatalogKind::StorageLimit));
            auto opened = open_publication_catalog(folder.path());
            ASSERT_FALSE(opened.ok());
            EXPECT_EQ(opened.error(), of(CatalogKind::StorageLimit));
        }
    }
    // Missing files pass; a link to a file is refused even when it is small.
    TempFolder folder;
    EXPECT_TRUE(check_catalog_files(folder.path()).ok());
    { std::ofstream(folder.path() / "elsewhere"); }
    fs::create_symlink(folder.path() / "elsewhere", folder.path() / "publications.sqlite-wal");
    auto checked = check_catalog_files(folder.path());
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error(), message(kCatalogPathLinkText));
}

TEST_F(CatalogTest, PathThatIsNotUtf8IsATransactionFailure) {
    // The byte 0xff occurs nowhere in valid UTF-8, while SQLite expects file names in UTF-8.
    auto opened = open_publication_catalog(dir.path() / "bad\xff");
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().kind, CatalogKind::Transaction);
}

TEST_F(CatalogTest, InsertListAndLoad) {
    auto catalog = open();
    const CatalogEntry b = numbered_entry(2);
    const CatalogEntry a = numbered_entry(1);
    // Entry 2 goes in before entry 1, so the list expected below, a then b, can only come from
    // ordering by id and not from the order of insertion.
    for (const CatalogEntry& e : {b, a}) {
        auto inserted = insert_publication_intent(catalog, e);
        ASSERT_TRUE(inserted.ok()) << format_catalog_error(inserted.error());
        EXPECT_EQ(*inserted, e);
    }
    auto listed = list_publication_intents(catalog);
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(*listed, (std::vector<CatalogEntry>{a, b}));
    auto loaded = load_publication_intent(catalog, b.id);
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(*loaded, b);

    struct Case {
        std::string id;
        CatalogError expected;
    };
    // An id is 32 lowercase hex digits: capitals, 31 and 33 characters are refused as invalid.
    // Only the last case is well formed, and so it gets as far as the lookup and is reported as
    // not found.
    const Case cases[] = {
        {"0123456789ABCDEF0123456789ABCDEF", message(kCatalogInvalidIdText)},
        {std::string(31, 'a'), message(kCatalogInvalidIdText)},
        {std::string(33, 'a'), message(kCatalogInvalidIdText)},
        {std::string(32, 'f'), message(kCatalogNotFoundText)},
    };
    for (const Case& c : cases) {
        auto r = load_publication_intent(catalog, c.id);
        ASSERT_FALSE(r.ok()) << c.id;
        EXPECT_EQ(r.error(), c.expected) << c.id;
    }
}

TEST_F(CatalogTest, DestinationIsUniquePerServiceOrganizationAndRecording) {
    auto catalog = open();
    ASSERT_TRUE(insert_publication_intent(catalog, numbered_entry(1)).ok());

    // Copies entry 1 and changes only the id, so the destination is the one value that collides.
    CatalogEntry same_place = numbered_entry(1);
    same_place.id = numbered_entry(2).id;
    auto refused = insert_publication_intent(catalog, same_place);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, CatalogKind::Transaction);
    // Said as a sentence: the engine's own text, which has no full stop, gets one, so that the
    // text that follows it in the upload status reads apart.
    const std::string said = format_catalog_error(refused.error());
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix
    // without tying the test to the rest of the engine's message.
    EXPECT_EQ(said.rfind("Publication catalog transaction failed: UNIQUE constraint failed", 0), 0u)
        << said;
    EXPECT_EQ(said.back(), '.') << said;
    // The failed statement was rolled back: the connection is back in autocommit mode.
    EXPECT_NE(sqlite3_get_autocommit(catalog.connection()), 0);

    // This entry and the one after it each differ from entry 1 in a single part of the
    // destination, the organization here and the service next, so either part is enough to make
    // the destination a new one.
    CatalogEntry other_org = same_place;
    other_org.target.organization = std::string(32, 'd');
    EXPECT_TRUE(insert_publication_intent(catalog, other_org).ok());
    CatalogEntry other_service = numbered_entry(1);
    other_service.id = numbered_entry(3).id;
    other_service.account.service = "https://other.example.test";
    EXPECT_TRUE(insert_publication_intent(catalog, other_service).ok());

    auto listed = list_publication_intents(catalog);
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(listed->size(), 3u);
    // Written out in full to pin the format: service, organization and recording identity, joined
    // by bars. Rows already stored keep the key they were saved with, so under another format a
    // repeated destination would no longer collide with them.
    EXPECT_EQ(catalog_destination_key(numbered_entry(1)), "https://collab.example.test|" +
                                                              std::string(32, 'b') +
                                                              "|0102030405060708090a0b0c0d0e0001");
}

TEST_F(CatalogTest, AtMost512Intents) {
    auto catalog = open();
    {
        RawDatabase raw(database());
        // One transaction around the loop means a single commit for all 511 rows instead of one
        // for each.
        raw.exec("BEGIN");
        for (std::size_t n = 1; n < kCatalogIntentLimit; ++n) {
            const CatalogEntry e = numbered_entry(n);
            raw.put(e.id, catalog_destination_key(e), 1, *write_catalog_entry(e));
        }
        raw.exec("COMMIT");
    }
    // Rows 1 to 511 are in place, so this insert reaches the limit exactly and the next goes one
    // past it. None of the stored intents is complete, so no room can be made for entry 513. The
    // literals here must change together with kCatalogIntentLimit.
    ASSERT_TRUE(insert_publication_intent(catalog, numbered_entry(512)).ok());
    auto refused = insert_publication_intent(catalog, numbered_entry(513));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), of(CatalogKind::StorageLimit));
    auto listed = list_publication_intents(catalog);
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(listed->size(), 512u);

    // A 513th row put there by other means: no list at all, single loads still work.
    {
        const CatalogEntry e = numbered_entry(513);
        RawDatabase(database()).put(e.id, catalog_destination_key(e), 1, *write_catalog_entry(e));
    }
    auto too_many = list_publication_intents(catalog);
    ASSERT_FALSE(too_many.ok());
    EXPECT_EQ(too_many.error(), of(CatalogKind::StorageLimit));
    EXPECT_TRUE(load_publication_intent(catalog, numbered_entry(513).id).ok());
}

// A full catalog as a computer that has shared 512 times holds it: numbered intents put in the
// order 512, 511, ... 1, so that the order of insertion is not the order of the ids; the ones
// put in the places of `complete` (counted from 0) are complete, the others unfinished.
std::vector<CatalogEntry> fill_catalog(const fs::path& database,
                                       const std::set<std::size_t>& complete) {
    // Filled in order of insertion, so put[i] is the entry at place i, and callers index it with
    // the same numbers they pass in `complete`.
    std::vector<CatalogEntry> put;
    RawDatabase raw(database);
    raw.exec("BEGIN");
    for (std::size_t place = 0; place < kCatalogIntentLimit; ++place) {
        const std::size_t n = kCatalogIntentLimit - place;
        CatalogEntry e = complete.contains(place) ? numbered_complete_entry(n) : numbered_entry(n);
        // Places 1, 4, 7 and so on, unless listed as complete, get an entry that has a receipt and
        // is Paused (place 4) or in Conflict (place 1). They make sure that an upload which has
        // got some way is not taken for a complete one.
        if (!complete.contains(place) && place % 3 == 1) {
            e = receipted_entry();
            // receipted_entry gives the same sample each time, so without a new id and a new
            // identity the second such row would break the unique constraints.
            e.id = numbered_entry(n).id;
            e.target.identity = numbered_entry(n).target.identity;
            e.state = place % 2 == 0 ? SavedUploadState::Paused : SavedUploadState::Conflict;
        }
        raw.put(e.id, catalog_destination_key(e), 1, *write_catalog_entry(e));
        put.push_back(e);
    }
    raw.exec("COMMIT");
    return put;
}

// Turns a list kept in insertion order into the order in which the catalog lists its intents.
std::vector<CatalogEntry> by_id(std::vector<CatalogEntry> entries) {
    std::sort(entries.begin(), entries.end(),
              [](const CatalogEntry& a, const CatalogEntry& b) { return a.id < b.id; });
    return entries;
}

// Sharing goes on past the 512th share: each insert into the full catalog takes the place of
// the complete intent inserted first, wherever it stands, and leaves every other intent as it
// was. Once only unfinished intents are left, the insert is refused and changes nothing.
TEST_F(CatalogTest, AFullCatalogTakesTheNextIntentInPlaceOfItsOldestCompleteOne) {
    auto catalog = open();
    // Must be in ascending order, since the arithmetic below assumes that lower places went first.
    // These places hold entries 505, 312 and 1, so the oldest has the highest number, and removing
    // the complete intent with the lowest id first would fail the test.
    const std::vector<std::size_t> complete_places = {7, 200, 511};
    std::vector<CatalogEntry> held =
        fill_catalog(database(), {complete_places.begin(), complete_places.end()});
    // Runs once more than there are complete places: inserts 0 to 2 each use one up, and insert 3
    // finds only unfinished intents.
    for (std::size_t i = 0; i <= complete_places.size(); ++i) {
        SCOPED_TRACE(i);
        // Numbers from 1000 up lie outside the stored 1 to 512, so neither the id nor the
        // destination collides.
        const CatalogEntry next = numbered_entry(1000 + i);
        auto inserted = insert_publication_intent(catalog, next);
        if (i == complete_places.size()) {
            ASSERT_FALSE(inserted.ok());
            EXPECT_EQ(inserted.error(), of(CatalogKind::StorageLimit));
        } else {
            ASSERT_TRUE(inserted.ok()) << format_catalog_error(inserted.error());
            // Every earlier removal moved the later entries down by one, while new ones join at
            // the end and move nothing. Place 200 is thus at 199 when i is 1, and place 511 at 509
            // when i is 2.
            const std::size_t gone = complete_places[i] - i;  // earlier ones went already
            ASSERT_EQ(held[gone].state, SavedUploadState::Complete);
            held.erase(held.begin() + static_cast<std::ptrdiff_t>(gone));
            held.push_back(next);
        }
        auto listed = list_publication_intents(catalog);
        ASSERT_TRUE(listed.ok()) << format_catalog_error(listed.error());
        EXPECT_EQ(listed->size(), kCatalogIntentLimit);
        EXPECT_EQ(*listed, by_id(held));
    }
    EXPECT_NE(sqlite3_get_autocommit(catalog.connection()), 0);
}

// An insert into a full catalog that fails after it has made room leaves the room unmade. The
// complete intent that holds the new intent's destination is not the one that makes room, so a
// second intent for one destination is refused as it is in a catalog with room; so is one whose
// unfinished intent holds it. A complete intent whose row does not read is not removed either.
TEST_F(CatalogTest, AFullCatalogKeepsEveryIntentWhenTheInsertFails) {
    struct Case {
        const char* name;
        std::set<std::size_t> complete;
        std::size_t same_destination;  // the place of the intent whose destination is taken
        CatalogKind expected;
    };
    // In the first case place 3 makes room, the insert then collides with place 10, and place 3
    // has to come back. In the second, place 3 is passed over, 40 makes room, and the insert
    // collides with 3. In the third no other complete intent is left, so the error is the storage
    // limit and not the collision.
    const Case cases[] = {
        {"an unfinished intent holds the destination", {3, 40}, 10, CatalogKind::Transaction},
        {"the oldest complete intent holds it", {3, 40}, 3, CatalogKind::Transaction},
        {"the only complete intent holds it", {3}, 3, CatalogKind::StorageLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        auto catalog = open_publication_catalog(folder.path());
        ASSERT_TRUE(catalog.ok());
        const auto held = fill_catalog(folder.path() / kCatalogFileName, c.complete);
        CatalogEntry next = numbered_entry(1000);
        // Only the identity is copied. The destinations collide because the samples share one
        // service and organization; the id remains new, so it cannot be the cause of the refusal.
        next.target.identity = held[c.same_destination].target.identity;
        auto refused = insert_publication_intent(*catalog, next);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().kind, c.expected) << format_catalog_error(refused.error());
        auto listed = list_publication_intents(*catalog);
        ASSERT_TRUE(listed.ok());
        EXPECT_EQ(*listed, by_id(held));
    }

    // The oldest complete intent's row holds another revision than its document: it is not
    // read as complete, and stays, as does everything else.
    auto catalog = open();
    const auto held = fill_catalog(database(), {5});
    RawDatabase(database()).exec("UPDATE publication_intents SET revision=2 WHERE id='" +
                                 held[5].id + "'");
    auto refused = insert_publication_intent(catalog, numbered_entry(1000));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), of(CatalogKind::StorageLimit));
    RawDatabase raw(database());
    // Counted through the raw connection, because listing fails as a whole when a row's revision
    // differs from that in its document.
    EXPECT_EQ(raw.text("SELECT count(*) FROM publication_intents"), "512");
    EXPECT_EQ(raw.text("SELECT revision FROM publication_intents WHERE id='" + held[5].id + "'"),
              "2");
}

TEST_F(CatalogTest, BadStoredRowFailsTheWholeList) {
    auto catalog = open();
    ASSERT_TRUE(insert_publication_intent(catalog, numbered_entry(1)).ok());
    const CatalogEntry bad = numbered_entry(2);
    struct Case {
        std::string document;
        std::int64_t revision;
        CatalogError expected;
    };
    // A document that does not parse is corrupt, while one that parses but disagrees with the
    // revision column is a conflict. A list and a single load have to report the same error for
    // the same row.
    const Case cases[] = {
        {"{not json", 1, message(kCatalogCorruptText)},
        {*write_catalog_entry(bad), 2, of(CatalogKind::Conflict)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        {
            RawDatabase raw(database());
            // Clears the row of the previous case, as the id is the primary key; the first time
            // round it matches nothing.
            raw.exec("DELETE FROM publication_intents WHERE id='" + bad.id + "'");
            raw.put(bad.id, catalog_destination_key(bad), c.revision, c.document);
        }
        auto listed = list_publication_intents(catalog);
        ASSERT_FALSE(listed.ok());
        EXPECT_EQ(listed.error(), c.expected);
        auto loaded = load_publication_intent(catalog, bad.id);
        ASSERT_FALSE(loaded.ok());
        EXPECT_EQ(loaded.error(), c.expected);
        // The sound row still loads by itself, so a bad row blocks the list but not access to the
        // others.
        EXPECT_TRUE(load_publication_intent(catalog, numbered_entry(1).id).ok());
    }
}

// An entry that the consistency check accepts, with acknowledged and the receipt moved to
// `blocks` acknowledged past the sample's boundary.
CatalogEntry acknowledged_to(CatalogEntry e, std::uint64_t blocks, std::uint64_t bytes) {
    e.registered = true;
    e.acknowledged = {blocks, bytes};
    // The values are given by position and must follow the order of the members of SavedReceipt.
    // Both subtractions are unsigned, so blocks must be at least target.first.blocks and bytes at
    // least 100; 800 bytes, for example, puts 700 in the third member.
    e.receipt = SavedReceipt{blocks - e.target.first.blocks,
                             blocks,
                             bytes - 100,
                             1765670400000000,
                             100,
                             std::string(64, 'e')};
    return e;
}

TEST_F(CatalogTest, UpdateTransitionRules) {
    using Mutation = std::function<void(CatalogEntry&)>;
    struct Case {
        const char* name;
        // A function and not a value, so that each case builds its own starting entry.
        std::function<CatalogEntry()> stored;  // what the row holds before the update
        Mutation change;
        bool accepted;
    };
    const auto receipted = [] { return receipted_entry(); };
    const auto fresh = [] { return new_entry(); };
    const auto sealed = [] { return complete_entry(); };
    const auto registered = [] {
        CatalogEntry e = new_entry();
        e.registered = true;
        return e;
    };
    // Keeps the manifest of a complete entry but is no longer complete, so a changed manifest is
    // refused on its own account and not because the entry is sealed.
    const auto manifest_active = [] {
        CatalogEntry e = complete_entry();
        e.state = SavedUploadState::Paused;
        return e;
    };
    // With final_clean set, the proof is closed to changes: growing file_bytes by one, starting
    // from this entry, is refused.
    const auto proof_final = [] {
        CatalogEntry e = receipted_entry();
        e.proof.final_clean = false;
        return e;
    };
    // The accepted changes come first, then the refused ones. Acknowledgement moves only forward:
    // 6 blocks is accepted, 4 is refused, and so is 5 with 800 bytes, where the byte count moves
    // but the block count does not.
    const Case cases[] = {
        {"ack advances", receipted, [](CatalogEntry& e) { e = acknowledged_to(e, 6, 800); }, true},
        {"registered", fresh, [](CatalogEntry& e) { e.registered = true; }, true},
        {"proof advances", receipted,
         [](CatalogEntry& e) {
             // The hash may change here because the position moves on with it; a new hash at an
             // unchanged position is among the refused cases.
             e.proof.position = {11, 2100};
             e.proof.file_bytes = 2600;
             e.proof.sha256.fill(9);
         },
         true},
        {"paused", receipted, [](CatalogEntry& e) { e.state = SavedUploadState::Paused; }, true},
        {"sealed unchanged", sealed, [](CatalogEntry&) {}, true},
        {"new source, same proof", receipted,
         [](CatalogEntry& e) { e.source = "Morvel-Recovered-1.mvlraw"; }, true},
        {"new source, unclean proof", receipted,
         [](CatalogEntry& e) {
             e.source = "Morvel-Recovered-1.mvlraw";
             e.proof.file_bytes = 2200;
             e.proof.final_clean = false;
         },
         true},

        {"account", receipted, [](CatalogEntry& e) { e.account.subject = "someone"; }, false},
        {"target", receipted, [](CatalogEntry& e) { e.target.title = "Day run"; }, false},
        {"original source", receipted,
         [](CatalogEntry& e) { e.original_source = "Morvel-other.mvlraw"; }, false},
        {"stale revision", receipted, [](CatalogEntry& e) { --e.revision; }, false},
        {"ack back", receipted, [](CatalogEntry& e) { e = acknowledged_to(e, 4, 600); }, false},
        {"ack bytes without blocks", receipted,
         [](CatalogEntry& e) { e = acknowledged_to(e, 5, 800); }, false},
        {"proof back", receipted,
         [](CatalogEntry& e) {
             e.proof.position = {9, 1900};
         },
         false},
        {"unregistered", registered, [](CatalogEntry& e) { e.registered = false; }, false},
        {"receipt without ack", receipted,
         [](CatalogEntry& e) { e.receipt->received_unix_micros += 1; }, false},
        {"manifest changed", manifest_active,
         [](CatalogEntry& e) { e.manifest->sha256 = std::string(64, 'a'); }, false},
        {"sealed changed", sealed, [](CatalogEntry& e) { e.state = SavedUploadState::Paused; },
         false},
        {"final proof changed", proof_final, [](CatalogEntry& e) { e.proof.file_bytes += 1; },
         false},
        {"file shrinks", receipted, [](CatalogEntry& e) { e.proof.file_bytes -= 1; }, false},
        {"same position, new hash", receipted, [](CatalogEntry& e) { e.proof.sha256.fill(3); },
         false},
        {"new source, proof not unclean", receipted,
         [](CatalogEntry& e) {
             // A new source may come with the proof unchanged, or with a changed one whose
             // final_clean is false. This case changes the proof and leaves final_clean as it was,
             // so it is refused.
             e.source = "Morvel-Recovered-1.mvlraw";
             e.proof.file_bytes = 2600;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        auto catalog = open_publication_catalog(folder.path());
        ASSERT_TRUE(catalog.ok());
        CatalogEntry stored = c.stored();
        // The row below is written with revision 1, and the document has to say the same, or
        // loading it would end in a conflict before any transition rule was reached.
        stored.revision = 1;
        ASSERT_TRUE(check_catalog_entry(stored).ok());
        {
            // Written directly, so the case depends on the update alone and not on which starting
            // states an insert accepts.
            RawDatabase(folder.path() / kCatalogFileName)
                .put(stored.id, catalog_destination_key(stored), 1, *write_catalog_entry(stored));
        }
        CatalogEntry next = stored;
        c.change(next);
        // The changed entry must be valid in itself. Otherwise a refusal could come from the
        // consistency check and would say nothing about the step from the stored entry to the new
        // one.
        ASSERT_TRUE(check_catalog_entry(next).ok());
        auto updated = update_publication_intent(*catalog, next);
        auto reloaded = load_publication_intent(*catalog, stored.id);
        ASSERT_TRUE(reloaded.ok());
        if (c.accepted) {
            ASSERT_TRUE(updated.ok()) << format_catalog_error(updated.error());
            // The caller sends the revision it holds, 1, and gets back 2; the returned entry and
            // the stored one must both show the new number.
            next.revision = 2;
            EXPECT_EQ(*updated, next);
            EXPECT_EQ(*reloaded, next);
        } else {
            ASSERT_FALSE(updated.ok());
            EXPECT_EQ(updated.error(), of(CatalogKind::Conflict));
            // A refused update leaves the row as it was, its revision included.
            EXPECT_EQ(*reloaded, stored);
        }
    }
}

TEST_F(CatalogTest, EveryUpdateRaisesTheRevisionByOne) {
    auto catalog = open();
    auto saved = insert_publication_intent(catalog, new_entry());
    ASSERT_TRUE(saved.ok());
    CatalogEntry entry = *saved;
    // The insert saved revision 1, so three updates give 2, 3 and 4. Nothing else in the entry
    // changes, which shows that an update without any change still counts, and each round has to
    // send back the entry it last received.
    for (std::uint64_t expected = 2; expected <= 4; ++expected) {
        auto next = update_publication_intent(catalog, entry);
        ASSERT_TRUE(next.ok());
        EXPECT_EQ(next->revision, expected);
        entry = *next;
    }
    // The revision the caller last received is the only one accepted.
    CatalogEntry stale = entry;
    // The row now stands at 4, so 3 is a number that was valid one update ago.
    stale.revision = 3;
    auto refused = update_publication_intent(catalog, stale);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), of(CatalogKind::Conflict));
    // A missing row, and an id the catalog cannot hold.
    CatalogEntry missing = numbered_entry(9);
    // Entry 9 was never inserted, and its revision is a plausible one, so the answer must be that
    // the row is missing and not that the revision is out of date.
    missing.revision = 1;
    auto not_found = update_publication_intent(catalog, missing);
    ASSERT_FALSE(not_found.ok());
    EXPECT_EQ(not_found.error(), message(kCatalogNotFoundText));
}

TEST_F(CatalogTest, RevisionAtItsLargestIsAStorageLimit) {
    auto catalog = open();
    CatalogEntry e = new_entry();
    // SQLite integers are signed with 64 bits, so 9223372036854775807 is the largest revision a
    // row can hold and adding one would overflow. The caller's revision matches the row, which
    // rules out a conflict as the reason for the refusal.
    e.revision = std::numeric_limits<std::int64_t>::max();
    RawDatabase(database())
        .put(e.id, catalog_destination_key(e), std::int64_t(e.revision), *write_catalog_entry(e));
    auto refused = update_publication_intent(catalog, e);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), of(CatalogKind::StorageLimit));
}

TEST_F(CatalogTest, FailedCommitLeavesTheDatabaseAsItWas) {
    auto catalog = open();
    auto saved = insert_publication_intent(catalog, new_entry());
    ASSERT_TRUE(saved.ok());
    // Another connection holds the write lock past the busy timeout.
    RawDatabase other(database());
    // Takes the write lock at once, without writing anything. In WAL mode only one connection can
    // write at a time, while others may go on reading.
    other.exec("BEGIN IMMEDIATE");
    auto blocked_update = update_publication_intent(catalog, *saved);
    ASSERT_FALSE(blocked_update.ok());
    // The entry still has the current revision, so the failure is the lock's, reported as
    // Transaction and not as Conflict.
    EXPECT_EQ(blocked_update.error().kind, CatalogKind::Transaction);
    auto blocked_insert = insert_publication_intent(catalog, numbered_entry(5));
    ASSERT_FALSE(blocked_insert.ok());
    EXPECT_EQ(blocked_insert.error().kind, CatalogKind::Transaction);
    // Frees the write lock, which the last update of this test needs.
    other.exec("ROLLBACK");
    // Had a failed attempt left its transaction open, the connection would not be in autocommit
    // mode here, and its next write could not begin a new one.
    EXPECT_NE(sqlite3_get_autocommit(catalog.connection()), 0);
    auto listed = list_publication_intents(catalog);
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(*listed, std::vector<CatalogEntry>{*saved});
    // The same entry is accepted now, so the blocked update did not raise the stored revision.
    EXPECT_TRUE(update_publication_intent(catalog, *saved).ok());
}

}  // namespace
}  // namespace morvel
