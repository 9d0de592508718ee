/*
 * Checks choosing files through an external program: the arguments it is given, the texts for its
 * failures, and whole runs from start to answer. The runs use shell scripts as the chooser. A test
 * calls show, waits until the repaint waker has been called, and then takes the answer with poll.
 * Dropping a run that is still open must end its program without calling the waker.
 */
#include "platform/file_dialog.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/temp_folder.hpp"

namespace morvel::platform {
namespace {

using namespace std::chrono_literals;

TEST(ChooserArguments, EachModeWithItsTitleNameAndFilters) {
    struct Case {
        FileDialogDescription description;
        std::vector<std::string> expected;
    };
    // Each filter becomes one argument made of its label, a bar and its patterns, so the
    // extensions log and txt give "Log | *.log *.txt". The vectors are compared whole, which fixes
    // the order of the arguments too.
    const std::vector<Case> cases = {
        {{FileDialogMode::OpenFile, {{"Morvel session", {"morvel"}}}, std::nullopt, std::nullopt},
         {"--file-selection", "--file-filter=Morvel session | *.morvel"}},
        {{FileDialogMode::SaveFile, {{"Log", {"log", "txt"}}}, std::nullopt, "export.log"},
         {"--file-selection", "--save", "--confirm-overwrite", "--filename=export.log",
          "--file-filter=Log | *.log *.txt"}},
        {{FileDialogMode::ChooseFolder, {}, "Choose the default folder for autosave logs",
          std::nullopt},
         {"--file-selection", "--directory",
          "--title=Choose the default folder for autosave logs"}},
        // A name offered to an open dialog is not passed: only a save offers one.
        {{FileDialogMode::OpenFile, {{"Device command CSV", {"csv"}}},
          "Import AT commands for this device", "ignored.csv"},
         {"--file-selection", "--title=Import AT commands for this device",
          "--file-filter=Device command CSV | *.csv"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chooser_arguments(c.description), c.expected);
    }
}

TEST(FileDialogErrorText, NamesWhatIsMissing) {
    EXPECT_EQ(file_dialog_error_text(
                  {FileDialogErrorKind::ChooserUnavailable, "zenity", "No such file or directory"}),
              "Could not open the file dialog: zenity could not be started (No such file or "
              "directory). Install zenity to choose files.");
    EXPECT_EQ(file_dialog_error_text({FileDialogErrorKind::ChooserFailed, "zenity", "exit code 5"}),
              "The file dialog zenity ended without an answer (exit code 5).");
}

// A repaint waker that counts its calls, and waits for the first one within a deadline.
struct WakeProbe {
    // Guards calls, so that the waker may run on a different thread from the test.
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;

    RepaintWaker hook() {
        // The hook keeps a pointer to this probe, so the probe must outlive the run. The tests
        // declare it before the run, which is therefore destroyed first.
        return [this] {
            {
                std::lock_guard lock(mutex);
                ++calls;
            }
            changed.notify_all();
        };
    }
    bool wait_for_call() {
        std::unique_lock lock(mutex);
        // The predicate is checked before sleeping, so a call made before the wait began is not
        // missed. The result is false if no call came within 20 seconds.
        return changed.wait_for(lock, 20s, [&] { return calls > 0; });
    }
    int count() {
        std::lock_guard lock(mutex);
        return calls;
    }
};

// A stand-in chooser: a small shell script in a temporary folder that records its argument
// vector (NUL-separated) and then does what the test asks.
class StandInChooser : public ::testing::Test {
  protected:
    // The body runs after the arguments are recorded, so its exit status becomes that of the
    // script. O_EXCL makes a repeated name fail within one test, and the file must be closed
    // before it is run because Linux will not execute a file open for writing.
    std::filesystem::path write_script(const std::string& name, const std::string& body) {
        const std::filesystem::path path = folder_ / name;
        const std::string text = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" +
                                 (folder_ / "args").string() + "'\n" + body + "\n";
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd);
        return path;
    }
    std::vector<std::string> recorded_arguments() {
        std::vector<std::string> out;
        std::string current;
        // Every recorded argument ends in a NUL, so nothing is left in current after the loop, and
        // an empty argument still gives an empty string.
        for (std::uint8_t byte : testing::read_whole_file(folder_ / "args")) {
            if (byte == 0) {
                out.push_back(current);
                current.clear();
            } else {
                current.push_back(static_cast<char>(byte));
            }
        }
        return out;
    }
    // Polls only once after the wake, so the answer must already be in place when the waker is
    // called.
    FileDialogAnswer answer_after_wake(FileDialogRun& run, WakeProbe& probe) {
        EXPECT_TRUE(probe.wait_for_call());
        auto answer = run.poll();
        EXPECT_TRUE(answer.has_value());
        // Given once.
        EXPECT_FALSE(run.poll().has_value());
        // The fallback has the same form as a cancelled dialog, but the missing answer has already
        // been recorded as a test failure.
        return answer ? std::move(*answer) : FileDialogAnswer(std::nullopt);
    }

    testing::TempFolder folder_;
};

const FileDialogDescription kSaveSession{
    FileDialogMode::SaveFile, {{"Morvel session", {"morvel"}}}, std::nullopt,
    "Morvel-session.morvel"};

TEST_F(StandInChooser, GetsTheArgumentVectorAndGivesBackThePathItPrints) {
    // Quotes, spaces and a dollar sign reach the program untouched: no shell reads them.
    const FileDialogDescription description{
        FileDialogMode::SaveFile, {{"Morvel session", {"morvel"}}}, "It's \"$HOME\" * here",
        "Morvel-session.morvel"};
    // The single quotes in the body keep the script's own shell from expanding $x. The newline
    // printed after the path must not become part of the answer, while the space inside it must
    // stay.
    auto dialogs = make_chooser_program_dialogs(
        write_script("chooser", "printf '%s\\n' '/tmp/a folder/chosen $x.morvel'"));
    WakeProbe probe;
    auto run = dialogs->show(description, probe.hook());
    FileDialogAnswer answer = answer_after_wake(*run, probe);
    ASSERT_TRUE(answer.ok()) << file_dialog_error_text(answer.error());
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ(**answer, std::filesystem::path("/tmp/a folder/chosen $x.morvel"));
    EXPECT_EQ(recorded_arguments(),
              (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite",
                                        "--title=It's \"$HOME\" * here",
                                        "--filename=Morvel-session.morvel",
                                        "--file-filter=Morvel session | *.morvel"}));
    EXPECT_EQ(probe.count(), 1);
}

TEST_F(StandInChooser, ExitCodeOneIsACancelAndOtherEndsAreFailures) {
    struct Case {
        std::string body;
        bool cancelled;
        // The program field is left empty in the table because the path is known only once the
        // script has been written; the loop fills it in before comparing.
        std::optional<FileDialogError> error;
    };
    // A path printed before exit code 5 does not count as an answer, and a clean exit with no
    // output is an error, not a cancel. The last script prints 70000 bytes and then sleeps for ten
    // minutes, so the length alone must end the request within the 20 seconds that the probe
    // waits.
    const std::vector<Case> cases = {
        {"exit 1", true, std::nullopt},
        {"echo /tmp/ignored; exit 5", false,
         FileDialogError{FileDialogErrorKind::ChooserFailed, "", "exit code 5"}},
        {"kill -9 $$", false, FileDialogError{FileDialogErrorKind::ChooserFailed, "", "signal 9"}},
        {"exit 0", false,
         FileDialogError{FileDialogErrorKind::AnswerUnreadable, "", "the answer is empty"}},
        {"head -c 70000 /dev/zero | tr '\\0' a; exec sleep 600", false,
         FileDialogError{FileDialogErrorKind::AnswerUnreadable, "", "the answer is too long"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // The counter gives each script a new name, since all of them share one folder.
        const auto program = write_script("chooser" + std::to_string(n++), c.body);
        auto dialogs = make_chooser_program_dialogs(program);
        WakeProbe probe;
        auto run = dialogs->show(kSaveSession, probe.hook());
        FileDialogAnswer answer = answer_after_wake(*run, probe);
        if (c.cancelled) {
            ASSERT_TRUE(answer.ok());
            EXPECT_FALSE(answer->has_value());
        } else {
            ASSERT_FALSE(answer.ok());
            FileDialogError expected = *c.error;
            expected.program = program.string();
            EXPECT_EQ(answer.error(), expected);
        }
    }
}

TEST_F(StandInChooser, AMissingProgramEndsTheRequestWithItsName) {
    const auto missing = folder_ / "no-such-chooser";
    auto dialogs = make_chooser_program_dialogs(missing);
    WakeProbe probe;
    // A program that cannot be started still gives a run, and its error arrives through the waker
    // and poll like any other answer.
    auto run = dialogs->show(kSaveSession, probe.hook());
    FileDialogAnswer answer = answer_after_wake(*run, probe);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().kind, FileDialogErrorKind::ChooserUnavailable);
    EXPECT_EQ(file_dialog_error_text(answer.error()),
              "Could not open the file dialog: " + missing.string() +
                  " could not be started (No such file or directory). Install " +
                  missing.string() + " to choose files.");
}

// Whether the process has ended (a zombie or gone).
bool process_ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    // No stat file means that the process is gone and has been reaped.
    if (!stat) return true;
    std::string line;
    std::getline(stat, line);
    // The state letter follows the command name, which stands in parentheses and may itself
    // contain one, so the last is searched for. In "42 (sleep) Z" it is at index 9, and the state
    // is two further on, at 11.
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z';
}

TEST_F(StandInChooser, DroppingAnOpenDialogKillsTheChooser) {
    const auto pid_file = folder_ / "pid";
    // The pid is written under another name and then moved into place, so the file is complete as
    // soon as it exists. exec keeps the process id, so the recorded pid is that of the sleep.
    auto dialogs = make_chooser_program_dialogs(write_script(
        "chooser", "echo $$ > '" + pid_file.string() + ".part' && mv '" + pid_file.string() +
                       ".part' '" + pid_file.string() + "'\nexec sleep 600"));
    WakeProbe probe;
    auto run = dialogs->show(kSaveSession, probe.hook());

    // This one deadline covers both waits, the one for the pid file and the one for the end of the
    // process.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!std::filesystem::exists(pid_file) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(std::filesystem::exists(pid_file));
    std::ifstream in(pid_file);
    pid_t pid = 0;
    in >> pid;
    ASSERT_GT(pid, 0);
    // Confirms that the dialog is still open and its program alive, so that the end seen below
    // comes from dropping the run.
    EXPECT_FALSE(run->poll().has_value());
    EXPECT_FALSE(process_ended(pid));

    // Left alone, the program would sleep for 600 seconds, far past the deadline.
    run.reset();
    while (!process_ended(pid) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(process_ended(pid));
    EXPECT_EQ(probe.count(), 0);
}

}  // namespace
}  // namespace morvel::platform
