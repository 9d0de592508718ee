// The remote window's tool windows against the test service, in the whole program signed in:
// a whole-recording search lists the seeded hits and pages, with the index notices of scripted
// pages; an export of the filtered records writes the filtered lines through the scripted
// save dialog, refuses a taken name and can be cancelled; a refused file choice shows in the
// window's refusal line; a download of a sealed recording saves a verified snapshot whose raw
// bytes are the seeded ones, and can be cancelled. The windows open from the view state's
// fields as the toolbar sets them.
#include <gtest/gtest.h>

#include <imgui.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/collaboration/collaboration_command.hpp"
#include "app/session/files/file_dialog_request.hpp"
#include "app/shell/collaboration/remote_view_commands.hpp"
#include "app/wire/recording.hpp"
#include "domain/log/log_record.hpp"
#include "platform/temp_folder.hpp"
#include "support/hex.hpp"
#include "support/sha256.hpp"
#include "ui/collaboration/remote/menu_clicks.hpp"
#include "ui/collaboration/remote/remote_tool_rules.hpp"
#include "ui/collaboration/remote/remote_toolbar.hpp"
#include "ui/collaboration/signed_in_window.hpp"
#include "ui/window/main_panels.hpp"

namespace morvel::testing {
namespace {

using namespace std::chrono_literals;

std::string numbered_lines(int count, int every, const char* word) {
    std::string text;
    for (int i = 1; i <= count; ++i) {
        text += "INFO line " + std::to_string(i);
        if (i % every == 0)
            text += std::string(" ") + word;
        text += "\n";
    }
    return text;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string digest_of(std::string_view bytes) {
    return encode_hex_lower(
        sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
}

// Alice signed in with a recording of `bytes` opened in the remote window, its records loaded.
class RemoteTools : public ::testing::Test {
  protected:
    void open(const std::string& bytes, RecordingEnd end = RecordingEnd::Clean) {
        const std::string org = window.seed().organization("Lab");
        const std::string bench = window.seed().project(org, "Bench");
        const nlohmann::json seeded = window.seed().recording(bench, "Bench rig", bytes, end);
        recording = decode_recording(seeded.dump()).value();
        ASSERT_TRUE(window.sign_in_with_static_token());
        window.driver().frame([this](AppState& a) {
            a.frame.collaboration_commands.push_back(
                collaboration_command::OpenRemoteView{recording});
        });
        ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
            const auto& view = a.collaboration_reads.open_remote_view;
            return view && a.collaboration_view.remote_window_open &&
                   a.investigation.filter_result && view->snapshot.sealed_verified;
        })) << app().collaboration_view.account_message.value_or("-");
        view_id = app().collaboration_reads.open_remote_view->view_id;
    }

    // Clicks `control`, which asks for a file dialog, answers the dialog once the program has
    // shown it, and runs the frame that takes the answer.
    void answer_through_dialog(std::string_view control, platform::FileDialogAnswer answer) {
        const std::size_t shown = window.dialogs().dialogs.size();
        ASSERT_TRUE(click(control));
        ASSERT_TRUE(window.run_frames_until([&](const AppState&) {
            return window.dialogs().dialogs.size() > shown;
        })) << app().collaboration_view.account_message.value_or("-");
        window.dialogs().answer(std::move(answer));
        frames(1);  // the answer is handed over: the export or download starts
    }
    void choose_through_dialog(std::string_view control, const std::filesystem::path& path) {
        answer_through_dialog(control, std::optional<std::filesystem::path>(path));
    }

    // The "Download original bytes" window on the open view, as the toolbar opens it.
    void open_download_review() {
        act([this](AppState& a) {
            a.collaboration_view.download_review_target =
                DownloadReviewTarget{recording.id, std::nullopt, std::nullopt, view_id};
        });
    }

    AppState& app() { return window.app(); }
    bool shows(std::string_view text) { return window.shows(text); }
    bool click(std::string_view label) { return window.driver().click(label); }
    void frames(int n) { window.driver().frames(n); }
    // A change of the application between frames, as a control of the window would make it.
    void act(const std::function<void(AppState&)>& change) { window.driver().frame(change); }

