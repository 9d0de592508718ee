/*
 * Turns a dialog kind into a native dialog and runs it through the window's one slot.
 * try_open_file_dialog fills an empty slot with a task that has shown nothing yet. The task's
 * first poll builds the description from the kind and opens the dialog; later polls ask the
 * running dialog for its answer. Once an answer arrives the task lets go of the dialog and counts
 * as finished, but the slot stays taken until its holder empties it.
 */
#include "app/session/files/file_dialog_request.hpp"

#include <utility>

#include "support/text_helpers.hpp"
#include "support/utf8.hpp"

namespace morvel {

namespace {

using platform::FileDialogDescription;
using platform::FileDialogFilter;
using platform::FileDialogMode;

FileDialogFilter session_filter() {
    return {"Morvel session", {"morvel"}};
}
FileDialogFilter log_filter() {
    return {"Log", {"log", "txt"}};
}

// A save dialog under the system's own title.
FileDialogDescription save(FileDialogFilter filter, std::string name) {
    return {FileDialogMode::SaveFile, {std::move(filter)}, std::nullopt, std::move(name)};
}
FileDialogDescription open(std::optional<std::string> title, FileDialogFilter filter) {
    return {FileDialogMode::OpenFile, {std::move(filter)}, std::move(title), std::nullopt};
}
FileDialogDescription folder(std::string title) {
    return {FileDialogMode::ChooseFolder, {}, std::move(title), std::nullopt};
}

}  // namespace

FileDialogDescription describe_file_dialog(FileDialogKind kind,
                                           const std::optional<std::string>& start_name) {
    switch (kind) {
        case FileDialogKind::OpenSession:
            return open(std::nullopt, session_filter());
        case FileDialogKind::OpenRawJournal:
            return open(std::nullopt, {"Morvel raw capture journal", {"mvlraw"}});
        case FileDialogKind::SavePendingRawBytes:
            return save({"Pending raw bytes", {"bin"}}, "Morvel-pending-raw.bin");
        case FileDialogKind::SaveSession:
            return save(session_filter(), "Morvel-session.morvel");
        case FileDialogKind::ExportFilteredText:
        case FileDialogKind::ExportRemoteFilteredText:
            return save(log_filter(), "export.log");
        case FileDialogKind::ChooseLogFile:
            return save(log_filter(), log_file_name_or_default(start_name));
        case FileDialogKind::ChooseAutosaveFolder:
            return folder("Choose the default folder for autosave logs");
        case FileDialogKind::ImportDeviceCommands:
            return open("Import AT commands for this device", {"Device command CSV", {"csv"}});
        case FileDialogKind::SaveRecoveryJson:
            return save({"Recovery JSON", {"json"}}, "Morvel-recovery.json");
        case FileDialogKind::ChooseDownloadFolder:
            return folder("Choose a parent folder for a new Morvel download");
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return {};
}

std::optional<std::string> file_dialog_start_name(
    const std::optional<std::filesystem::path>& autosave_path) {
    // A path that ends in a separator, such as "logs/", has no file name and so offers none.
    if (!autosave_path || !autosave_path->has_filename()) return std::nullopt;
    // The native string is taken as raw bytes, which need not be UTF-8, hence the check before it
    // is offered as text.
    std::string name = autosave_path->filename().native();
    if (!is_valid_utf8(name)) return std::nullopt;
    return name;
}

std::optional<platform::FileDialogAnswer> FileDialogTask::poll(
    platform::FileDialogs& dialogs, const platform::RepaintWaker& wake) {
    // run_ is empty again after the answer, so without this check another poll would open the
    // dialog a second time.
    if (finished_) return std::nullopt;
    if (!run_) {
        run_ = dialogs.show(describe_file_dialog(request_.kind, start_name_), wake);
        // The name serves only the description, which is built once.
        start_name_.reset();
    }
    auto answer = run_->poll();
    if (answer) {
        // Set together with dropping the run: from here finished_, not run_, tells a completed
        // task from one not yet started.
        finished_ = true;
        run_.reset();
    }
    return answer;
}

FileDialogTask run_file_dialog_request(FileDialogRequest request,
                                       std::optional<std::string> start_name) {
    return FileDialogTask(request, std::move(start_name));
}

bool try_open_file_dialog(FileDialogSlot& slot, FileDialogRequest request,
                          std::optional<std::string> start_name, std::uint64_t owner) {
    // A refusal leaves the open dialog as it is and uses up no serial number.
    if (slot) return false;
    // GUI thread only, like the slot; 2^64 dialogs are never opened.
    static std::uint64_t last_serial = 0;
    // The counter is raised before use, so the first dialog gets 1 and the default serial 0 never
    // belongs to an opened one.
    slot.emplace(PendingFileDialog{request, run_file_dialog_request(request, std::move(start_name)),
                                   owner, ++last_serial});
    return true;
}

namespace {
// Both functions below use this one constant, so the returned and the written text can't drift
// apart.
constexpr std::string_view kFilePickerBusy =
    "Finish or cancel the current file picker before opening another.";
}  // namespace

std::string busy_file_picker_text() { return std::string(kFilePickerBusy); }

bool format_file_picker_busy(const TextWriter& write) { return write(kFilePickerBusy); }

}  // namespace morvel
