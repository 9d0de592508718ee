/*
 * Follows a file dialog request from its kind to the chooser's arguments, to an answer, and to the
 * refusal of a second one. The task made from a request opens its dialog at the first poll, and a
 * later poll hands over the answer once. A slot holds one pending task together with its owner,
 * and emptying the slot drops the dialog. The tests poll against scripted dialogs, which record
 * each description and let the test choose the path.
 */
#include "app/session/files/file_dialog_request.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/session/scripted_file_dialogs.hpp"

namespace morvel {
namespace {

// Each kind's dialog as the chooser program is asked for it: its mode, its one filter and
// offered name, a title only where the dialog has one of its own (the others keep the
// system's), and never a parent window: the program's window goes on taking input beside it.
TEST(FileDialogKinds, EachKindsDialogAndTheChooserArgumentsForIt) {
    // Two kinds, the text export and the remote one, must ask for the very same dialog, so both
    // rows share this list.
    const std::vector<std::string> export_log{"--file-selection", "--save", "--confirm-overwrite",
                                              "--filename=export.log",
                                              "--file-filter=Log | *.log *.txt"};
    struct Case {
        FileDialogKind kind;
        std::vector<std::string> arguments;
    };
    const std::vector<Case> cases = {
        {FileDialogKind::OpenSession,
         {"--file-selection", "--file-filter=Morvel session | *.morvel"}},
        {FileDialogKind::OpenRawJournal,
         {"--file-selection", "--file-filter=Morvel raw capture journal | *.mvlraw"}},
        {FileDialogKind::SavePendingRawBytes,
         {"--file-selection", "--save", "--confirm-overwrite", "--filename=Morvel-pending-raw.bin",
          "--file-filter=Pending raw bytes | *.bin"}},
        {FileDialogKind::SaveSession,
         {"--file-selection", "--save", "--confirm-overwrite", "--filename=Morvel-session.morvel",
          "--file-filter=Morvel session | *.morvel"}},
        {FileDialogKind::ExportFilteredText, export_log},
        {FileDialogKind::ChooseLogFile,
         {"--file-selection", "--save", "--confirm-overwrite", "--filename=Morvel.log",
          "--file-filter=Log | *.log *.txt"}},
        {FileDialogKind::ChooseAutosaveFolder,
         {"--file-selection", "--directory",
          "--title=Choose the default folder for autosave logs"}},
        {FileDialogKind::ImportDeviceCommands,
         {"--file-selection", "--title=Import AT commands for this device",
          "--file-filter=Device command CSV | *.csv"}},
        {FileDialogKind::SaveRecoveryJson,
         {"--file-selection", "--save", "--confirm-overwrite", "--filename=Morvel-recovery.json",
          "--file-filter=Recovery JSON | *.json"}},
        {FileDialogKind::ChooseDownloadFolder,
         {"--file-selection", "--directory",
          "--title=Choose a parent folder for a new Morvel download"}},
        {FileDialogKind::ExportRemoteFilteredText, export_log},
    };
    // Pins the length of the table, so a row lost or added by accident stops the test before the
    // loop.
    ASSERT_EQ(cases.size(), 11u);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        // As the task shows it: described at its first poll.
        testing::ScriptedFileDialogs dialogs;
        // No start name is passed, so the rows hold the default names; the log file row, for one,
        // expects Morvel.log.
        FileDialogTask task = run_file_dialog_request({c.kind, {}}, std::nullopt);
        EXPECT_FALSE(task.poll(dialogs, {}).has_value());
        ASSERT_EQ(dialogs.dialogs.size(), 1u);
        EXPECT_EQ(platform::chooser_arguments(dialogs.dialogs[0]->description), c.arguments);
        // Only the log file dialog takes the start name.
        if (c.kind != FileDialogKind::ChooseLogFile) {
            // With any other kind a start name must change nothing at all, so the whole
            // descriptions are compared and not just the file names.
            EXPECT_EQ(describe_file_dialog(c.kind, "mine.log"),
                      describe_file_dialog(c.kind, std::nullopt));
        }
    }
    // For the log file dialog the given name replaces the default Morvel.log.
    EXPECT_EQ(describe_file_dialog(FileDialogKind::ChooseLogFile, "bench.log").file_name,
              "bench.log");
}

TEST(FileDialogStartName, TheAutosaveLogFileNameWhenUsable) {
    using std::filesystem::path;
    // Only the last part of the path becomes the offered name; the folders before it are left out.
    EXPECT_EQ(file_dialog_start_name(path("/home/op/logs/bench.log")), "bench.log");
    EXPECT_EQ(file_dialog_start_name(std::nullopt), std::nullopt);
    // A path that ends in a slash has an empty last part, which counts as no name.
    EXPECT_EQ(file_dialog_start_name(path("/home/op/logs/")), std::nullopt);
    // The bytes 0xff and 0xfe never occur in UTF-8, so this name gives none instead of a damaged
    // text.
    EXPECT_EQ(file_dialog_start_name(path("/home/op/\xff\xfe.log")), std::nullopt);
    // So the log file dialog offers the default name.
    EXPECT_EQ(describe_file_dialog(FileDialogKind::ChooseLogFile,
                                   file_dialog_start_name(path("/home/op/logs/")))
                  .file_name,
              "Morvel.log");
}

TEST(FileDialogTaskPoll, OpensOnFirstPollAndFinishesOnce) {
    testing::ScriptedFileDialogs dialogs;
    FileDialogTask task =
        run_file_dialog_request({FileDialogKind::ChooseLogFile, {1, 7}}, std::string("a.log"));
    EXPECT_TRUE(dialogs.dialogs.empty());  // nothing is shown before the first poll

    int wakes = 0;
    // Counts the calls, so the test can tell that choosing a path wakes the program once and that
    // polling alone does not.
    const platform::RepaintWaker wake = [&] { ++wakes; };
    EXPECT_FALSE(task.poll(dialogs, wake).has_value());
    ASSERT_EQ(dialogs.dialogs.size(), 1u);
    EXPECT_EQ(dialogs.dialogs[0]->description.file_name, "a.log");
    // Polling again while the user is still choosing must neither answer nor open a second dialog.
    EXPECT_FALSE(task.poll(dialogs, wake).has_value());
    EXPECT_EQ(dialogs.dialogs.size(), 1u);  // still the same dialog

    dialogs.choose("/tmp/b.log");
    EXPECT_EQ(wakes, 1);
    // The answer has two layers: the optional tells whether there is one yet, the result inside it
    // whether it is a path or an error. Hence the double dereference below.
    auto answer = task.poll(dialogs, wake);
    ASSERT_TRUE(answer && answer->ok());
    EXPECT_EQ(**answer, std::filesystem::path("/tmp/b.log"));
    EXPECT_TRUE(task.finished());
    // The task lets go of its dialog as soon as it has handed over the answer, not when the task
    // itself is destroyed.
    EXPECT_TRUE(dialogs.dialogs[0]->dropped);
    // A finished task stays quiet: the same answer is not delivered twice.
    EXPECT_FALSE(task.poll(dialogs, wake).has_value());
    EXPECT_EQ(task.request(), (FileDialogRequest{FileDialogKind::ChooseLogFile, {1, 7}}));
}

TEST(FileDialogSlotRules, ASecondRequestIsRefusedAndTheFirstStillOpens) {
    testing::ScriptedFileDialogs dialogs;
    FileDialogSlot slot;
    EXPECT_TRUE(try_open_file_dialog(slot, {FileDialogKind::SaveSession, {}}, std::nullopt, 1));
    // The refusal must leave the slot as it was, so owner 1 and its save request are still found
    // below, not owner 2 and the open request.
    EXPECT_FALSE(try_open_file_dialog(slot, {FileDialogKind::OpenSession, {}}, std::nullopt, 2));
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->owner, 1u);
    EXPECT_EQ(slot->request.kind, FileDialogKind::SaveSession);
    // Taking the slot shows nothing yet; the dialog appears when the slot's task is polled.
    EXPECT_FALSE(slot->task.poll(dialogs, {}).has_value());
    ASSERT_EQ(dialogs.dialogs.size(), 1u);
    EXPECT_EQ(dialogs.dialogs[0]->description.file_name, "Morvel-session.morvel");
    // Emptying the slot closes the dialog.
    slot.reset();
    EXPECT_TRUE(dialogs.dialogs[0]->dropped);
    EXPECT_EQ(busy_file_picker_text().size(), 64u);
}

TEST(FileDialogRequest, BusyTextWrittenAsItIsOrTheWriterFailurePassedBack) {
    std::string written;
    EXPECT_TRUE(format_file_picker_busy(append_to(written)));
    EXPECT_EQ(written, "Finish or cancel the current file picker before opening another.");
    // A writer that returns false stands for a full or failed output, and the formatter has to
    // report that instead of success.
    EXPECT_FALSE(format_file_picker_busy([](std::string_view) { return false; }));
}

}  // namespace
}  // namespace morvel
