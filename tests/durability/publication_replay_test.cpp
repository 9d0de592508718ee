// Crash-state replay of the publication's durable writes: the recovery copy of an upload
// source, on both of its roads (an interrupted journal re-framed up to its proven blocks, and
// a proven terminal copied byte for byte), and the publication catalog, SQLite's own journal
// files included. A copy that was reported made stands whole with its claim; an entry that
// the catalog reported saved is there, at its revision or a later one, in every state, and
// the catalog opens in every state. The operator's journal is never changed.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/local_publication/catalog_entry_samples.hpp"
#include "app/local_publication/publication_catalog.hpp"
#include "app/local_publication/upload_source.hpp"
#include "domain/journal/journal_samples.hpp"
#include "durability/replay_harness.hpp"
#include "support/sha256.hpp"

namespace morvel::durability {
namespace {

using testing::SampleJournal;

constexpr char kSourceName[] = "Morvel-saved-0.mvlraw";
const std::string kSourcePath = std::string("captures/") + kSourceName;

// The operator's journal: twelve committed blocks, ended by a clean final marker when
// `terminal`, else by nothing (a capture that was cut off).
SampleJournal source_journal(bool terminal) {
    SampleJournal j;
    j.checkpoint();
    for (int i = 0; i < 12; ++i) {
        j.block(
             std::string(static_cast<std::size_t>(700 + 37 * i), static_cast<char>('a' + i)) + "\n",
             1000 + static_cast<std::uint64_t>(i))
            .checkpoint();
    }
    if (terminal) {
        j.final_marker(true);
    }
    return j;
}

JournalProof source_proof(bool terminal) {
    const SampleJournal j = source_journal(terminal);
    const auto& bytes = j.bytes();
    return JournalProof{Position{j.journal.blocks, j.journal.raw_bytes}, bytes.size(),
                        sha256(bytes), terminal ? std::optional(true) : std::nullopt};
}

// Prepares the saved source and makes a recovery copy of its proven blocks; marks
// "copied <name>" with the copy's name once the copy is answered.
int copy_source(const fs::path& folder, bool terminal) {
    auto [prepared_tx, prepared_rx] = make_channel<UploadSourceReply>(1);
    prepare_upload_source(UploadSourceRequest{folder, kSourceName, source_proof(terminal),
                                              testing::sample_identity(), std::move(prepared_tx),
                                              make_cancel_flag()});
    auto prepared = prepared_rx.try_recv();
    if (!prepared || !std::holds_alternative<ValidatedUploadSource>(*prepared)) {
        return 2;
    }
    auto [copy_tx, copy_rx] = make_channel<UploadSourceReply>(1);
    make_source_recovery_copy(SourceRecoveryRequest{
        std::get<ValidatedUploadSource>(std::move(*prepared)), ResumeMode::CopyProvenCapture,
        std::move(copy_tx), make_cancel_flag()});
    auto copied = copy_rx.try_recv();
    if (!copied || !std::holds_alternative<SharedSelectedSource>(*copied)) {
        return 3;
    }
    mark("copied " + std::get<SharedSelectedSource>(*copied)->lease->file_name);
    return 0;
}
int child_interrupted_copy(const fs::path& folder) {
    return copy_source(folder, false);
}
int child_terminal_copy(const fs::path& folder) {
    return copy_source(folder, true);
}

// The versions of the entries the catalog child writes, in order: A inserted, A registered,
// A with receipts, B inserted.
std::vector<CatalogEntry> catalog_versions() {
    CatalogEntry a1 = new_entry();
    CatalogEntry a2 = a1;
    a2.registered = true;
    a2.revision = 2;
    CatalogEntry a3 = receipted_entry();
    a3.revision = 3;
    CatalogEntry b1 = numbered_entry(2);
    return {a1, a2, a3, b1};
}

// Opens a new catalog in the folder, writes the versions, then closes it. Marks
// "saved <index>" once the version of that index is answered stored.
int child_catalog(const fs::path& folder) {
    auto catalog = open_publication_catalog(folder);
    if (!catalog) {
        return 2;
    }
    const std::vector<CatalogEntry> versions = catalog_versions();
    for (std::size_t i = 0; i < versions.size(); ++i) {
        CatalogEntry entry = versions[i];
        entry.revision -= 1;  // an update presents the revision it replaces
        auto stored = versions[i].revision == 1 ? insert_publication_intent(*catalog, versions[i])
                                                : update_publication_intent(*catalog, entry);
        if (!stored || !(*stored == versions[i])) {
            return 3;
        }
        mark("saved " + std::to_string(i));
    }
    if (!close_publication_catalog(*catalog)) {
        return 4;
    }
    return 0;
}

[[maybe_unused]] const bool kPublicationChildren =
    register_traced_child("interrupted-recovery-copy", child_interrupted_copy) &&
    register_traced_child("terminal-recovery-copy", child_terminal_copy) &&
    register_traced_child("catalog", child_catalog);

// The copy of `scenario`: once reported, it stands with the bytes it was made with and with
// its claim; the operator's journal and its claim never change.
void check_recovery_copy(const std::string& scenario, bool terminal) {
    Replay replay;
    fs::create_directories(replay.folder / "captures");
    const SampleJournal journal = source_journal(terminal);
    const std::string source(journal.bytes().begin(), journal.bytes().end());
    write_text(replay.folder / kSourcePath, source);
    write_text(replay.folder / (kSourcePath + ".lock"), "");
    TracedRun run = replay.run(scenario);
    ASSERT_EQ(run.exit_status, 0) << "the traced recovery copy failed";
    ASSERT_EQ(run.marks().size(), 1u);
    const std::string copy = "captures/" + run.marks()[0].substr(7);
    ASSERT_TRUE(run.after.count(copy));
    if (terminal) {
        EXPECT_EQ(run.after.at(copy), source) << "a terminal copy is the journal byte for byte";
    }
    const FilePromise source_stays{kSourcePath, source, source};
    const FilePromise claim_stays{kSourcePath + ".lock", "", ""};
    const FilePromise copy_made{copy, std::nullopt, run.after.at(copy)};
    const FilePromise copy_claimed{copy + ".lock", std::nullopt, ""};

    FailureLog log(run.trace);
    replay.check_states(scenario, run, [&](const CrashState& state) {
        check_file_promise(log, state, source_stays, true);
        check_file_promise(log, state, claim_stays, true);
        const bool reported = !state.marks.empty();
        if (reported || state.files.count(copy + ".lock")) {
            check_file_promise(log, state, copy_claimed, reported);
        }
        // A copy cut off before it was answered may hold any prefix: it is never offered.
        if (reported) {
            check_file_promise(log, state, copy_made, true);
        }
    });
}

TEST(CrashReplay, AnInterruptedRecoveryCopyStandsWholeOnceAnswered) {
    check_recovery_copy("interrupted-recovery-copy", false);
}

TEST(CrashReplay, ATerminalRecoveryCopyStandsWholeOnceAnswered) {
    check_recovery_copy("terminal-recovery-copy", true);
}

TEST(CrashReplay, TheCatalogKeepsEveryEntryItReportedSaved) {
    Replay replay;
    TracedRun run = replay.run("catalog");
    ASSERT_EQ(run.exit_status, 0) << "the traced catalog failed";
    const std::vector<CatalogEntry> versions = catalog_versions();
    ASSERT_EQ(run.marks().size(), versions.size());

    FailureLog log(run.trace);
    replay.check_states("publication catalog", run, [&](const CrashState& state) {
        // The revision of each entry that was reported saved by this point.
        std::map<std::string, std::uint64_t> reported;
        for (const auto& m : state.marks) {
            const CatalogEntry& v = versions.at(std::stoul(m.substr(6)));
            reported[v.id] = v.revision;
        }
        StateFolder files(replay.base.path(), state);
        auto catalog = open_publication_catalog(files.path);
        if (!catalog) {
            log.fail(state, "the catalog does not open: " + format_catalog_error(catalog.error()));
            return;
        }
        auto listed = list_publication_intents(*catalog);
        if (!listed) {
            log.fail(state,
                     "the catalog cannot be listed: " + format_catalog_error(listed.error()));
            return;
        }
        std::map<std::string, std::uint64_t> found;
        for (const CatalogEntry& entry : *listed) {
            found[entry.id] = entry.revision;
            bool written = false;
            for (const CatalogEntry& v : versions) {
                written = written || entry == v;
            }
            if (!written) {
                log.fail(state, "entry " + entry.id + " at revision " +
                                    std::to_string(entry.revision) +
                                    " is not one that was written");
            }
        }
        for (const auto& [id, revision] : reported) {
            if (!found.count(id) || found[id] < revision) {
                log.fail(state, "entry " + id + " was reported saved at revision " +
                                    std::to_string(revision) + ", the catalog holds " +
                                    (found.count(id) ? "revision " + std::to_string(found[id])
                                                     : std::string("no such entry")));
            }
        }
        (void)close_publication_catalog(*catalog);
    });
}

}  // namespace
}  // namespace morvel::durability