    SignedInWindow window;
    Recording recording;
    std::uint64_t view_id = 0;
    TempFolder temp;
};

TEST_F(RemoteTools, AWholeRecordingSearchListsTheSeededHitsAndPages) {
    open(numbered_lines(40, 2, "match"));  // 20 hits: a page of 16, then 4
    act([](AppState& a) { a.collaboration_view.whole_recording_search_query = ""; });
    frames(3);
    ASSERT_TRUE(click("##search_words"));
    window.driver().type_text(" match ");
    frames(1);
    ASSERT_TRUE(click(ui::kSearchButton));
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return a.investigation.search_page && !a.investigation.search_worker;
    }));
    frames(2);
    EXPECT_TRUE(shows("Results for \u201cmatch\u201d through record 40"));
    EXPECT_TRUE(shows("2   INFO line 2 match"));
    EXPECT_TRUE(shows("32   INFO line 32 match"));
    EXPECT_FALSE(shows("34   INFO line 34 match"));
    EXPECT_FALSE(shows(ui::kPartialIndexText));
    ASSERT_TRUE(click(ui::kNextMatchesButton));
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return a.investigation.search_page && a.investigation.search_page->hits.size() == 4 &&
               !a.investigation.search_worker;
    }));
    frames(2);
    EXPECT_TRUE(shows("40   INFO line 40 match"));
    EXPECT_FALSE(shows("2   INFO line 2 match"));
    EXPECT_FALSE(window.driver().find(ui::kNextMatchesButton));

    // Scripted pages: the storage limit of the index, then a partial index.
    const struct {
        const char* change;
        const char* notice;
        const char* absent;
    } pages[] = {{"storage_capacity", ui::kIndexStorageLimitText, ui::kPartialIndexText},
                 {"partial_index", ui::kPartialIndexText, ui::kIndexStorageLimitText}};
    for (const auto& page : pages) {
        window.service().control("POST", "search-export-faults",
                                 {{"kind", "page"}, {"change", page.change}});
        ASSERT_TRUE(click(ui::kSearchButton)) << page.change;
        ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
            return a.investigation.search_page && !a.investigation.search_worker;
        }));
        frames(2);
        EXPECT_TRUE(shows(page.notice)) << page.change;
        EXPECT_FALSE(shows(page.absent)) << page.change;
    }

    // Closing the window ends the search and forgets its page.
    ASSERT_TRUE(window.driver().click_in(
        std::string(ui::kWholeSearchTitle) + "###whole_recording_search" + std::to_string(view_id),
        "#CLOSE"));
    frames(1);
    EXPECT_FALSE(app().collaboration_view.whole_recording_search_query);
    EXPECT_FALSE(app().investigation.search_page);
}

// A search the service fails shows its error; one Escape closes the window as after a
// successful search, from the field or not, and the window opened again starts clean.
TEST_F(RemoteTools, OneEscapeClosesTheSearchAfterAFailedSearch) {
    open(numbered_lines(20, 2, "match"));
    const std::string window_name =
        std::string(ui::kWholeSearchTitle) + "###whole_recording_search" + std::to_string(view_id);
    for (const bool field_active : {false, true}) {
        SCOPED_TRACE(field_active ? "typing in the field" : "after Enter");
        ASSERT_TRUE(click(ui::kMoreButton));
        ASSERT_TRUE(ui::testing::click_in_menu(window.driver(), ui::kSearchWholeRecordingItem));
        frames(2);
        EXPECT_FALSE(shows("returned HTTP 500"));
        ASSERT_TRUE(click("##search_words"));
        window.driver().type_text("match");
        window.service().control(
            "POST", "faults",
            {{"kind", "failure"}, {"status", 500}, {"path", "*/search"}, {"count", 1}});
        window.driver().press_key(ImGuiKey_Enter);
        ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
            return a.investigation.search_error && !a.investigation.search_worker;
        }));
        frames(2);
        EXPECT_TRUE(shows("The collaboration service returned HTTP 500."));
        if (!field_active)
            window.driver().screenshot("collab_whole_recording_search_failed");
        if (field_active) {
            ASSERT_TRUE(window.driver().click_in(window_name, "##search_words"));
            window.driver().type_text(" again");
        }
        window.driver().press_key(ImGuiKey_Escape);
        EXPECT_FALSE(app().collaboration_view.whole_recording_search_query);
        frames(3);
        EXPECT_FALSE(app().collaboration_view.whole_recording_search_query);
        EXPECT_FALSE(app().investigation.search_error);
        EXPECT_FALSE(window.driver().find_in(window_name, "##search_words"));
    }
}

