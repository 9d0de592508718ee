// The crash journey: the program is killed with SIGKILL in the middle of a capture; after a new
// start, "Recover raw capture…" on the journal it left gives back every line the device wrote
// up to the last flushed block, with the recovery's outcome.
//
// The killed program is this test program started again as a child process, running only the
// child case below (the whole program in a window of its own), so that the kill is a real one
// and nothing of it survives in the parent.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "collaboration_journey.hpp"
#include "e2e_program.hpp"
#include "journal_bytes.hpp"
#include "journey_secrets.hpp"
#include "ui/collaboration/signed_in_window.hpp"
#include "ui/collaboration/transfers/share_capture_window.hpp"
#include "ui/window/main_panels.hpp"

extern char** environ;

namespace morvel::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr char kChildHome[] = "MORVEL_E2E_CHILD_HOME";
constexpr char kChildPort[] = "MORVEL_E2E_CHILD_PORT";
// For the uploading child: the service's address and the principal it signs in as.
constexpr char kChildService[] = "MORVEL_E2E_CHILD_SERVICE";
constexpr char kChildIssuer[] = "MORVEL_E2E_CHILD_ISSUER";
constexpr char kChildSubject[] = "MORVEL_E2E_CHILD_SUBJECT";
constexpr char kChildToken[] = "MORVEL_E2E_CHILD_TOKEN";

// In a child: the whole program in its window in `home`, its first monitor connected to
// `port` through the connect section; null when the capture did not start.
std::unique_ptr<ui::testing::FrameDriver> connected_child(const char* home, const char* port) {
    ui::AppCreation creation;
    creation.startup = e2e_startup(home, std::filesystem::path(port).parent_path());
    auto driver = std::make_unique<ui::testing::FrameDriver>(std::move(creation));
    driver->frame();
    if (!connect_through_window(*driver, port))
        return nullptr;
    return driver;
}

[[noreturn]] void frames_until_killed(ui::testing::FrameDriver& driver) {
    for (;;)
        driver.run_until([](const AppState&) { return false; }, seconds(60));
}

// In the child only: the whole program in its window, which connects the first monitor to
// the port through the connect section and runs frames until killed.
TEST(CrashChild, CapturesUntilKilled) {
    const char* home = std::getenv(kChildHome);
    const char* port = std::getenv(kChildPort);
    if (home == nullptr || port == nullptr)
        GTEST_SKIP() << "runs only as the crash journey's child process";
    const auto driver = connected_child(home, port);
    ASSERT_TRUE(driver);
    frames_until_killed(*driver);
}

// In the child only: the program signed in to the test service captures the port, and the
// operator shares the whole retained journal into the project "Bench" from the projects
// browser; then frames run until the child is killed.
TEST(CrashChild, SharesUntilKilled) {
    const char* home = std::getenv(kChildHome);
    const char* port = std::getenv(kChildPort);
    const char* service = std::getenv(kChildService);
    const char* issuer = std::getenv(kChildIssuer);
    const char* subject = std::getenv(kChildSubject);
    const char* token = std::getenv(kChildToken);
    if (!home || !port || !service || !issuer || !subject || !token)
        GTEST_SKIP() << "runs only as the resume journey's child process";
    const auto child = connected_child(home, port);
    ASSERT_TRUE(child);
    ui::testing::FrameDriver& driver = *child;
    ASSERT_TRUE(sign_in_with_token(driver.app(), service, {issuer, subject}, token));
    ASSERT_TRUE(driver.run_until(
        [](const AppState& a) { return a.monitor_set.monitors.front().retained.size() >= 20; },
        seconds(60)));
    ASSERT_TRUE(driver.click_in(ui::kLeftPanelName, "Projects"));
    ASSERT_TRUE(driver.run_until(
        [](const AppState& a) { return !a.collaboration_reads.loaded_projects.empty(); },
        seconds(30)));
    driver.frames(2);
    ASSERT_TRUE(driver.click("\u2026###Project actions for Bench"));
    driver.frame();
    ASSERT_TRUE(driver.click("Share active capture\u2026"));
    ASSERT_TRUE(driver.run_until([](const AppState& a) { return a.capture_review.has_value(); }));
    driver.frames(5);
    // "Start sharing" waits for the saved uploads, read again as the window opens.
    ASSERT_TRUE(driver.run_until([](const AppState& a) {
        return a.capture_review && a.capture_review->saved_uploads_asked && a.upload &&
               a.upload->phase == UploadPhase::ResumeAvailable && a.upload->catalog &&
               !a.upload->catalog->outstanding;
    }));
    driver.frame();
    ASSERT_TRUE(driver.click(ui::kShareEntireJournalText));
    ASSERT_TRUE(driver.click(ui::kStartSharingText));
    frames_until_killed(driver);
}

