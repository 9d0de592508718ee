/*
 * Drives the upload catalog's worker thread through its client and checks who may hold the lock of
 * a publication. A test spawns a worker on a temporary folder, takes the unrequested first list,
 * then submits one request at a time and polls for its answer; dropping the request sender ends
 * the worker with a Closed answer. For locks between processes the test program starts itself
 * again with a special first argument, and a static initializer catches that before any test runs.
 * A lock frees when its worker or process ends, and several tests rely on that order.
 */
#include "app/local_publication/upload_catalog.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/local_publication/catalog_entry_samples.hpp"
#include "platform/temp_folder.hpp"
#include "support/worker.hpp"

extern char** environ;

namespace morvel {
namespace {

namespace fs = std::filesystem;
using CatalogKind = CatalogError::Kind;
using AnswerKind = CatalogAnswer::Kind;
using testing::TempFolder;

constexpr char kClaimMode[] = "--claim-upload-lock";

// The second-process mode: when this test program is started with
// `--claim-upload-lock <directory> <id>`, it opens the catalog, takes the upload lock of the
// id, writes "claimed" or the error to its standard output and waits to be killed. It runs
// before the test framework starts.
[[maybe_unused]] const bool kClaimModeRan = [] {
    // There is no argv yet during static initialization, so the arguments are read from Linux's
    // own record, where a zero byte ends each one.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> args;
    // For the bytes "p", 0, "q", 0 the first round takes "p" and moves to 2, the second takes "q"
    // and moves to 4, which is the size, so no empty argument is added. Without a last zero byte,
    // substr stops at the end of the data.
    for (std::size_t at = 0; at < all.size();) {
        const std::size_t end = all.find('\0', at);
        args.push_back(all.substr(at, end - at));
        at = end == std::string::npos ? all.size() : end + 1;
    }
    // An ordinary test run leaves here, and the framework then starts as usual. The four arguments
    // are the program, the mode, the directory and the id.
    if (args.size() != 4 || args[1] != kClaimMode) {
        return false;
    }
    auto catalog = open_publication_catalog(args[2]);
    std::string said;
    if (!catalog) {
        said = format_catalog_error(catalog.error());
    } else {
        // The state must outlive the claim: it is local to this branch, which the endless pause
        // never leaves, so the lock is kept until the process is killed.
        UploadCatalogWorkerState state{std::move(*catalog), std::nullopt};
        auto claimed = acquire_upload_lock(state, args[3]);
        said = claimed ? "claimed" : format_catalog_error(claimed.error());
        // The parent reads up to this newline, so it is sent for a refusal as well; a refused
        // process also stays paused until it is killed.
        said += "\n";
        (void)!::write(STDOUT_FILENO, said.data(), said.size());
        for (;;)
            ::pause();
    }
    said += "\n";
    (void)!::write(STDOUT_FILENO, said.data(), said.size());
    // Reached when the catalog did not open. _Exit ends the process without running destructors or
    // exit handlers, and the tests never start in it.
    std::_Exit(1);
}();

// Polls without blocking until an answer or the worker's end shows, for at most ten seconds.
Result<CatalogAnswer, CatalogError> next_answer(CatalogClient& client) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        auto polled = poll_catalog_answer(client);
        if (!polled)
            return err(std::move(polled.error()));
        if (*polled)
            return std::move(**polled);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "no answer within ten seconds";
    return err(CatalogError::message("no answer"));
}

// A brand-new publication as the publication start hands it over: revision 0.
CatalogEntry new_upload(std::size_t n) {
    CatalogEntry e = numbered_entry(n);
    e.revision = 0;
    return e;
}

class UploadCatalogTest : public ::testing::Test {
  protected:
    // A worker whose first answer, the list, has been taken.
    CatalogClient started() {
        // The list comes without a request, so it has to be taken here; left waiting, it would be
        // read as the answer to the first request of a test.
        auto client = spawn_upload_catalog(dir.path());
        EXPECT_TRUE(client.ok());
        auto first = next_answer(*client);
        EXPECT_TRUE(first.ok() && first->kind == AnswerKind::Listed);
        return std::move(*client);
    }

    // One full round trip. Helpers that return a value cannot use the ASSERT macros, so a failure
    // is recorded and a default answer goes back for the caller's checks.
    CatalogAnswer ask(CatalogClient& client, CatalogRequest request) {
        auto submitted = submit_catalog_request(client, std::move(request));
        EXPECT_TRUE(submitted.ok());
        auto answer = next_answer(client);
        EXPECT_TRUE(answer.ok());
        return answer.ok() ? std::move(*answer) : CatalogAnswer{};
    }