// The records of the current filter result as the export writes them.
std::vector<std::string> filtered_lines(const LoadedFilterResult& result) {
    std::vector<std::string> lines;
    for (const std::uint64_t position : *result.positions) {
        const LogRecord& record = *(*result.window->rows)[position];
        lines.push_back(format_log_export_line(record.timestamp(), record.level, record.message()));
    }
    return lines;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST_F(RemoteTools, AFilteredExportWritesTheFilteredLinesAndKeepsExistingFiles) {
    open("boot ok\nerror: link down\nwarn: slow\nerror: retry\nready\n");
    ASSERT_TRUE(run_remote_view_command(
        app(), SetLoadedRecordFilter{view_id, {"error", LogLevelSet::all()}}));
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return a.investigation.filter_result &&
               a.investigation.filter_result->search_text == "error";
    }));
    const std::vector<std::string> expected = filtered_lines(*app().investigation.filter_result);
    ASSERT_EQ(expected.size(), 2u);

    const std::filesystem::path destination = temp / "rig.log";
    ASSERT_TRUE(run_remote_view_command(app(), PrepareFilteredExport{view_id}));
    frames(3);
    EXPECT_TRUE(shows("2 matching records from 5 loaded"));
    EXPECT_TRUE(shows("Search: error"));
    choose_through_dialog(ui::kChooseExportFileButton, destination);
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return !a.investigation.export_worker && a.investigation.export_status.has_value();
    }));
    ASSERT_TRUE(
        std::holds_alternative<ExportStatusExported>(*app().investigation.export_status));
    const std::vector<std::string> written = lines_of(read_file(destination));
    ASSERT_GE(written.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(written.begin() + 8, written.end()), expected);
    EXPECT_FALSE(std::filesystem::exists(destination.string() + ".part"));

    // The same name again, and a name whose ".part" companion exists: refused as soon as the
    // file is chosen, before the service is asked; the remote window says why and the files
    // stay as they were.
    const std::filesystem::path third = temp / "third.log";
    std::ofstream(third.string() + ".part") << "kept\n";
    const struct {
        std::filesystem::path name;
        const char* refusal;
    } taken[] = {{destination, "Choose a new export filename."},
                 {third, "The output file already exists. Choose a new filename."}};
    for (const auto& t : taken) {
        SCOPED_TRACE(t.refusal);
        ASSERT_TRUE(run_remote_view_command(app(), PrepareFilteredExport{view_id}));
        frames(3);
        choose_through_dialog(ui::kChooseExportFileButton, t.name);
        EXPECT_FALSE(app().investigation.export_worker);
        frames(1);
        EXPECT_TRUE(shows(t.refusal)) << window.driver().text();
    }
    EXPECT_TRUE(
        std::holds_alternative<ExportStatusExported>(*app().investigation.export_status));
    window.driver().screenshot("collab_remote_export_name_taken");
    ASSERT_TRUE(click(ui::kExportDetailsButton));
    frames(1);
    EXPECT_TRUE(shows("Saved 2 records to " + destination.string()));
    EXPECT_EQ(lines_of(read_file(destination)), written);
    EXPECT_FALSE(std::filesystem::exists(third));
    EXPECT_EQ(read_file(third.string() + ".part"), "kept\n");

    // Cancelled while the service is asked to authorize it: no new file, or its .part.
    const long export_held = window.service().held_request_count();
    window.seed().fault({{"kind", "pass"},
                         {"method", "POST"},
                         {"path", "/v1/recordings/*/exports/authorize"},
                         {"count", 1},
                         {"hold", true}});
    const std::filesystem::path second = temp / "second.log";
    ASSERT_TRUE(run_remote_view_command(app(), PrepareFilteredExport{view_id}));
    frames(3);
    choose_through_dialog(ui::kChooseExportFileButton, second);
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return a.investigation.export_worker.has_value(); }));
    // The cancel must meet the request at the service: a cancel before the worker has sent it
    // ends the export without asking the service at all.
    ASSERT_TRUE(window.service().wait_for_held_requests(export_held + 1));
    frames(3);
    EXPECT_TRUE(shows("Closing this window keeps the export running."));
    ASSERT_TRUE(window.driver().click_in(
        std::string(ui::kExportDetailsTitle) + "###remote_export_details" + std::to_string(view_id),
        ui::kCancelExportButton));
    window.service().release_held_requests();
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return !a.investigation.export_worker && a.investigation.export_status.has_value();
    }));
    frames(1);
    EXPECT_TRUE(shows("Export cancelled · See details"));
    EXPECT_FALSE(std::filesystem::exists(second));
    const auto& failed = std::get<ExportStatusFailed>(*app().investigation.export_status);
    if (failed.partial_file) {
        EXPECT_EQ(*failed.partial_file, second.string() + ".part");
    }
}

