/*
 * Checks how a saved capture journal is prepared for upload and copied for recovery. Tests write a
 * journal and its empty lock sidecar, describe the proven prefix with a JournalProof, and run
 * preparation on the calling thread, which replies through a one-slot channel. A successful
 * preparation holds a lease on the file and says whether a copy is needed; recovery takes that
 * result and writes a new journal with its own proof. The original files must come through
 * unchanged. Paths, links, locks, sizes, cancellation and a capture in another process are tried
 * on real files.
 */
#include "app/local_publication/upload_source.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "domain/journal/journal_reader.hpp"
#include "domain/journal/journal_samples.hpp"
#include "domain/journal/journal_writer.hpp"
#include "platform/folders.hpp"
#include "platform/temp_folder.hpp"
#include "support/sha256.hpp"

namespace morvel {
namespace {

using testing::Bytes;
using testing::read_whole_file;
using testing::sample_identity;
using testing::SampleJournal;
using testing::TempFolder;
using testing::write_file;
using SourceSyncKind = SourceSyncError::Kind;

constexpr char kName[] = "Morvel-saved-0.mvlraw";
constexpr char kNotRegular[] =
    "Source paths must be regular files/directories without symlinks or reparse points.";

// Header, checkpoint, two blocks each with its checkpoint: the proven prefix.
SampleJournal proven_prefix() {
    // In the proofs below this prefix is position {2, 10}: two blocks with 4 + 6 bytes of data.
    // The closing checkpoint matters, since a prefix that ends with a bare block is refused as a
    // proof.
    SampleJournal j;
    j.checkpoint().block("abcd", 7).checkpoint().block("efghij", 8).checkpoint();
    return j;
}

// The digest covers the first `length` bytes and not the whole file. `length` may not exceed the
// size of `bytes`, which std::span requires, so the case past the end of the file builds its proof
// by hand.
JournalProof proof_of(const Bytes& bytes, std::uint64_t length, Position position,
                      std::optional<bool> final_clean) {
    return JournalProof{position, length,
                        sha256(std::span<const std::uint8_t>(bytes).first(length)), final_clean};
}

// Gives a reference into `reply`, so the reply must outlive it. Callers keep a reference only to a
// reply that has a name; from a temporary they copy the value or use it within the same
// expression.
template <class T>
const T& expect_reply(const std::optional<UploadSourceReply>& reply) {
    static const T none{};
    if (!reply || !std::holds_alternative<T>(*reply)) {
        const auto* error = reply ? std::get_if<UploadSourceError>(&*reply) : nullptr;
        ADD_FAILURE() << "unexpected reply"
                      << (error ? ": " + source_sync_error_to_string(*error) : std::string());
        return none;
    }
    return std::get<T>(*reply);
}

// The blocks of the journal at `path`, in order, and how it ended.
std::vector<RawBlock> blocks_of(const std::filesystem::path& path, JournalEndState* end) {
    // `end` is set after the last frame. If the file or its header cannot be read, the caller's
    // value stays, so callers give it a starting value.
    std::vector<RawBlock> blocks;
    auto opened = platform::open_file(path, platform::FileAccess::Read);
    EXPECT_TRUE(opened.ok());
    if (!opened)
        return blocks;
    auto reader = read_journal_header(std::move(*opened));
    EXPECT_TRUE(reader.ok());
    if (!reader)
        return blocks;
    for (;;) {
        auto next = read_journal_frame(*reader);
        EXPECT_TRUE(next.ok());
        if (!next || !*next)
            break;
        blocks.push_back(**next);
    }
    *end = reader->end_state();
    return blocks;
}

class UploadSourceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Preparation looks for the sidecar next to the journal and wants it empty. The journal
        // itself is left to the tests, because its bytes differ.
        std::filesystem::create_directories(captures);
        write_file(captures / "Morvel-saved-0.mvlraw.lock", {});
    }

