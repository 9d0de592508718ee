// FileDialogRequest: every open, save and folder dialog of the window, described by its kind,
// and PendingFileDialog, the window's one slot for the dialog that is open. A requester that
// finds the slot taken is refused (busy_file_picker_text); otherwise it makes the dialog task
// and fills the slot. The frame polls the task once per frame and, when it has finished,
// empties the slot and hands the answer to the requester that the kind names.
//
// GUI thread only; the dialog itself runs on a thread of its own (platform/file_dialog).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/file_dialog.hpp"
#include "support/text_writer.hpp"

namespace morvel {

// The number of a kind is its identity wherever a request is stored or compared.
enum class FileDialogKind : std::uint8_t {
    OpenSession = 0,
    OpenRawJournal = 1,
    SavePendingRawBytes = 2,
    SaveSession = 3,
    ExportFilteredText = 4,
    ChooseLogFile = 5,
    ChooseAutosaveFolder = 6,
    ImportDeviceCommands = 7,
    SaveRecoveryJson = 8,
    ChooseDownloadFolder = 9,
    ExportRemoteFilteredText = 10,  // the same dialog as ExportFilteredText
};

// Two words that belong to the requester and come back unchanged with the answer. The session
// kinds keep in them the close decision that their picker request carried.
struct FileDialogContext {
    std::uint64_t close_decision_present = 0;  // 1 when a close decision is present
    std::uint64_t close_generation = 0;
    friend bool operator==(const FileDialogContext&, const FileDialogContext&) = default;
};

struct FileDialogRequest {
    FileDialogKind kind = FileDialogKind::OpenSession;
    FileDialogContext context;
    friend bool operator==(const FileDialogRequest&, const FileDialogRequest&) = default;
};

// The dialog of a kind: its mode, filter, title and offered name. Only the folder choices
// and the command import have a title of their own; the others keep the system's. `start_name`
// is used by ChooseLogFile only, which offers "Morvel.log" without one.
platform::FileDialogDescription describe_file_dialog(FileDialogKind kind,
                                                     const std::optional<std::string>& start_name);

// The name a dialog for this monitor starts from: the file name of its autosave log path when
// the path is set, has a file name and the name is valid UTF-8.
std::optional<std::string> file_dialog_start_name(
    const std::optional<std::filesystem::path>& autosave_path);

// The dialog task: nothing is shown until it is first polled. Dropping it closes a dialog
// that is still open.
class FileDialogTask {
  public:
    FileDialogTask(FileDialogRequest request, std::optional<std::string> start_name)
        : request_(request), start_name_(std::move(start_name)) {}

    const FileDialogRequest& request() const { return request_; }
    bool finished() const { return finished_; }

    // Opens the dialog on the first poll, as a window of its own; answers nothing while it is
    // open and the answer once it has closed. `wake` is called from the dialog's thread when it
    // closes. A finished task is not polled again.
    std::optional<platform::FileDialogAnswer> poll(platform::FileDialogs& dialogs,
                                                   const platform::RepaintWaker& wake);

  private:
    FileDialogRequest request_;
    std::optional<std::string> start_name_;
    std::unique_ptr<platform::FileDialogRun> run_;
    bool finished_ = false;
};

FileDialogTask run_file_dialog_request(FileDialogRequest request,
                                       std::optional<std::string> start_name);

// The open dialog: what it serves, its task, the monitor on whose behalf it runs, and its
// serial number, which tells it apart from every other dialog opened in this process (a
// refusal because this one was open waits on it, not on one opened after it).
struct PendingFileDialog {
    FileDialogRequest request;
    FileDialogTask task;
    std::uint64_t owner = 0;
    std::uint64_t serial = 0;
};

// The window's one slot; empty while no dialog is open.
using FileDialogSlot = std::optional<PendingFileDialog>;

// Fills the slot unless it is taken; answers whether it was filled.
bool try_open_file_dialog(FileDialogSlot& slot, FileDialogRequest request,
                          std::optional<std::string> start_name, std::uint64_t owner);

// "Finish or cancel the current file picker before opening another."
std::string busy_file_picker_text();

// Writes the same text and nothing else; false when the writer failed.
bool format_file_picker_busy(const TextWriter& write);

}  // namespace morvel