TEST_F(RemoteTools, AFileChoiceRefusedWhileAnotherPickerIsOpenShowsInTheWindow) {
    open("boot ok\nerror: link down\n");
    // Another screen's dialog is open.
    act([](AppState& a) {
        ASSERT_TRUE(try_open_file_dialog(a.file_dialog, {FileDialogKind::SaveSession, {}},
                                         std::nullopt, a.monitor_set.active_monitor_id));
    });
    ASSERT_TRUE(run_remote_view_command(app(), PrepareFilteredExport{view_id}));
    frames(3);
    ASSERT_TRUE(click(ui::kChooseExportFileButton));
    frames(2);
    EXPECT_FALSE(app().pending_export);
    EXPECT_FALSE(app().collaboration_view.frozen_export_selection);
    EXPECT_TRUE(shows(kFinishFilePickerText));
}

// A file dialog that cannot be shown (no chooser program), answered frames after the click:
// the remote window says so for the export file, the download review for the folder.
TEST_F(RemoteTools, ADialogThatCannotBeShownIsSaidInTheWindowItWasAskedFrom) {
    open("boot ok\nerror: link down\n");
    const platform::FileDialogError missing{platform::FileDialogErrorKind::ChooserUnavailable,
                                            "zenity", "No such file or directory"};
    const std::string said = platform::file_dialog_error_text(missing);
    // The line of the next frame: the text, drawn by `where`.
    const auto said_in = [&](CollaborationWindow where) {
        frames(1);
        EXPECT_TRUE(shows(said)) << window.driver().text();
        const std::optional<RefusalLine>& line = app().collaboration_view.refusal_line;
        ASSERT_TRUE(line);
        EXPECT_EQ(line->window, where);
        EXPECT_TRUE(line->drawn);
    };

    ASSERT_TRUE(run_remote_view_command(app(), PrepareFilteredExport{view_id}));
    frames(3);
    answer_through_dialog(ui::kChooseExportFileButton, err(missing));
    said_in(CollaborationWindow::RemoteRecording);

    open_download_review();
    frames(2);
    answer_through_dialog(ui::kChooseDownloadFolderButton, err(missing));
    said_in(CollaborationWindow::DownloadReview);
    EXPECT_FALSE(app().pending_download);
    window.driver().screenshot("collab_remote_download_chooser_missing");
}

// The folder chooser ends without an answer after the review was closed: the remote window
// says so. A download started later succeeds: the failure no longer holds and is said no more,
// neither in the remote window nor in the review.
TEST_F(RemoteTools, ADownloadThatSucceedsAfterAFailedChooserClearsTheFailure) {
    open("boot ok\nerror: link down\n");
    const platform::FileDialogError failed{platform::FileDialogErrorKind::ChooserFailed, "zenity",
                                           "exit code 3"};
    const std::string said = platform::file_dialog_error_text(failed);
    open_download_review();
    frames(2);
    const std::size_t shown = window.dialogs().dialogs.size();
    ASSERT_TRUE(click(ui::kChooseDownloadFolderButton));
    ASSERT_TRUE(window.run_frames_until(
        [&](const AppState&) { return window.dialogs().dialogs.size() > shown; }));
    act([](AppState& a) { a.collaboration_view.download_review_target.reset(); });
    window.dialogs().answer(err(failed));
    frames(2);
    ASSERT_TRUE(shows(said)) << window.driver().text();

    open_download_review();
    frames(2);
    choose_through_dialog(ui::kChooseDownloadFolderButton, temp.path());
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return !a.download_request.worker && a.download_request.last_result.has_value();
    }));
    frames(2);
    ASSERT_TRUE(*app().download_request.last_result);
    EXPECT_TRUE(shows("Verified snapshot saved"));
    EXPECT_FALSE(shows(said)) << window.driver().text();
    act([](AppState& a) { a.collaboration_view.download_review_target.reset(); });
    frames(2);
    EXPECT_TRUE(shows("Verified snapshot saved"));
    EXPECT_FALSE(shows(said)) << window.driver().text();
    window.driver().screenshot("collab_remote_download_saved_after_failed_chooser");
}

// Closing the program while the download review is open: the remote window is locked in the
// very frame the close is clicked, and lets go of its tool windows.
TEST_F(RemoteTools, TheFrameThatLeavesTheViewLocksTheRemoteWindow) {
    open("boot ok\nerror: link down\n");
    open_download_review();
    frames(2);
    ASSERT_TRUE(window.driver().find(ui::kChooseDownloadFolderButton));
    // The title bar's close button, its rightmost control.
    std::optional<ui::testing::FoundItem> close;
    for (const ui::testing::FoundItem& item : window.driver().items())
        if (item.window == ui::kTitleBarPanelName && (!close || item.min.x > close->min.x))
            close = item;
    ASSERT_TRUE(close);
    window.driver().click_item(*close);
    EXPECT_FALSE(app().collaboration_view.download_review_target);
}