pid_t start_child(const std::filesystem::path& home, const std::string& port,
                  const char* test = "CrashChild.CapturesUntilKilled",
                  const std::vector<std::string>& more = {}) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> arguments{self, std::string("--gtest_filter=") + test};
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
        environment.emplace_back(*e);
    environment.push_back(std::string(kChildHome) + "=" + home.string());
    environment.push_back(std::string(kChildPort) + "=" + port);
    environment.insert(environment.end(), more.begin(), more.end());
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    return pid;
}

std::optional<std::filesystem::path> find_journal(const std::filesystem::path& folder) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->path().extension() == ".mvlraw")
            return it->path();
    }
    return std::nullopt;
}

TEST(CrashJourney, AKilledCaptureIsRecoveredFromItsJournal) {
    E2eProgram program;
    const pid_t child = start_child(program.home(), program.device().port().string());
    ASSERT_GT(child, 0);

    // The child captures; wait until its journal holds every byte written.
    // A generous deadline: the child starts a whole window under the sanitizers.
    const auto deadline = std::chrono::steady_clock::now() + seconds(120);
    std::optional<std::filesystem::path> journal;
    std::string written;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!journal)
            journal = find_journal(program.data());
        if (journal && written.empty())
            written = program.device().write_lines(0, 200);
        if (journal && !written.empty() && read_journal_contents(*journal).bytes == written)
            break;
        std::this_thread::sleep_for(milliseconds(20));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(journal.has_value()) << "the child made no journal";
    ASSERT_EQ(read_journal_contents(*journal).bytes, written);
    EXPECT_EQ(read_journal_contents(*journal).end, JournalEndState::Unfinished);

    // A new start on the same folders recovers the journal into its first monitor.
    program.start();
    const std::size_t dialogs = program.dialogs().dialogs.size();
    program.driver().frame([&](AppState& app) {
        app.frame.actions.push_back(session_action::OpenFilePicker{
            FileOperation::RecoverRawCapture, std::nullopt, program.monitor().id});
    });
    ASSERT_TRUE(program.driver().run_until(
        [&](const AppState&) { return program.dialogs().dialogs.size() > dialogs; }));
    program.dialogs().choose(*journal);
    ASSERT_TRUE(program.driver().run_until([](const AppState& app) {
        const MonitorSession& monitor = app.monitor_set.monitors.front();
        return !monitor.file_work && !monitor.retained.empty();
    })) << (program.monitor().notice ? program.monitor().notice->text : "no notice");
    const MonitorSession& monitor = program.monitor();
    ASSERT_EQ(monitor.retained.size(), 200u);
    for (std::size_t n = 0; n < 200; ++n)
        ASSERT_EQ(monitor.retained[n]->raw(), SimulatedDevice::line(static_cast<int>(n))) << n;
    EXPECT_EQ(monitor.recovery_title, "Unfinished capture recovered");
    // The rail says how the capture ended.
    program.driver().frame();
    EXPECT_TRUE(
        program.driver().find_in(ui::kLeftPanelName, "Unfinished capture recovered details"));
    program.driver().screenshot("e2e_recovered_capture");
}