    std::optional<UploadSourceReply> prepare(const Bytes& journal, const JournalProof& proof,
                                             std::string name = kName,
                                             JournalIdentity identity = sample_identity()) {
        write_file(captures / kName, journal);
        return prepare_existing(proof, std::move(name), identity);
    }

    std::optional<UploadSourceReply> prepare_existing(const JournalProof& proof,
                                                      std::string name = kName,
                                                      JournalIdentity identity = sample_identity(),
                                                      std::filesystem::path root = {}) {
        // The call does its work on this thread and has replied by the time it returns, so the
        // reply is fetched without waiting. A missing reply becomes an empty optional, which
        // expect_reply reports. One slot is enough for the one reply.
        auto [sender, receiver] = make_channel<UploadSourceReply>(1);
        prepare_upload_source(UploadSourceRequest{root.empty() ? storage : root, std::move(name),
                                                  proof, identity, std::move(sender), cancel});
        return receiver.try_recv();
    }

    // `prepared` is taken by value, so a test can pass the same preparation several times, for
    // instance with both resume modes. The members `cancel` and `random` let a test cancel a copy
    // or choose its file name.
    std::optional<UploadSourceReply> recover(ValidatedUploadSource prepared, ResumeMode choice) {
        auto [sender, receiver] = make_channel<UploadSourceReply>(1);
        make_source_recovery_copy(
            SourceRecoveryRequest{std::move(prepared), choice, std::move(sender), cancel, random});
        return receiver.try_recv();
    }

    // The operator's files, to be found unchanged after every case.
    std::pair<Sha256Digest, Sha256Digest> originals() const {
        return {sha256(read_whole_file(captures / kName)),
                sha256(read_whole_file(captures / "Morvel-saved-0.mvlraw.lock"))};
    }

    TempFolder dir;
    std::filesystem::path storage = dir / "data";
    std::filesystem::path captures = storage / "captures";
    SharedCancelFlag cancel = make_cancel_flag();
    platform::RandomFill random = platform::fill_secure_random;
};

TEST_F(UploadSourceTest, FileNamesAreRefusedBeforeAnyDiskAccess) {
    // 7 + 187 + 7 = 201 bytes, one over the longest name accepted; the check with 186 letters
    // after the loop has 200 and passes.
    const std::string long_name = "Morvel-" + std::string(187, 'a') + ".mvlraw";  // 201 bytes
    const std::vector<std::string> names = {
        "Morvel",           "Other-x.mvlraw",    "Morvel-x.raw", "Morvel-..x.mvlraw",
        "Morvel- x.mvlraw", "Morvel-a/b.mvlraw", long_name};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // A storage folder that does not exist: only the name can be what is refused.
        auto reply = prepare_existing({}, name, sample_identity(), dir / "absent");
        EXPECT_EQ(expect_reply<UploadSourceError>(reply),
                  SourceSyncError::message(
                      "The saved source must be one journal filename under captures."));
    }
    EXPECT_TRUE(is_saved_source_file_name("Morvel-" + std::string(186, 'a') + ".mvlraw"));
    auto relative = prepare_existing({}, kName, sample_identity(), "data");
    EXPECT_EQ(
        expect_reply<UploadSourceError>(relative),
        SourceSyncError::message("Source preparation requires an absolute application data root."));
}