    // The answer must be Failed with `expected`.
    void expect_failed(const CatalogAnswer& answer, const CatalogError& expected) {
        EXPECT_EQ(answer.kind, AnswerKind::Failed);
        EXPECT_EQ(answer.error, expected) << format_catalog_error(answer.error);
    }

    // Stops the worker by dropping its request sender and gives its last answer.
    CatalogAnswer stop(CatalogClient& client) {
        // With its sender gone the worker's wait for requests ends, and it answers once more,
        // without a request, before it stops.
        client.requests.reset();
        auto last = next_answer(client);
        EXPECT_TRUE(last.ok());
        return last.ok() ? std::move(*last) : CatalogAnswer{};
    }

    TempFolder dir;
};

TEST_F(UploadCatalogTest, FirstAnswerIsTheListWithoutARequest) {
    auto client = spawn_upload_catalog(dir.path());
    ASSERT_TRUE(client.ok());
    auto first = next_answer(*client);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->kind, AnswerKind::Listed);
    EXPECT_TRUE(first->entries.empty());
    EXPECT_FALSE(client->outstanding);
    EXPECT_EQ(stop(*client).kind, AnswerKind::Closed);
    // After the worker has ended, submits are refused at once.
    auto late = submit_catalog_request(*client, CatalogRequest::list());
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error().kind, CatalogKind::WorkerStopped);
}

std::atomic<int> catalog_wakes{0};
void count_catalog_wake() {
    ++catalog_wakes;
}

// The worker lives as long as its publication, so each answer itself wakes the paced frame
// loop; otherwise every checkpoint would wait a whole frame to be applied.
TEST_F(UploadCatalogTest, EachAnswerWakesTheFrameLoop) {
    auto client = started();
    set_worker_end_wake(count_catalog_wake);
    for (int i = 1; i <= 2; ++i) {
        take_frame_wake();
        // Read before the request is sent, so that a wake that comes early still counts as a rise.
        const int before = catalog_wakes.load();
        EXPECT_EQ(ask(client, CatalogRequest::list()).kind, AnswerKind::Listed);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The answer can be seen by the poll before its wake has been counted, so the rise gets
        // time of its own.
        while (catalog_wakes.load() == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_GT(catalog_wakes.load(), before) << "answer " << i;
    }
    set_worker_end_wake(nullptr);
    take_frame_wake();
    EXPECT_EQ(stop(client).kind, AnswerKind::Closed);
}

TEST_F(UploadCatalogTest, InsertClaimUpdateAndTheOneRequestRule) {
    auto client = started();
    const CatalogEntry a = new_upload(1);
    // Submitted without taking the answer, so the request stays outstanding and the next submit
    // meets the one-request rule, even if the worker has already finished.
    ASSERT_TRUE(submit_catalog_request(client, CatalogRequest::insert(a)).ok());
    auto second = submit_catalog_request(client, CatalogRequest::list());
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().kind, CatalogKind::Busy);
    auto saved = next_answer(client);
    ASSERT_TRUE(saved.ok());
    ASSERT_EQ(saved->kind, AnswerKind::Saved) << format_catalog_error(saved->error);
    EXPECT_EQ(saved->entry.revision, 1u);

    // The refused List never reached the worker: nothing else is waiting.
    EXPECT_FALSE(poll_catalog_answer(client).value().has_value());

    CatalogEntry changed = saved->entry;
    changed.registered = true;
    auto updated = ask(client, CatalogRequest::update(changed));
    ASSERT_EQ(updated.kind, AnswerKind::Saved);
    EXPECT_EQ(updated.entry.revision, 2u);

    // One publication per worker: another id is Busy, the held one loads again.
    expect_failed(ask(client, CatalogRequest::insert(new_upload(2))),
                  CatalogError::of(CatalogKind::Busy));
    expect_failed(ask(client, CatalogRequest::claim(new_upload(2).id)),
                  CatalogError::of(CatalogKind::Busy));
    auto again = ask(client, CatalogRequest::claim(a.id));
    ASSERT_EQ(again.kind, AnswerKind::Loaded);
    EXPECT_EQ(again.entry, updated.entry);

    auto listed = ask(client, CatalogRequest::list());
    ASSERT_EQ(listed.kind, AnswerKind::Listed);
    EXPECT_EQ(listed.entries, std::vector<CatalogEntry>{updated.entry});
}