// The program is killed while it uploads a shared capture; the next start in the same folders
// lists the paused upload in "Uploads", and its review resumes it from a copy of everything
// the journal can give back: the service then holds exactly the bytes the killed capture left.
TEST(CrashJourney, AnUploadCutByAKillIsResumedByTheNextStart) {
    SignedInWindow window;
    ASSERT_TRUE(window.device().ok());
    window.seed().project(window.seed().organization("Lab"), "Bench");
    const ServiceActor& alice = window.operator_actor();
    SecretWatch secrets;
    secrets.watch(alice.token());
    const pid_t child =
        start_child(window.home(), window.device().port().string(), "CrashChild.SharesUntilKilled",
                    {std::string(kChildService) + "=" + window.service().address(),
                     std::string(kChildIssuer) + "=" + alice.principal().issuer,
                     std::string(kChildSubject) + "=" + alice.subject(),
                     std::string(kChildToken) + "=" + alice.token()});
    ASSERT_GT(child, 0);

    // The child captures and shares. Once the service holds the first of the capture, every
    // later upload write (a batch, or a single block on its own) is held until the faults are
    // cleared after the kill, and then dropped unstored. The device writes more, and the child
    // is killed when its journal has it and a held upload write has reached the service: the
    // kill cuts the upload however the journal splits the lines into blocks and however long
    // each step takes.
    const auto started = std::chrono::steady_clock::now();
    std::optional<std::filesystem::path> journal;
    std::string recording;
    std::string written;
    bool shared = false;
    while (!shared && std::chrono::steady_clock::now() < started + seconds(180)) {
        if (!journal)
            journal = find_journal(window.data());
        if (journal && written.empty())
            written = window.device().write_lines(0, 40);
        if (!written.empty() && recording.empty()) {
            const auto projects = alice.expect("GET", "projects").at("projects");
            for (const auto& p : projects) {
                if (p.at("name") != "Bench")
                    continue;
                const auto listed = alice.expect(
                    "GET", "projects/" + p.at("id").get<std::string>() + "/recordings");
                if (!listed.at("recordings").empty())
                    recording = listed.at("recordings")[0].at("id").get<std::string>();
            }
        }
        shared = !recording.empty() && !stored_bytes(alice, recording).empty();
        if (!shared)
            std::this_thread::sleep_for(milliseconds(50));
    }
    bool cut = false;
    if (shared) {
        window.seed().fault({{"kind", "drop"},
                             {"method", "POST"},
                             {"path", "/v1/recordings/*/batch"},
                             {"hold", true}});
        window.seed().fault({{"kind", "drop"},
                             {"method", "PUT"},
                             {"path", "/v1/recordings/*/chunks/*"},
                             {"hold", true}});
        written += window.device().write_lines(40, 40);
        const auto held = std::chrono::steady_clock::now();
        while (!cut && std::chrono::steady_clock::now() < held + seconds(60)) {
            cut = read_journal_contents(*journal).bytes == written &&
                  window.service().held_request_count() > 0;
            if (!cut)
                std::this_thread::sleep_for(milliseconds(20));
        }
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    window.seed().clear_faults();
    ASSERT_TRUE(journal.has_value()) << "the child made no journal";
    ASSERT_TRUE(shared) << "the service holds nothing of the child's upload"
                        << (recording.empty() ? " (no recording)" : "");
    ASSERT_TRUE(cut) << "the child's journal does not hold every line written, or no upload "
                        "write reached the service after the first stored one";
    const std::string journal_bytes = read_journal_contents(*journal).bytes;
    ASSERT_EQ(journal_bytes, written);
    const std::string before_resume = stored_bytes(alice, recording);
    ASSERT_FALSE(before_resume.empty());
    ASSERT_LT(before_resume.size(), journal_bytes.size()) << "the kill came after the upload";
    EXPECT_EQ(journal_bytes.substr(0, before_resume.size()), before_resume);

    // The next start in the same folders: "Uploads" lists the paused upload; "Review…" and
    // the resume finish it.
    ASSERT_TRUE(window.sign_in_with_static_token());
    ui::testing::FrameDriver& driver = window.driver();
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return a.upload && a.upload->phase == UploadPhase::ResumeAvailable &&
               !a.upload->saved_uploads.empty();
    })) << (window.app().upload ? window.app().upload->last_message.value_or("") : "no upload");
    ASSERT_TRUE(driver.click_in("##title_bar", "Uploads##upload_queue"));
    driver.frame();
    EXPECT_TRUE(window.shows("Monitor 1"));
    EXPECT_TRUE(window.shows("Bench"));
    driver.screenshot("e2e_resume_upload_listed");
    ASSERT_TRUE(driver.click_in("Uploads", "Review\u2026"));
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return a.upload->phase == UploadPhase::AwaitingReview && a.upload->source_review;
    })) << window.app().upload->last_message.value_or("");
    driver.frames(2);
    driver.screenshot("e2e_resume_upload_review");
    // A killed capture has no proven end: the review resumes from a copy of what it can
    // recover, every byte the journal holds. Those may all be proven already (the saved
    // proof followed the journal before the kill), or partly, with a recoverable tail.
    EXPECT_TRUE(window.shows("Capture termination: not proven."));
    EXPECT_TRUE(window.shows("recoverable: " + std::to_string(journal_bytes.size()) + " bytes"))
        << driver.text();
    const bool tail = driver.find("Include recoverable tail and resume").has_value();
    EXPECT_EQ(tail, !window.shows("Proven saved source: " + std::to_string(journal_bytes.size())))
        << driver.text();
    ASSERT_TRUE(driver.click(tail ? "Include recoverable tail and resume"
                                  : "Copy proven capture and resume"))
        << driver.text();
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return a.publication && a.publication->sealed; }, seconds(60)))
        << window.app().upload->last_message.value_or("")
        << window.app().collaboration_view.account_message.value_or("");
    driver.frame();
    EXPECT_TRUE(window.shows("Interrupted prefix uploaded"));
    EXPECT_EQ(stored_bytes(alice, recording), journal_bytes);
    window.stop();
    secrets.expect_none_in(window.home());
}

}  // namespace
}  // namespace morvel::testing