TEST_F(UploadSourceTest, JournalsGiveTheirKinds) {
    const Bytes prefix = proven_prefix().bytes();
    const std::uint64_t proven = prefix.size();
    SampleJournal clean = proven_prefix();
    clean.final_marker(true);
    SampleJournal longer = proven_prefix();
    longer.block("klm", 9).checkpoint();
    // Byte 60 lies after the 52-byte header and before the end of the prefix. The case takes its
    // digest from the unchanged journal, so the flipped bit makes the digest differ.
    Bytes flipped_inside = longer.bytes();
    flipped_inside[60] ^= 1;
    // Here the flip is 30 bytes past the prefix, so the proof still holds and the damage costs
    // just the tail: {2, 10} is recoverable and not {3, 13}.
    Bytes flipped_after = longer.bytes();
    flipped_after[proven + 30] ^= 1;
    SampleJournal mid_frame = proven_prefix();
    mid_frame.block("klm", 9);
    SampleJournal header_only;
    SampleJournal empty_capture;
    empty_capture.final_marker(false);

    // With `error` set the case must be refused, and the fields after it are not looked at.
    struct Case {
        const char* name;
        Bytes journal;
        JournalProof proof;
        std::optional<SourceSyncKind> error;  // or success:
        bool copy_required = true;
        Position recoverable;
        ReadCompleteness completeness = ReadCompleteness::Complete;
    };
    // No copy is needed where the proof covers the whole file and the file ends with a final
    // marker, as in the first case and the empty capture. A tail after the proof asks for a copy;
    // with "klm" whole and checkpointed, {3, 13} is recoverable, 10 + 3 bytes. A proof that is too
    // short for the header, passes the end of the file, stops inside a frame or stops after a bare
    // block is refused as SourceChanged, as is one whose clean flag disagrees with the journal's
    // final marker.
    const std::vector<Case> cases = {
        {"exact clean terminal",
         clean.bytes(),
         proof_of(clean.bytes(), clean.bytes().size(), {2, 10}, true),
         std::nullopt,
         false,
         {2, 10}},
        {"extra tail",
         longer.bytes(),
         proof_of(longer.bytes(), proven, {2, 10}, std::nullopt),
         std::nullopt,
         true,
         {3, 13}},
        {"flipped inside the prefix", flipped_inside,
         proof_of(longer.bytes(), proven, {2, 10}, std::nullopt), SourceSyncKind::SourceChanged},
        {"flipped after the prefix",
         flipped_after,
         proof_of(flipped_after, proven, {2, 10}, std::nullopt),
         std::nullopt,
         true,
         {2, 10},
         ReadCompleteness::Damaged},
        {"file bytes 51", prefix, proof_of(prefix, 51, {0, 0}, std::nullopt),
         SourceSyncKind::SourceChanged},
        {"file bytes past the end", prefix,
         JournalProof{{2, 10}, proven + 1, sha256(prefix), std::nullopt},
         SourceSyncKind::SourceChanged},
        {"prefix ends inside a frame", mid_frame.bytes(),
         proof_of(mid_frame.bytes(), proven + 20, {2, 10}, std::nullopt),
         SourceSyncKind::SourceChanged},
        {"prefix ends with a raw block", mid_frame.bytes(),
         proof_of(mid_frame.bytes(), mid_frame.bytes().size(), {3, 13}, std::nullopt),
         SourceSyncKind::SourceChanged},
        {"header only", header_only.bytes(),
         proof_of(header_only.bytes(), 52, {0, 0}, std::nullopt), SourceSyncKind::SourceChanged},
        {"empty capture",
         empty_capture.bytes(),
         proof_of(empty_capture.bytes(), empty_capture.bytes().size(), {0, 0}, false),
         std::nullopt,
         false,
         {0, 0}},
        {"proof says clean, journal says interrupted", empty_capture.bytes(),
         proof_of(empty_capture.bytes(), empty_capture.bytes().size(), {0, 0}, true),
         SourceSyncKind::SourceChanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(captures / kName, c.journal);
        const auto before = originals();
        auto reply = prepare_existing(c.proof);
        if (c.error) {
            EXPECT_EQ(expect_reply<UploadSourceError>(reply).kind, *c.error);
        } else {
            const auto& prepared = expect_reply<ValidatedUploadSource>(reply);
            EXPECT_EQ(prepared.copy_required, c.copy_required);
            EXPECT_EQ(prepared.recoverable, c.recoverable);
            EXPECT_EQ(prepared.proven, c.proof.position);
            EXPECT_EQ(prepared.read_completeness, c.completeness);
            EXPECT_EQ(prepared.container_total_bytes, c.journal.size());
            ASSERT_TRUE(prepared.lease);
            // The lease records the path with links resolved, so the expected one is built with
            // canonical; the temporary folder may itself lie behind a link.
            EXPECT_EQ(prepared.lease->journal_path, std::filesystem::canonical(captures) / kName);
        }
        EXPECT_EQ(originals(), before);
        EXPECT_EQ(read_whole_file(captures / kName), c.journal);
    }

    // Journal and proof are those of the first case, which was accepted, so the identity alone
    // causes the refusal.
    auto other = sample_identity(1);
    auto reply = prepare(clean.bytes(), cases[0].proof, kName, other);
    EXPECT_EQ(expect_reply<UploadSourceError>(reply).kind, SourceSyncKind::SourceChanged);
}

TEST_F(UploadSourceTest, PathsOwnershipAndBound) {
    SampleJournal clean = proven_prefix();
    clean.final_marker(true);
    const Bytes bytes = clean.bytes();
    const JournalProof proof = proof_of(bytes, bytes.size(), {2, 10}, true);
    write_file(captures / kName, bytes);

    // A captures folder that is a link to a real one.
    TempFolder other;
    std::filesystem::rename(captures, other / "captures");
    std::filesystem::create_directory_symlink(other / "captures", captures);
    EXPECT_EQ(expect_reply<UploadSourceError>(prepare_existing(proof)),
              SourceSyncError::message(kNotRegular));
    // remove deletes the link and not the folder behind it. With nothing in its place, the error
    // names the step that failed and is no longer the text for links.
    std::filesystem::remove(captures);
    auto missing = expect_reply<UploadSourceError>(prepare_existing(proof));
    EXPECT_EQ(missing.kind, SourceSyncKind::StepFailed);
    EXPECT_EQ(missing.text, "inspect source path");
    std::filesystem::rename(other / "captures", captures);

    // A journal that is a link.
    std::filesystem::rename(captures / kName, captures / "real.mvlraw");
    std::filesystem::create_symlink(captures / "real.mvlraw", captures / kName);
    EXPECT_EQ(expect_reply<UploadSourceError>(prepare_existing(proof)),
              SourceSyncError::message(kNotRegular));
    std::filesystem::remove(captures / kName);
    std::filesystem::rename(captures / "real.mvlraw", captures / kName);

    // A sidecar with one byte.
    write_file(captures / "Morvel-saved-0.mvlraw.lock", {0});
    EXPECT_EQ(expect_reply<UploadSourceError>(prepare_existing(proof)),
              SourceSyncError::message("The source ownership sidecar is not empty."));
    write_file(captures / "Morvel-saved-0.mvlraw.lock", {});

    // A capture still owns the journal: its sidecar is locked exclusively elsewhere.
    {
        // The lock goes with `owner` at the end of this block, and the preparation just after it
        // succeeds.
        auto owner = platform::open_file(captures / "Morvel-saved-0.mvlraw.lock",
                                         platform::FileAccess::ReadWrite);
        ASSERT_TRUE(owner.ok());
        ASSERT_TRUE(owner->try_lock(platform::LockKind::Exclusive).ok());
        EXPECT_EQ(expect_reply<UploadSourceError>(prepare_existing(proof)).kind,
                  SourceSyncKind::Busy);
    }
    EXPECT_TRUE(std::holds_alternative<ValidatedUploadSource>(*prepare_existing(proof)));

    // The 64 MiB bound, with the proven prefix followed by zeros.
    std::filesystem::resize_file(captures / kName, kUploadSourceBound);
    const auto at_bound = expect_reply<ValidatedUploadSource>(prepare_existing(proof));
    EXPECT_TRUE(at_bound.copy_required);
    EXPECT_EQ(at_bound.container_total_bytes, kUploadSourceBound);
    std::filesystem::resize_file(captures / kName, kUploadSourceBound + 1);
    EXPECT_EQ(
        expect_reply<UploadSourceError>(prepare_existing(proof)),
        SourceSyncError::message("The source is not a regular journal within the 64 MiB bound."));

    // The file is still one byte too large here, so the reply also shows that cancellation comes
    // before the size refusal. The flag is not reset, which makes this the last step.
    request_cancel(*cancel);
    EXPECT_EQ(expect_reply<UploadSourceError>(prepare_existing(proof)).kind,
              SourceSyncKind::Cancelled);
}

// The data folder as the operator's system names it: through a home folder, or a data home,
// that is a link to another volume. What lies above the data folder is the system's layout; the
// data folder and everything in it are the program's own, and a link there is still refused.
TEST_F(UploadSourceTest, ALinkAboveTheDataFolderIsFollowedAndNoneAtOrBelowIt) {
    TempFolder volume;
    std::filesystem::create_directory(volume / "home");
    std::filesystem::create_directory_symlink(volume / "home", volume / "linked-home");
    const std::filesystem::path linked_home = volume / "linked-home";
    SampleJournal longer = proven_prefix();
    longer.block("klm", 9).checkpoint();
    const Bytes bytes = longer.bytes();
    const JournalProof proof =
        proof_of(bytes, proven_prefix().bytes().size(), {2, 10}, std::nullopt);

    // A linked home, or a plain home with a data home through the link.
    using Environment = std::map<std::string, std::string>;
    // Both environments lead to the same real folder under `home`, so one expected path serves the
    // two rounds. In the second, HOME names a folder that was never created, and the data home
    // must be used instead.
    for (const Environment& variables :
         {Environment{{"HOME", linked_home}},
          Environment{{"HOME", volume / "plain-home"},
                      {"XDG_DATA_HOME", linked_home / ".local" / "share"}}}) {
        SCOPED_TRACE(variables.contains("XDG_DATA_HOME") ? "data home" : "home");
        const auto environment = [&variables](const char* name) -> std::optional<std::string> {
            auto found = variables.find(name);
            if (found == variables.end())
                return std::nullopt;
            return found->second;
        };
        const auto folders = platform::find_user_folders(environment);
        ASSERT_TRUE(folders);
        const std::filesystem::path data = folders->local_data;
        const std::filesystem::path real_captures =
            std::filesystem::canonical(volume.path()) / "home/.local/share/Morvel/data/captures";
        std::filesystem::create_directories(data / "captures");
        write_file(data / "captures" / kName, bytes);
        write_file(data / "captures" / "Morvel-saved-0.mvlraw.lock", {});

        // The saved upload's journal is found, leased and copied for recovery.
        auto reply = prepare_existing(proof, kName, sample_identity(), data);
        const auto prepared = expect_reply<ValidatedUploadSource>(reply);
        ASSERT_TRUE(prepared.lease);
        EXPECT_EQ(prepared.lease->journal_path, real_captures / kName);
        auto copied = recover(prepared, ResumeMode::CopyProvenCapture);
        const SharedSelectedSource selected = expect_reply<SharedSelectedSource>(copied);
        ASSERT_TRUE(selected);
        EXPECT_EQ(selected->journal_path().parent_path(), real_captures);
        EXPECT_EQ(selected->proof.position, (Position{2, 10}));
        copied.reset();

        // A captures folder that became a link after the preparation: no copy is written.
        std::filesystem::rename(real_captures, volume / "captures");
        std::filesystem::create_directory_symlink(volume / "captures", real_captures);
        // The preparation was accepted while the folder was real, so recovery has to look at the
        // path again by itself.
        EXPECT_EQ(expect_reply<UploadSourceError>(recover(prepared, ResumeMode::CopyProvenCapture)),
                  SourceSyncError::message(kNotRegular));
        std::filesystem::remove(real_captures);
        std::filesystem::rename(volume / "captures", real_captures);

        // The data folder itself a link.
        const std::filesystem::path real_data = real_captures.parent_path();
        std::filesystem::rename(real_data, volume / "data");
        std::filesystem::create_directory_symlink(volume / "data", real_data);
        EXPECT_EQ(expect_reply<UploadSourceError>(
                      prepare_existing(proof, kName, sample_identity(), data)),
                  SourceSyncError::message(kNotRegular));
        // The link and the moved folder both go, so the next round can create the data folder
        // afresh under the same path.
        std::filesystem::remove(real_data);
        std::filesystem::remove_all(volume / "data");
    }
}

// What the capturing child reports once its journal holds committed blocks.
struct CaptureReport {
    JournalProof proof;
    JournalIdentity identity;
    // Room for a name of 200 bytes, the longest accepted, and its closing zero. The struct crosses
    // the pipe as raw bytes, and a std::string would send a pointer without meaning in the other
    // process.
    char name[201] = {};
};

// A capture in another process: it writes a journal with the real writer, reports it on
// `report`, keeps it open until `hold` closes, then ends it clean.
[[noreturn]] void run_capturing_child(const std::filesystem::path& captures, int report, int hold) {
    // The exit codes 2 to 5 tell the parent which step failed. _exit is used in a forked child so
    // that the exit handlers and copied output buffers of the test program are not run a second
    // time.
    SharedJournalStatus status = make_journal_status();
    auto writer = create_raw_journal(captures, kJournalMaxQuota, status);
    if (!writer)
        _exit(2);
    for (std::uint8_t i = 1; i <= 2; ++i) {
        if (!append_raw_block(*writer, std::vector<std::uint8_t>(40, i), i))
            _exit(3);
    }
    const JournalSnapshot snapshot = snapshot_journal_status(*status);
    CaptureReport r{*snapshot.proof, *snapshot.identity};
    const std::string name = snapshot.journal_path->filename().string();
    // At most 200 bytes are copied into an array that starts as zeros, so the name always ends
    // with a zero.
    name.copy(r.name, sizeof r.name - 1);
    if (::write(report, &r, sizeof r) != static_cast<ssize_t>(sizeof r))
        _exit(4);
    char ignored;
    // Blocks until the parent closes its end of the pipe; read then gives 0. The writer stays open
    // meanwhile, which keeps the journal busy.
    while (::read(hold, &ignored, 1) > 0) {
    }
    _exit(finish_raw_journal(*writer, true) ? 0 : 5);
}

TEST_F(UploadSourceTest, ACaptureRunningInAnotherProcessMakesItsJournalBusy) {
    int report[2];
    int hold[2];
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child has to close its own copy of hold[1]. While that stayed open, its read on hold[0]
    // would never reach the end, even after the parent had closed its side.
    if (child == 0) {
        ::close(report[0]);
        ::close(hold[1]);
        run_capturing_child(captures, report[1], hold[0]);
    }
    ::close(report[1]);
    ::close(hold[0]);
    CaptureReport r;
    // Waits for the child. As the parent has closed its copy of the write end, a child that dies
    // early gives a short read here and not a hang.
    const bool reported = ::read(report[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
    ::close(report[0]);
    // Lets the child finish, reaps it and gives its wait status. Both ways out call it once: a
    // second call would close a descriptor that is no longer its own.
    const auto end_child = [&] {
        ::close(hold[1]);
        int status = 0;
        ::waitpid(child, &status, 0);
        return status;
    };
    if (!reported) {
        ADD_FAILURE() << "the capturing child did not report; status " << end_child();
        return;
    }
    const std::filesystem::path journal = captures / r.name;
    const Sha256Digest before = sha256(read_whole_file(journal));

    // While the child captures, the journal's sidecar is its own: busy, and nothing changes.
    const auto busy_reply = prepare_existing(r.proof, r.name, r.identity);
    const auto& busy = expect_reply<UploadSourceError>(busy_reply);
    EXPECT_EQ(busy.kind, SourceSyncKind::Busy);
    EXPECT_EQ(source_sync_error_to_string(busy),
              "The source is still owned by an active capture or another incompatible operation.");
    EXPECT_EQ(sha256(read_whole_file(journal)), before);

    // Once the capture has ended, the proven prefix is prepared (the clean end follows it).
    const int status = end_child();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const auto prepared_reply = prepare_existing(r.proof, r.name, r.identity);
    const auto& prepared = expect_reply<ValidatedUploadSource>(prepared_reply);
    EXPECT_EQ(prepared.proven, r.proof.position);
    EXPECT_TRUE(prepared.copy_required);
}

TEST_F(UploadSourceTest, RecoveryCopiesReadBackWithTheirProofs) {
    SampleJournal longer = proven_prefix();
    longer.block("klm", 9).checkpoint().block("no", 10);  // the last block is not committed
    const Bytes bytes = longer.bytes();
    const JournalProof proof =
        proof_of(bytes, proven_prefix().bytes().size(), {2, 10}, std::nullopt);

    struct Case {
        ResumeMode choice;
        Position extent;
    };
    // From 4 + 6 + 3 + 2 bytes in four blocks, the proven choice keeps the first two, {2, 10}. The
    // other choice also takes "klm" and "no", {4, 15}, although no checkpoint follows the last
    // one.
    for (const Case& c : {Case{ResumeMode::CopyProvenCapture, {2, 10}},
                          Case{ResumeMode::IncludeRecoverableTail, {4, 15}}}) {
        SCOPED_TRACE(static_cast<int>(c.choice));
        const auto prepared = expect_reply<ValidatedUploadSource>(prepare(bytes, proof));
        const auto before = originals();
        auto reply = recover(prepared, c.choice);
        const SharedSelectedSource selected = expect_reply<SharedSelectedSource>(reply);
        ASSERT_TRUE(selected);
        const std::string name = selected->lease->file_name;
        EXPECT_TRUE(name.starts_with("Morvel-Recovered-")) << name;
        // "Morvel-Recovered-" has 17 characters, the random part 32 hexadecimal digits and
        // ".mvlraw" 7, which makes 56.
        EXPECT_EQ(name.size(), 17u + 32u + 7u);
        EXPECT_EQ(selected->journal_path(), std::filesystem::canonical(captures) / name);
        EXPECT_EQ(std::filesystem::file_size(captures / (name + ".lock")), 0u);
        EXPECT_EQ(selected->identity, sample_identity());

        const Bytes copy = read_whole_file(selected->journal_path());
        // The source has no final marker, so the copy gets an end of its own that is marked as not
        // clean, and the proof covers the copy to its last byte.
        EXPECT_EQ(selected->proof, (JournalProof{c.extent, copy.size(), sha256(copy), false}));
        JournalEndState end{};
        const std::vector<RawBlock> blocks = blocks_of(selected->journal_path(), &end);
        EXPECT_EQ(end, JournalEndState::Interrupted);
        EXPECT_EQ(blocks.size(), c.extent.blocks);
        EXPECT_EQ(originals(), before);

        // The copy is exactly its proven terminal; the source lease has been let go, so a
        // capture could own the source again.
        reply.reset();
        // `selected` still holds its lease on the copy here, so two readers may share one journal.
        // The new proof must be good enough to prepare the copy without asking for another.
        auto again = prepare_existing(selected->proof, name);
        EXPECT_FALSE(expect_reply<ValidatedUploadSource>(again).copy_required);
    }
}

TEST_F(UploadSourceTest, ARecoveryCopiesThePreparedFileAfterItsNameWasTaken) {
    // After the preparation the journal is renamed, and another journal of the same identity
    // and shape takes its name.
    const auto journal = [](const char* first, const char* second, bool ended) {
        // The letters differ but the lengths do not, so file size and positions cannot tell the
        // two journals apart.
        SampleJournal j;
        j.checkpoint().block(first, 7).checkpoint().block(second, 8).checkpoint();
        if (ended)
            j.final_marker(true);
        return j.bytes();
    };
    for (const bool ended : {false, true}) {
        SCOPED_TRACE(ended ? "proven terminal" : "interrupted");
        const Bytes bytes = journal("abcd", "efghij", ended);
        const JournalProof proof = proof_of(bytes, bytes.size(), {2, 10},
                                            ended ? std::optional<bool>(true) : std::nullopt);
        // The lease keeps hold of the file and not of its name, so the rename below does not
        // change what is copied.
        const auto prepared = expect_reply<ValidatedUploadSource>(prepare(bytes, proof));
        std::filesystem::rename(captures / kName, captures / "Morvel-moved.mvlraw");
        write_file(captures / kName, journal("ABCD", "EFGHIJ", ended));
        auto reply = recover(prepared, ResumeMode::CopyProvenCapture);
        const SharedSelectedSource selected = expect_reply<SharedSelectedSource>(reply);
        ASSERT_TRUE(selected);
        JournalEndState end{};
        const std::vector<RawBlock> blocks = blocks_of(selected->journal_path(), &end);
        ASSERT_EQ(blocks.size(), 2u);
        // Lowercase text shows that the copy came from the renamed file; the one that took the
        // name has capitals.
        EXPECT_EQ(std::string(blocks[0].data.begin(), blocks[0].data.end()), "abcd");
        EXPECT_EQ(std::string(blocks[1].data.begin(), blocks[1].data.end()), "efghij");
        std::filesystem::remove(captures / "Morvel-moved.mvlraw");
    }
}

TEST_F(UploadSourceTest, RecoveryRefusalsAndTerminalCopy) {
    SampleJournal clean = proven_prefix();
    clean.final_marker(true);
    const Bytes bytes = clean.bytes();
    const JournalProof proof = proof_of(bytes, bytes.size(), {2, 10}, true);
    const auto prepared = expect_reply<ValidatedUploadSource>(prepare(bytes, proof));

    EXPECT_EQ(
        expect_reply<UploadSourceError>(recover(prepared, ResumeMode::IncludeRecoverableTail)),
        SourceSyncError::message("A proven terminal cannot include later bytes. Preserve "
                                 "the original and choose only its proven prefix."));

    auto terminal = recover(prepared, ResumeMode::CopyProvenCapture);
    const auto& selected = expect_reply<SharedSelectedSource>(terminal);
    ASSERT_TRUE(selected);
    // Equal bytes and an equal proof: the final marker is copied as it is, with its clean flag,
    // and no interrupted end is added.
    EXPECT_EQ(selected->proof, proof);
    EXPECT_EQ(read_whole_file(selected->journal_path()), bytes);

    // Every drawn name is taken: one by its sidecar, the next by its journal.
    int draws = 0;
    random = [&draws](std::span<std::uint8_t> out) -> Result<void, platform::SystemError> {
        // Draws alternate between bytes of 0 and bytes of 1, which give the names with 32 zeros
        // and with "01" sixteen times.
        std::fill(out.begin(), out.end(), static_cast<std::uint8_t>(draws++ % 2));
        return {};
    };
    const std::string taken0 = "Morvel-Recovered-" + std::string(32, '0') + ".mvlraw";
    write_file(captures / (taken0 + ".lock"), {});
    std::string one;
    for (int i = 0; i < 16; ++i)
        one += "01";
    // Just the journal exists under this name, so an attempt gets as far as creating the sidecar
    // before it meets the taken file.
    write_file(captures / ("Morvel-Recovered-" + one + ".mvlraw"), {7});
    EXPECT_EQ(expect_reply<UploadSourceError>(recover(prepared, ResumeMode::CopyProvenCapture)),
              SourceSyncError::message(
                  "Could not reserve a fresh recovery filename. Existing files are preserved."));
    // After 16 draws, eight for each name, the copy gives up and does not loop on.
    EXPECT_EQ(draws, 16);
    EXPECT_EQ(read_whole_file(captures / ("Morvel-Recovered-" + one + ".mvlraw")), Bytes{7});
    // The sidecar the attempts made for the taken journal stays.
    EXPECT_TRUE(std::filesystem::exists(captures / ("Morvel-Recovered-" + one + ".mvlraw.lock")));

    // The random source still yields taken names, so Cancelled also shows that the flag is seen
    // before the draws run out.
    request_cancel(*cancel);
    EXPECT_EQ(
        expect_reply<UploadSourceError>(recover(prepared, ResumeMode::CopyProvenCapture)).kind,
        SourceSyncKind::Cancelled);
}

}  // namespace
}  // namespace morvel
