#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string_view>
#include <utility>

#include "platform/child_process.hpp"
#include "platform/file_dialog.hpp"
#include "support/worker.hpp"

namespace morvel::platform {

namespace {

inline constexpr char kFileDialogWorkerName[] = "morvel-file-dialog";
// The most a chooser may print: far above any path the system accepts.
inline constexpr std::size_t kChooserAnswerMaxBytes = 65'536;

// What the dialog's thread and the run share. The child's id is kept only while the child
// has not been collected, and it is collected under the lock, so a kill can never reach a
// process that merely reuses the id.
struct ChooserShared {
    std::mutex mutex;
    bool dropped = false;
    std::optional<pid_t> live_child;
    std::optional<FileDialogAnswer> answer;
    RepaintWaker wake;
};

FileDialogError error_of(FileDialogErrorKind kind, const std::string& program, std::string detail) {
    return FileDialogError{kind, program, std::move(detail)};
}

// Reads the child's whole output, at most the bound. Too long: nothing.
Result<std::optional<std::string>, SystemError> read_answer(int fd) {
    std::string out;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return err(last_system_error());
        }
        if (n == 0) return std::optional<std::string>(std::move(out));
        if (out.size() + static_cast<std::size_t>(n) > kChooserAnswerMaxBytes) {
            return std::optional<std::string>();
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

FileDialogAnswer answer_of(const std::string& program, const ChildExit& exit,
                           const Result<std::optional<std::string>, SystemError>& output) {
    // An answer that could not be read was the reason to kill the chooser: it decides.
    if (!output) {
        return err(error_of(FileDialogErrorKind::AnswerUnreadable, program, output.error().text));
    }
    if (!output->has_value()) {
        return err(error_of(FileDialogErrorKind::AnswerUnreadable, program, "the answer is too long"));
    }
    if (exit.signalled) {
        return err(error_of(FileDialogErrorKind::ChooserFailed, program,
                            "signal " + std::to_string(exit.code)));
    }
    if (exit.code == 1) return std::optional<std::filesystem::path>();
    if (exit.code != 0) {
        return err(error_of(FileDialogErrorKind::ChooserFailed, program,
                            "exit code " + std::to_string(exit.code)));
    }
    std::string text = std::move(**output);
    // One path, ended by a line feed.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (text.empty()) {
        return err(error_of(FileDialogErrorKind::AnswerUnreadable, program, "the answer is empty"));
    }
    return std::optional<std::filesystem::path>(std::filesystem::path(std::move(text)));
}

void settle(ChooserShared& shared, FileDialogAnswer answer) {
    std::lock_guard lock(shared.mutex);
    shared.answer = std::move(answer);
    // Under the lock: once the run is dropped the hook is never called again.
    if (!shared.dropped && shared.wake) shared.wake();
}

void run_chooser(const std::shared_ptr<ChooserShared>& shared, const std::string& program,
                 const std::vector<std::string>& arguments) {
    auto child = spawn_child_process(program, arguments);
    if (!child) {
        settle(*shared, err(error_of(FileDialogErrorKind::ChooserUnavailable, program,
                                     child.error().text)));
        return;
    }
    const pid_t pid = child->pid;
    {
        std::lock_guard lock(shared->mutex);
        shared->live_child = pid;
        if (shared->dropped) kill_child_process(pid);
    }
    auto output = read_answer(child->output_fd);
    ::close(child->output_fd);
    if (!output || !output->has_value()) {
        // An answer that cannot be used: the dialog is closed rather than left on screen.
        std::lock_guard lock(shared->mutex);
        kill_child_process(pid);
    }
    auto ended = wait_for_child_end(pid);
    Result<ChildExit, SystemError> exit = ChildExit{true, 0};
    {
        std::lock_guard lock(shared->mutex);
        shared->live_child.reset();
        exit = ended ? reap_child_process(pid) : Result<ChildExit, SystemError>(err(ended.error()));
    }
    if (!exit) {
        settle(*shared, err(error_of(FileDialogErrorKind::ChooserFailed, program, exit.error().text)));
        return;
    }
    settle(*shared, answer_of(program, *exit, output));
}

class ChooserRun final : public FileDialogRun {
  public:
    explicit ChooserRun(std::shared_ptr<ChooserShared> shared) : shared_(std::move(shared)) {}
    ~ChooserRun() override {
        std::lock_guard lock(shared_->mutex);
        shared_->dropped = true;
        if (shared_->live_child) kill_child_process(*shared_->live_child);
    }
    std::optional<FileDialogAnswer> poll() override {
        std::lock_guard lock(shared_->mutex);
        std::optional<FileDialogAnswer> out = std::move(shared_->answer);
        shared_->answer.reset();
        return out;
    }

  private:
    std::shared_ptr<ChooserShared> shared_;
};

class ChooserProgramDialogs final : public FileDialogs {
  public:
    explicit ChooserProgramDialogs(std::filesystem::path program) : program_(std::move(program)) {}

    std::unique_ptr<FileDialogRun> show(const FileDialogDescription& description,
                                        RepaintWaker wake) override {
        auto shared = std::make_shared<ChooserShared>();
        shared->wake = std::move(wake);
        auto thread = spawn_worker(kFileDialogWorkerName,
                                   [shared, program = program_.string(),
                                    arguments = chooser_arguments(description)] {
                                       run_chooser(shared, program, arguments);
                                   });
        if (!thread) {
            shared->answer = err(error_of(FileDialogErrorKind::ThreadUnavailable,
                                          program_.string(), thread.error()));
        } else {
            // The thread ends by itself once the chooser has ended or was killed.
            thread->release();
        }
        return std::make_unique<ChooserRun>(std::move(shared));
    }

  private:
    std::filesystem::path program_;
};

}  // namespace

std::unique_ptr<FileDialogs> make_chooser_program_dialogs(std::filesystem::path program) {
    return std::make_unique<ChooserProgramDialogs>(std::move(program));
}

FileDialogs& system_file_dialogs() {
    static ChooserProgramDialogs dialogs("zenity");
    return dialogs;
}

}  // namespace morvel::platform
