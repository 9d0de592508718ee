// The raw-capture details: paths as text, the byte counters, and
// in a window the copies and the recover button's click.
#include "ui/widgets/journal_sidebar.hpp"

#include <gtest/gtest.h>

#include <imgui.h>

#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"

namespace morvel::ui {
namespace {

TEST(JournalSidebarTexts, CountersAndPaths) {
    EXPECT_EQ(journal_byte_count_text(4096), "4096 B");
    EXPECT_EQ(journal_byte_count_text(0), "0 B");
    EXPECT_EQ(journal_byte_count_text(1234567), "1234567 B");  // no grouping
    EXPECT_EQ(path_as_text("/data/captures/Morvel-ü.mvlraw"), "/data/captures/Morvel-ü.mvlraw");
    // A name that is not UTF-8 keeps everything else; each stray byte becomes U+FFFD.
    const std::string fffd = "\xEF\xBF\xBD";
    EXPECT_EQ(path_as_text(std::string("/data/a\xff") + "b\xed\xa0.mvlraw"),
              "/data/a" + fffd + "b" + fffd + fffd + ".mvlraw");
}

using testing::FrameDriver;
using testing::quiet_creation;

void in_probe(const std::function<void()>& body) {
    ImGui::SetNextWindowPos(ImVec2(300, 200));
    ImGui::SetNextWindowSize(ImVec2(520, 300));
    ImGui::Begin("##journal_probe", nullptr, ImGuiWindowFlags_NoSavedSettings);
    body();
    ImGui::End();
}

TEST(JournalSidebarWindow, CopiesAndTheRecoverClick) {
    FrameDriver driver(quiet_creation());
    JournalSnapshot snapshot;
    snapshot.journal_path = std::string("/data/captures/a\xff.mvlraw");
    snapshot.recording_text = "0123456789abcdef0123456789abcdef";
    snapshot.received_bytes = 4096;
    bool can_open = false;
    int clicks = 0;
    std::optional<std::string> fragment_copy;
    auto draw = [&](AppState&) {
        in_probe([&] {
            show_journal_sync_state(snapshot);
            show_journal_clear_note(snapshot, std::string("Raw capture storage failed."));
            clicks += show_recover_raw_capture_button(*snapshot.journal_path, can_open) ? 1 : 0;
            labeled_path_row_body("Saved fragment", "Copy fragment path", "/data/f.mvlraw",
                                  fragment_copy);
        });
    };
    driver.frame(draw);
    for (const char* text :
         {"Received", "4096 B", "0 B", "Journal path", "Clearing the monitor keeps this file.",
          "Recording ID", "01234567…cdef", "Raw capture storage failed.", "Saved fragment"})
        EXPECT_NE(driver.text().find(text), std::string::npos) << text;

    auto click = [&](const char* label) {
        const auto item = driver.find(label);
        ASSERT_TRUE(item.has_value()) << label;
        driver.move_mouse(item->centre());
        driver.frame(draw);
        driver.mouse_button(true);
        driver.frame(draw);
        driver.mouse_button(false);
        driver.frame(draw);
    };
    click("Copy ID");
    EXPECT_STREQ(ImGui::GetClipboardText(), "0123456789abcdef0123456789abcdef");
    click("Copy path");
    EXPECT_STREQ(ImGui::GetClipboardText(), "/data/captures/a\xEF\xBF\xBD.mvlraw");
    click("Copy fragment path");
    EXPECT_EQ(fragment_copy, "/data/f.mvlraw");  // for the frame to copy

    click(kRecoverRawCaptureText);  // disabled: no click reported
    EXPECT_EQ(clicks, 0);
    can_open = true;
    click(kRecoverRawCaptureText);
    EXPECT_EQ(clicks, 1);

    // Without a path only the id row is drawn.
    snapshot.journal_path.reset();
    driver.frame([&](AppState&) { in_probe([&] { show_journal_clear_note(snapshot, {}); }); });
    EXPECT_EQ(driver.text().find("Journal path"), std::string::npos);
    EXPECT_NE(driver.text().find("Recording ID"), std::string::npos);
}

// A journal path longer than the area breaks before a separator, and a name longer than a line
// anywhere, instead of running out.
TEST(JournalSidebarWindow, ALongJournalPathBreaksAtSeparatorsThenAnywhere) {
    FrameDriver driver(quiet_creation());
    JournalSnapshot snapshot;
    const std::string path = "/data/captures/" + std::string(160, 'x') + ".mvlraw";
    snapshot.journal_path = path;
    driver.frame([&](AppState&) { in_probe([&] { show_journal_clear_note(snapshot, {}); }); });
    const std::string& text = driver.text();
    EXPECT_NE(text.find("/data/captures /xxx"), std::string::npos) << text;
    EXPECT_EQ(text.find(path), std::string::npos);
    EXPECT_NE(text.find(".mvlraw"), std::string::npos);
}

}  // namespace
}  // namespace morvel::ui