TEST_F(UploadCatalogTest, RefusedRequestsTakeNoLock) {
    auto client = started();
    CatalogEntry moved = new_upload(1);
    moved.registered = true;
    CatalogEntry not_new = new_upload(1);
    not_new.revision = 1;
    struct Case {
        const char* name;
        CatalogRequest request;
        CatalogError expected;
    };
    // The first two differ from a new upload in one field each. The uppercase id has the right
    // length but the wrong form, while 32 times 'e' is well formed and merely unknown. The last
    // entry fails because this worker has not claimed its id.
    const Case cases[] = {
        {"registered", CatalogRequest::insert(moved), CatalogError::message(kCatalogNewUploadText)},
        {"revision", CatalogRequest::insert(not_new), CatalogError::message(kCatalogNewUploadText)},
        {"uppercase", CatalogRequest::claim("0123456789ABCDEF0123456789ABCDEF"),
         CatalogError::message(kCatalogInvalidIdText)},
        {"missing", CatalogRequest::claim(std::string(32, 'e')),
         CatalogError::message(kCatalogNotFoundText)},
        {"update unclaimed", CatalogRequest::update(not_new), CatalogError::of(CatalogKind::Busy)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_failed(ask(client, c.request), c.expected);
    }
    // None of them left a lock behind: a new insert of another id goes through.
    EXPECT_EQ(ask(client, CatalogRequest::insert(new_upload(3))).kind, AnswerKind::Saved);
}

// The two workers share a process id, so a lock that belongs to the process as a whole, as POSIX
// record locks do, would not be enough alone to keep them apart.
TEST_F(UploadCatalogTest, TwoWorkersOfOneProcessExcludeEachOther) {
    auto publishing = started();
    auto listing = started();
    const CatalogEntry a = new_upload(1);
    auto saved = ask(publishing, CatalogRequest::insert(a));
    ASSERT_EQ(saved.kind, AnswerKind::Saved);

    expect_failed(ask(listing, CatalogRequest::claim(a.id)), CatalogError::of(CatalogKind::Busy));
    // The lock belongs to the other worker, so this worker may not write the entry.
    expect_failed(ask(listing, CatalogRequest::update(saved.entry)),
                  CatalogError::of(CatalogKind::Busy));

    // A failed insert lets its lock go: the same destination under another id fails, and
    // the worker is free to claim afterwards.
    CatalogEntry same_destination = a;
    // The first worker is stopped before the insert, so its lock cannot be the reason for the
    // refusal. The entry of `a` is still stored with this destination, which makes the insert fail
    // in the transaction; were the lock on the second id then kept, the claim of `a` would be
    // Busy.
    same_destination.id = new_upload(2).id;
    EXPECT_EQ(stop(publishing).kind, AnswerKind::Closed);
    auto duplicate = ask(listing, CatalogRequest::insert(same_destination));
    ASSERT_EQ(duplicate.kind, AnswerKind::Failed);
    EXPECT_EQ(duplicate.error.kind, CatalogKind::Transaction);
    auto claimed = ask(listing, CatalogRequest::claim(a.id));
    ASSERT_EQ(claimed.kind, AnswerKind::Loaded) << format_catalog_error(claimed.error);
    EXPECT_EQ(claimed.entry, saved.entry);
}

TEST_F(UploadCatalogTest, DroppedClientStillReleasesItsLock) {
    const CatalogEntry a = new_upload(1);
    {
        auto publishing = started();
        ASSERT_EQ(ask(publishing, CatalogRequest::insert(a)).kind, AnswerKind::Saved);
    }
    auto listing = started();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    CatalogAnswer claimed;
    // Busy is accepted for a while, since the dropped worker may still be finishing. Any other
    // failure ends the loop and fails the check below.
    do {
        claimed = ask(listing, CatalogRequest::claim(a.id));
    } while (claimed.kind == AnswerKind::Failed && claimed.error.kind == CatalogKind::Busy &&
             std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(claimed.kind, AnswerKind::Loaded);
}

TEST_F(UploadCatalogTest, LinkedLockFolderRefusesNewLocksOnly) {
    auto client = started();
    const CatalogEntry a = new_upload(1);
    ASSERT_EQ(ask(client, CatalogRequest::insert(a)).kind, AnswerKind::Saved);
    const fs::path locks = dir.path() / kUploadLocksFolderName;
    // The real folder moves and a link to it takes its name, so the lock files are still
    // reachable, and a refusal can come from the link alone.
    fs::rename(locks, dir.path() / "moved-locks");
    fs::create_directory_symlink(dir.path() / "moved-locks", locks);

    EXPECT_EQ(ask(client, CatalogRequest::claim(a.id)).kind, AnswerKind::Loaded);
    auto other = started();
    expect_failed(ask(other, CatalogRequest::claim(a.id)),
                  CatalogError::message(kCatalogPathLinkText));
    expect_failed(ask(other, CatalogRequest::insert(new_upload(2))),
                  CatalogError::message(kCatalogPathLinkText));
}

TEST_F(UploadCatalogTest, FailedOpenAnswersOnceThenTheWorkerIsStopped) {
    fs::create_directory_symlink(dir.path(), dir.path() / "linked");
    auto client = spawn_upload_catalog(dir.path() / "linked");
    ASSERT_TRUE(client.ok());
    auto first = next_answer(*client);
    ASSERT_TRUE(first.ok());
    expect_failed(*first, CatalogError::message(kCatalogPathLinkText));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // `thread` empties once a poll has noticed that the worker ended. With no request outstanding
    // these polls stay empty and give no error, unlike in WorkerThatEndsAbnormallyIsStopped.
    while (client->thread && std::chrono::steady_clock::now() < deadline) {
        EXPECT_FALSE(poll_catalog_answer(*client).value().has_value());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    auto refused = submit_catalog_request(*client, CatalogRequest::list());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, CatalogKind::WorkerStopped);
}

TEST_F(UploadCatalogTest, ThreadThatCannotStartIsAStorageError) {
    platform::OsSeam os;
    // Replaces the start of a thread with a failure, whose text must come back as the detail of
    // the Storage error.
    os.spawn = [](std::string, std::function<void()>) -> Result<WorkerHandle<void>, std::string> {
        return err(std::string("no threads"));
    };
    auto client = spawn_upload_catalog(dir.path(), os);
    ASSERT_FALSE(client.ok());
    EXPECT_EQ(client.error(), (CatalogError{CatalogKind::Storage, "no threads"}));
}

TEST_F(UploadCatalogTest, WorkerThatEndsAbnormallyIsStopped) {
    platform::OsSeam os;
    // The thread keeps the channel ends for a moment and then fails without answering.
    os.spawn = [](std::string name, std::function<void()> body) {
        return spawn_worker(std::move(name), [body] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            throw std::runtime_error("gone");
        });
    };
    auto client = spawn_upload_catalog(dir.path(), os);
    ASSERT_TRUE(client.ok());
    // Accepted while the thread still sleeps. The request is then outstanding when the worker
    // dies, so polling reports WorkerStopped and clears the mark, and later submits are refused.
    ASSERT_TRUE(submit_catalog_request(*client, CatalogRequest::list()).ok());
    auto answer = next_answer(*client);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().kind, CatalogKind::WorkerStopped);
    EXPECT_FALSE(client->outstanding);
    auto later = submit_catalog_request(*client, CatalogRequest::list());
    ASSERT_FALSE(later.ok());
    EXPECT_EQ(later.error().kind, CatalogKind::WorkerStopped);
}