TEST_F(RemoteTools, ADownloadSavesTheSeededBytesVerifiedAndCanBeCancelled) {
    std::string bytes;
    for (int i = 0; i < 400; ++i)
        bytes += "INFO sample " + std::to_string(i) + " " + std::string(40, 'a' + i % 26) + "\n";
    open(bytes);
    open_download_review();
    frames(3);
    EXPECT_TRUE(shows("Current source: Capture ended cleanly"));
    EXPECT_TRUE(shows("Currently committed: " + std::to_string(bytes.size()) + " B"));

    // The first download part held back: the progress shows while it runs.
    const long part_held = window.service().held_request_count();
    window.seed().fault({{"kind", "pass"},
                         {"method", "GET"},
                         {"path", "/v1/downloads/*"},
                         {"hold", true},
                         {"count", 1}});
    choose_through_dialog(ui::kChooseDownloadFolderButton, temp.path());
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return a.download_request.worker.has_value(); }));
    frames(1);
    EXPECT_TRUE(shows(ui::kDownloadIncompleteText));
    EXPECT_TRUE(window.service().wait_for_held_requests(part_held + 1));
    window.service().release_held_requests();
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return !a.download_request.worker && a.download_request.last_result.has_value();
    }));
    frames(1);
    const auto& result = *app().download_request.last_result;
    ASSERT_TRUE(result) << format_service_error(result.error());
    EXPECT_TRUE(shows("Verified snapshot saved"));
    EXPECT_TRUE(shows("Saved raw range: 0.." + std::to_string(bytes.size())));
    const std::filesystem::path folder = app().download_request.target->destination;
    EXPECT_TRUE(shows("Saved folder: " + folder.string()));
    const std::string saved = read_file(folder / "capture.raw");
    EXPECT_EQ(digest_of(saved), digest_of(bytes));
    ASSERT_TRUE(recording.final_sha256);
    EXPECT_EQ(digest_of(saved), *recording.final_sha256);

    // Cancelled while its first part is held back: failed, with the incomplete-files note.
    const long cancel_held = window.service().held_request_count();
    window.seed().fault({{"kind", "pass"},
                         {"method", "GET"},
                         {"path", "/v1/downloads/*"},
                         {"hold", true},
                         {"count", 1}});
    choose_through_dialog(ui::kChooseDownloadFolderButton, temp.path());
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return a.download_request.worker.has_value(); }));
    // The projects list shows the running download in its strip.
    act([](AppState& a) { a.projects_view = true; });
    frames(1);
    EXPECT_TRUE(shows("Download is running\u2026"));
    act([](AppState& a) { a.projects_view = false; });
    frames(3);
    // The first part is held at the service before the cancel, as the case says: on a busy
    // machine the worker may not have sent it yet.
    ASSERT_TRUE(window.run_frames_until([&](const AppState&) {
        return window.service().held_request_count() >= cancel_held + 1;
    }));
    ASSERT_TRUE(window.driver().click_in(std::string(ui::kDownloadReviewTitle) +
                                             "###remote_download_review" + std::to_string(view_id),
                                         ui::kCancelDownloadButton));
    window.service().release_held_requests();
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return !a.download_request.worker && a.download_request.last_result.has_value();
    }));
    frames(1);
    EXPECT_FALSE(*app().download_request.last_result);
    EXPECT_TRUE(shows("Incomplete files preserved; retry into a new folder"));
    EXPECT_TRUE(shows("Output location: " + app().download_request.target->destination.string()));
    window.seed().clear_faults();

    // A parent that is a file: the new child folder cannot be made.
    const std::filesystem::path plain = temp / "plain.txt";
    std::ofstream(plain) << "not a folder\n";
    choose_through_dialog(ui::kChooseDownloadFolderButton, plain);
    ASSERT_TRUE(window.run_frames_until([&](const AppState& a) {
        const DownloadRequestState& d = a.download_request;
        return d.target && d.target->destination.parent_path() == plain && !d.worker &&
               d.last_result.has_value() && !*d.last_result;
    })) << app().collaboration_view.account_message.value_or("-");
    frames(1);
    EXPECT_TRUE(shows("Incomplete files preserved; retry into a new folder"));
    EXPECT_TRUE(shows("Output location: " + app().download_request.target->destination.string()));
    EXPECT_EQ(read_file(plain), "not a folder\n");
}

}  // namespace
}  // namespace morvel::testing
