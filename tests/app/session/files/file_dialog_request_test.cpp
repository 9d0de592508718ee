#include "app/session/files/file_dialog_request.hpp"

#include <gtest/gtest.h>

#include "app/session/scripted_file_dialogs.hpp"

namespace morvel {
namespace {

using platform::FileDialogDescription;
using platform::FileDialogMode;

TEST(FileDialogKinds, DialogOfEachKindWithItsOwnTitle) {
    const FileDialogDescription export_log{FileDialogMode::SaveFile,
                                           {{"Log", {"log", "txt"}}},
                                           "Export filtered text",
                                           "export.log",
                                           {}};
    struct Case {
        FileDialogKind kind;
        FileDialogDescription expected;
    };
    const std::vector<Case> cases = {
        {FileDialogKind::OpenSession,
         {FileDialogMode::OpenFile, {{"Morvel session", {"morvel"}}}, "Open Session",
          std::nullopt, {}}},
        {FileDialogKind::OpenRawJournal,
         {FileDialogMode::OpenFile, {{"Morvel raw capture journal", {"mvlraw"}}},
          "Recover raw capture", std::nullopt, {}}},
        {FileDialogKind::SavePendingRawBytes,
         {FileDialogMode::SaveFile, {{"Pending raw bytes", {"bin"}}}, "Save pending raw bytes",
          "Morvel-pending-raw.bin", {}}},
        {FileDialogKind::SaveSession,
         {FileDialogMode::SaveFile, {{"Morvel session", {"morvel"}}}, "Save Session",
          "Morvel-session.morvel", {}}},
        {FileDialogKind::ExportFilteredText, export_log},
        {FileDialogKind::ChooseLogFile,
         {FileDialogMode::SaveFile, {{"Log", {"log", "txt"}}}, "Choose save location",
          "Morvel.log", {}}},
        {FileDialogKind::ChooseAutosaveFolder,
         {FileDialogMode::ChooseFolder, {}, "Choose the default folder for autosave logs",
          std::nullopt, {}}},
        {FileDialogKind::ImportDeviceCommands,
         {FileDialogMode::OpenFile, {{"Device command CSV", {"csv"}}},
          "Import AT commands for this device", std::nullopt, {}}},
        {FileDialogKind::SaveRecoveryJson,
         {FileDialogMode::SaveFile, {{"Recovery JSON", {"json"}}}, "Export unsaved payloads",
          "Morvel-recovery.json", {}}},
        {FileDialogKind::ChooseDownloadFolder,
         {FileDialogMode::ChooseFolder, {}, "Choose a parent folder for a new Morvel download",
          std::nullopt, {}}},
        {FileDialogKind::ExportRemoteFilteredText, export_log},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        EXPECT_EQ(describe_file_dialog(c.kind, std::nullopt), c.expected);
        // Only the log file dialog takes the start name.
        if (c.kind != FileDialogKind::ChooseLogFile) {
            EXPECT_EQ(describe_file_dialog(c.kind, "mine.log"), c.expected);
        }
    }
    EXPECT_EQ(describe_file_dialog(FileDialogKind::ChooseLogFile, "bench.log").file_name,
              "bench.log");
}

TEST(FileDialogTaskPoll, TheDialogBelongsToTheWindowWhoseIdThePollCarries) {
    testing::ScriptedFileDialogs dialogs;
    FileDialogTask attached = run_file_dialog_request({FileDialogKind::SaveSession, {}}, {});
    EXPECT_FALSE(attached.poll(dialogs, {}, 0x3a00007).has_value());
    FileDialogTask alone = run_file_dialog_request({FileDialogKind::SaveSession, {}}, {});
    EXPECT_FALSE(alone.poll(dialogs, {}).has_value());
    ASSERT_EQ(dialogs.dialogs.size(), 2u);
    EXPECT_EQ(dialogs.dialogs[0]->description.parent_window, 0x3a00007u);
    EXPECT_EQ(dialogs.dialogs[1]->description.parent_window, std::nullopt);
}

TEST(FileDialogStartName, TheAutosaveLogFileNameWhenUsable) {
    using std::filesystem::path;
    EXPECT_EQ(file_dialog_start_name(path("/home/op/logs/bench.log")), "bench.log");
    EXPECT_EQ(file_dialog_start_name(std::nullopt), std::nullopt);
    EXPECT_EQ(file_dialog_start_name(path("/home/op/logs/")), std::nullopt);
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
    const platform::RepaintWaker wake = [&] { ++wakes; };
    EXPECT_FALSE(task.poll(dialogs, wake).has_value());
    ASSERT_EQ(dialogs.dialogs.size(), 1u);
    EXPECT_EQ(dialogs.dialogs[0]->description.file_name, "a.log");
    EXPECT_FALSE(task.poll(dialogs, wake).has_value());
    EXPECT_EQ(dialogs.dialogs.size(), 1u);  // still the same dialog

    dialogs.choose("/tmp/b.log");
    EXPECT_EQ(wakes, 1);
    auto answer = task.poll(dialogs, wake);
    ASSERT_TRUE(answer && answer->ok());
    EXPECT_EQ(**answer, std::filesystem::path("/tmp/b.log"));
    EXPECT_TRUE(task.finished());
    EXPECT_TRUE(dialogs.dialogs[0]->dropped);
    EXPECT_FALSE(task.poll(dialogs, wake).has_value());
    EXPECT_EQ(task.request(), (FileDialogRequest{FileDialogKind::ChooseLogFile, {1, 7}}));
}

TEST(FileDialogSlotRules, ASecondRequestIsRefusedAndTheFirstStillOpens) {
    testing::ScriptedFileDialogs dialogs;
    FileDialogSlot slot;
    EXPECT_TRUE(try_open_file_dialog(slot, {FileDialogKind::SaveSession, {}}, std::nullopt, 1));
    EXPECT_FALSE(try_open_file_dialog(slot, {FileDialogKind::OpenSession, {}}, std::nullopt, 2));
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->owner, 1u);
    EXPECT_EQ(slot->request.kind, FileDialogKind::SaveSession);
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
    EXPECT_FALSE(format_file_picker_busy([](std::string_view) { return false; }));
}

}  // namespace
}  // namespace morvel