// Another process of this program claims the id and keeps it until it is killed.
class ClaimingProcess {
  public:
    ClaimingProcess(const fs::path& directory, const std::string& id) {
        int out[2];
        // Both ends close on exec. The copy on standard output does not carry that flag, so it is
        // the one write end the child keeps.
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        std::string a0 = self, a1 = kClaimMode, a2 = directory.string(), a3 = id;
        char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
        EXPECT_EQ(posix_spawn(&pid_, self.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // The parent's write end is closed by now, so a child that dies early gives end of file
        // and not an endless wait. After the newline has been read, the claim is decided, so a
        // test can rely on it once the constructor returns.
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            said_ += c;
        ::close(out[0]);
    }
    ~ClaimingProcess() { kill(); }
    const std::string& said() const { return said_; }
    void kill() {
        // May be called by the test and again by the destructor; pid_ is -1 after the first time,
        // which makes the second do nothing. Waiting for the process also ensures that its lock is
        // gone before the caller goes on.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

  private:
    pid_t pid_ = -1;
    std::string said_;
};

TEST_F(UploadCatalogTest, LockHeldByAnotherProcessEndsWithThatProcess) {
    const CatalogEntry a = new_upload(1);
    {
        auto publishing = started();
        ASSERT_EQ(ask(publishing, CatalogRequest::insert(a)).kind, AnswerKind::Saved);
        ASSERT_EQ(stop(publishing).kind, AnswerKind::Closed);
    }
    ClaimingProcess other(dir.path(), a.id);
    ASSERT_EQ(other.said(), "claimed");

    auto client = started();
    expect_failed(ask(client, CatalogRequest::claim(a.id)), CatalogError::of(CatalogKind::Busy));
    other.kill();  // SIGKILL: the process never closes anything itself
    auto claimed = ask(client, CatalogRequest::claim(a.id));
    ASSERT_EQ(claimed.kind, AnswerKind::Loaded) << format_catalog_error(claimed.error);

    // And the other way round: this worker holds it, the other process is refused.
    ClaimingProcess refused(dir.path(), a.id);
    EXPECT_EQ(refused.said(), format_catalog_error(CatalogError::of(CatalogKind::Busy)));
}

}  // namespace
}  // namespace morvel
