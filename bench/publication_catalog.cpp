// The publication catalog through its worker.
//
// BM_UpdateLatency: `Update` checkpoints of one entry (the largest document, a sealed entry
// whose no-op update still raises the revision) through the worker, each timed from submit to
// the answer taken by a polling caller; interleaved with the same number of bare SQLite
// transactions (BEGIN IMMEDIATE, UPDATE of the same document, COMMIT) on a connection with the
// same PRAGMAs in the same folder. Counters: p50 and p99 of both in microseconds and their
// ratios. Run on the temporary folder and on /dev/shm; the label names the file system.
//
// BM_WalAfterUpdates: 10,000 such updates through the worker; the largest WAL size seen after
// any of them and the size at the end, against the 8 MiB limit checked before each operation.
//
// BM_List512Largest: `List` through the worker of 512 entries with documents at the
// 16,384-byte bound (see list_entry for the texts).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/local_publication/publication_catalog.hpp"
#include "app/local_publication/upload_catalog.hpp"
#include "bench_folders.hpp"
#include "catalog_entry_samples.hpp"

namespace {

using namespace morvel;
using namespace morvel::bench;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kLatencyUpdates = 1000;
constexpr int kWalUpdates = 10000;

// The sealed largest entry as it is stored at revision 1.
CatalogEntry stored_entry(std::size_t index) {
    CatalogEntry e = largest_entry(index);
    e.revision = 1;
    return e;
}

// The largest entry whose row also fits 512 times into the catalog's 4096 pages: every text at
// its character bound in four-byte characters except the service, which takes what room the
// 16,384-byte document bound leaves. (The service is also part of the destination key, whose
// UNIQUE index holds a second copy of it, so at 2048 wide characters 512 rows need more than
// 4096 pages.)
CatalogEntry list_entry(std::size_t index) {
    const std::string wide = "\xf0\x9f\x93\xa1";  // four bytes
    CatalogEntry e = stored_entry(index);
    e.account.issuer = repeated(wide, 2048);
    e.account.subject = repeated(wide, 512);
    e.target.project_name = repeated(wide, 256);
    e.target.title = repeated(wide, 120);
    std::size_t service_chars = 2048;
    do {
        e.account.service = repeated(wide, service_chars--);
    } while (!write_catalog_entry(e).ok() && service_chars > 0);
    return e;
}

// Puts rows straight into a catalog that open_publication_catalog has created.
bool put_rows(const fs::path& folder, std::size_t count,
              CatalogEntry (*make)(std::size_t) = stored_entry) {
    {
        auto catalog = open_publication_catalog(folder);
        if (!catalog || !close_publication_catalog(*catalog)) return false;
    }
    sqlite3* db = nullptr;
    bool ok = sqlite3_open((folder / kCatalogFileName).c_str(), &db) == SQLITE_OK &&
              sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    for (std::size_t i = 0; ok && i < count; ++i) {
        const CatalogEntry e = make(i);
        auto document = write_catalog_entry(e);
        sqlite3_stmt* s = nullptr;
        ok = document && sqlite3_prepare_v2(db, "INSERT INTO publication_intents VALUES(?1,?2,1,?3)",
                                            -1, &s, nullptr) == SQLITE_OK;
        if (ok) {
            sqlite3_bind_text(s, 1, e.id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 2, catalog_destination_key(e).c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 3, document->c_str(), -1, SQLITE_TRANSIENT);
            ok = sqlite3_step(s) == SQLITE_DONE;
        }
        sqlite3_finalize(s);
    }
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Spins on the client without blocking, as a frame loop would, until an answer arrives.
std::optional<CatalogAnswer> wait_answer(CatalogClient& client) {
    for (;;) {
        auto polled = poll_catalog_answer(client);
        if (!polled) return std::nullopt;
        if (*polled) return std::move(**polled);
        std::this_thread::yield();
    }
}

std::optional<CatalogAnswer> ask(CatalogClient& client, CatalogRequest request) {
    if (!submit_catalog_request(client, std::move(request))) return std::nullopt;
    return wait_answer(client);
}

// A worker that holds entry 0 of `folder`: spawned, first list taken, claimed.
std::optional<CatalogClient> claimed_worker(const fs::path& folder, CatalogEntry& entry) {
    if (!put_rows(folder, 1)) return std::nullopt;
    auto client = spawn_upload_catalog(folder);
    if (!client) return std::nullopt;
    auto listed = wait_answer(*client);
    auto loaded = ask(*client, CatalogRequest::claim(stored_entry(0).id));
    if (!listed || !loaded || loaded->kind != CatalogAnswer::Kind::Loaded) return std::nullopt;
    entry = loaded->entry;
    return std::move(*client);
}

// One update through the worker; false when it was not saved.
bool update_through_worker(CatalogClient& client, CatalogEntry& entry) {
    auto saved = ask(client, CatalogRequest::update(entry));
    if (!saved || saved->kind != CatalogAnswer::Kind::Saved) return false;
    entry = std::move(saved->entry);
    return true;
}

// The same write on a bare connection with the catalog's PRAGMAs and table.
class BareTransaction {
  public:
    explicit BareTransaction(const fs::path& path, const std::string& document)
        : document_(document) {
        ok_ = sqlite3_open(path.c_str(), &db_) == SQLITE_OK &&
              sqlite3_exec(db_,
                           "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA "
                           "foreign_keys=ON; PRAGMA wal_autocheckpoint=128; PRAGMA "
                           "journal_size_limit=1048576; PRAGMA max_page_count=4096;"
                           "CREATE TABLE t (id TEXT PRIMARY KEY, destination TEXT NOT NULL "
                           "UNIQUE, revision INTEGER NOT NULL CHECK(revision>0), document TEXT "
                           "NOT NULL CHECK(length(document)<=16384));"
                           "INSERT INTO t VALUES('a','b',1,'');",
                           nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db_,
                                 "UPDATE t SET revision=?1,document=?2 WHERE id='a' AND "
                                 "revision=?3",
                                 -1, &update_, nullptr) == SQLITE_OK;
    }
    ~BareTransaction() {
        sqlite3_finalize(update_);
        sqlite3_close(db_);
    }
    bool ok() const { return ok_; }
    bool write() {
        bool done = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_bind_int64(update_, 1, revision_ + 1);
        sqlite3_bind_text(update_, 2, document_.data(), static_cast<int>(document_.size()),
                          SQLITE_STATIC);
        sqlite3_bind_int64(update_, 3, revision_);
        done = done && sqlite3_step(update_) == SQLITE_DONE && sqlite3_changes(db_) == 1;
        sqlite3_reset(update_);
        done = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && done;
        ++revision_;
        return done;
    }

  private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* update_ = nullptr;
    std::string document_;
    std::int64_t revision_ = 1;
    bool ok_ = false;
};

double percentile_us(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    return values[at];
}

double micros_since(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void BM_UpdateLatency(benchmark::State& state, const char* parent) {
    const fs::path folder = scratch("catalog-update", parent ? fs::path(parent) : fs::temp_directory_path());
    state.SetLabel(file_system_of(folder));
    CatalogEntry entry;
    auto client = claimed_worker(folder / "catalog", entry);
    BareTransaction bare(folder / "bare.sqlite", *write_catalog_entry(entry));
    if (!client || !bare.ok()) {
        state.SkipWithError("setup failed");
        return;
    }
    std::vector<double> worker_us;
    std::vector<double> bare_us;
    for (auto _ : state) {
        for (int i = 0; i < kLatencyUpdates; ++i) {
            auto t0 = Clock::now();
            if (!update_through_worker(*client, entry)) {
                state.SkipWithError("update through the worker failed");
                return;
            }
            worker_us.push_back(micros_since(t0));
            t0 = Clock::now();
            if (!bare.write()) {
                state.SkipWithError("bare transaction failed");
                return;
            }
            bare_us.push_back(micros_since(t0));
        }
    }
    const double wp50 = percentile_us(worker_us, 0.5), wp99 = percentile_us(worker_us, 0.99);
    const double bp50 = percentile_us(bare_us, 0.5), bp99 = percentile_us(bare_us, 0.99);
    state.counters["worker_p50_us"] = wp50;
    state.counters["worker_p99_us"] = wp99;
    state.counters["bare_p50_us"] = bp50;
    state.counters["bare_p99_us"] = bp99;
    state.counters["x_p50"] = wp50 / bp50;
    state.counters["x_p99"] = wp99 / bp99;
    client->requests.reset();
    wait_answer(*client);
    fs::remove_all(folder);
}
BENCHMARK_CAPTURE(BM_UpdateLatency, temp, nullptr)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UpdateLatency, dev_shm, "/dev/shm")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_WalAfterUpdates(benchmark::State& state, const char* parent) {
    const fs::path folder = scratch("catalog-wal", parent ? fs::path(parent) : fs::temp_directory_path());
    state.SetLabel(file_system_of(folder));
    CatalogEntry entry;
    auto client = claimed_worker(folder, entry);
    if (!client) {
        state.SkipWithError("setup failed");
        return;
    }
    const fs::path wal = folder / (std::string(kCatalogFileName) + "-wal");
    std::uintmax_t largest = 0;
    for (auto _ : state) {
        for (int i = 0; i < kWalUpdates; ++i) {
            if (!update_through_worker(*client, entry)) {
                state.SkipWithError("update through the worker failed");
                return;
            }
            std::error_code ec;
            largest = std::max(largest, fs::file_size(wal, ec));
        }
    }
    std::error_code ec;
    state.counters["wal_largest_bytes"] = static_cast<double>(largest);
    state.counters["wal_end_bytes"] = static_cast<double>(fs::file_size(wal, ec));
    state.counters["wal_limit_bytes"] = static_cast<double>(kCatalogWalLimit);
    state.counters["db_bytes"] =
        static_cast<double>(fs::file_size(folder / kCatalogFileName, ec));
    state.counters["revision"] = static_cast<double>(entry.revision);
    client->requests.reset();
    wait_answer(*client);
    fs::remove_all(folder);
}
BENCHMARK_CAPTURE(BM_WalAfterUpdates, temp, nullptr)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_List512Largest(benchmark::State& state) {
    const fs::path folder = scratch("catalog-list");
    state.SetLabel(file_system_of(folder));
    if (!put_rows(folder, kCatalogIntentLimit, list_entry)) {
        state.SkipWithError("setup failed");
        return;
    }
    auto client = spawn_upload_catalog(folder);
    auto first = client ? wait_answer(*client) : std::nullopt;
    if (!first || first->entries.size() != kCatalogIntentLimit) {
        const std::string why = !first                  ? std::string("no answer")
                                : first->kind == CatalogAnswer::Kind::Failed
                                    ? format_catalog_error(first->error)
                                    : std::to_string(first->entries.size()) + " entries";
        state.SkipWithError(("the first list is not the 512 entries: " + why).c_str());
        return;
    }
    for (auto _ : state) {
        auto listed = ask(*client, CatalogRequest::list());
        if (!listed || listed->entries.size() != kCatalogIntentLimit) {
            state.SkipWithError("list failed");
            return;
        }
        benchmark::DoNotOptimize(listed);
    }
    std::error_code ec;
    state.counters["doc_bytes"] = static_cast<double>(write_catalog_entry(list_entry(0))->size());
    state.counters["service_bytes"] = static_cast<double>(list_entry(0).account.service.size());
    state.counters["db_bytes"] =
        static_cast<double>(fs::file_size(folder / kCatalogFileName, ec));
    client->requests.reset();
    wait_answer(*client);
    fs::remove_all(folder);
}
BENCHMARK(BM_List512Largest)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
