// Native file dialogs: open one file, save one file or choose one folder. The system shows
// the dialog while the window goes on drawing: each dialog runs on a thread of its own, the
// caller polls its answer without ever waiting, and a repaint waker is called from the dialog's
// thread when the dialog closes, so the answer is picked up in the next frame.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace morvel::platform {

enum class FileDialogMode : std::uint8_t { OpenFile, SaveFile, ChooseFolder };

// A named set of file name extensions, given without the dot.
struct FileDialogFilter {
    std::string name;
    std::vector<std::string> extensions;
    friend bool operator==(const FileDialogFilter&, const FileDialogFilter&) = default;
};

// What a dialog shows. No starting folder: the system chooses. No parent window either: the
// dialog is a window of its own, and the program's window goes on taking input beside it.
struct FileDialogDescription {
    FileDialogMode mode = FileDialogMode::OpenFile;
    std::vector<FileDialogFilter> filters;
    std::optional<std::string> title;      // none: the system's own title
    std::optional<std::string> file_name;  // the name a save dialog offers
    friend bool operator==(const FileDialogDescription&, const FileDialogDescription&) = default;
};

enum class FileDialogErrorKind : std::uint8_t {
    ChooserUnavailable,  // the program that shows the dialog could not be started
    ChooserFailed,       // it ended without an answer (another exit code, or a signal)
    AnswerUnreadable,    // its answer could not be read, was empty or too long
    ThreadUnavailable,   // the dialog's own thread could not be started
};

struct FileDialogError {
    FileDialogErrorKind kind = FileDialogErrorKind::ChooserFailed;
    std::string program;  // the chooser program, as it was asked for
    std::string detail;   // the system's text, the exit code or signal, or the read problem
    friend bool operator==(const FileDialogError&, const FileDialogError&) = default;
};

// The full sentence for the operator.
std::string file_dialog_error_text(const FileDialogError& error);

// A path when the operator chose one; nothing when the dialog was cancelled or closed.
using FileDialogAnswer = Result<std::optional<std::filesystem::path>, FileDialogError>;

// Called from the dialog's thread when the dialog closes. It must only ask the window for a
// new frame.
using RepaintWaker = std::function<void()>;

// One dialog on its way. Dropping it while the dialog is still open closes the dialog; the
// repaint waker is then never called.
class FileDialogRun {
  public:
    virtual ~FileDialogRun() = default;
    // The answer once the dialog has closed (given once), nothing while it is open. Never
    // waits.
    virtual std::optional<FileDialogAnswer> poll() = 0;
};

class FileDialogs {
  public:
    virtual ~FileDialogs() = default;
    // Opens the dialog now.
    virtual std::unique_ptr<FileDialogRun> show(const FileDialogDescription& description,
                                                RepaintWaker wake) = 0;
};

// The arguments (after the program's own name) with which a dialog is asked of a chooser
// program that takes zenity's command line: --file-selection, --save --confirm-overwrite
// with --filename for a save, --directory for a folder, --title when the dialog has a title
// of its own, and one --file-filter per filter ("Name | *.ext1 *.ext2").
std::vector<std::string> chooser_arguments(const FileDialogDescription& description);

// Dialogs shown by a chooser program started as a child process without a shell. It prints
// the chosen path on its standard output; exit code 0 is a choice, 1 a cancel. A program name
// without a slash is looked up in PATH.
std::unique_ptr<FileDialogs> make_chooser_program_dialogs(std::filesystem::path program);

// The system's dialogs: zenity.
FileDialogs& system_file_dialogs();

}  // namespace morvel::platform
