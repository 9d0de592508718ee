/*
 * Draws small widgets in a headless ImGui frame and checks the text they put out, and checks the
 * plain functions that build their labels. A frame returns its visible text, so most widget tests
 * search that string; colours are read from the draw list while the frame is still open. Clicks
 * are simulated over several frames, and the widget's return value is compared at each stage. The
 * USB tests need no frame: they fill a discovery table and compare the choices made from it.
 */
#include <gtest/gtest.h>

#include <string>

#include "headless_gui.hpp"
#include "ui/widgets/raw_journal_chip.hpp"
#include "ui/widgets/small_widgets.hpp"
#include "ui/settings/usb_device_choices.hpp"
#include "ui/theme/palette.hpp"

namespace morvel::ui {
namespace {

using testing::HeadlessGui;

// GoogleTest builds a new fixture object for each test, so every test starts with its own gui_ and
// no widget state carries over from another.
class SmallWidgets : public ::testing::Test {
  protected:
    HeadlessGui gui_;
};

TEST_F(SmallWidgets, CompactJournalChipReadsTheCountsWithoutGrouping) {
    JournalSnapshot snapshot;
    snapshot.received_bytes = 1024;
    snapshot.committed_position.bytes = 512;
    // The block count is set to a value of its own so that it cannot be mistaken for the synced
    // bytes: the text must show 512, not 3.
    snapshot.committed_position.blocks = 3;
    const std::string text = gui_.frame([&] { draw_raw_journal_chip_compact(snapshot); });
    EXPECT_NE(text.find("1024 B received · 512 B synced"), std::string::npos) << text;
    EXPECT_NE(text.find("Click for details and actions."), std::string::npos) << text;
    EXPECT_EQ(journal_chip_summary(0, 0), "0 B received · 0 B synced");
    // The largest 64-bit unsigned value, 2^64 - 1, must print in full, which fails if the count
    // passes through a signed or narrower type on the way.
    EXPECT_EQ(journal_chip_summary(18446744073709551615u, 1234567),
              "18446744073709551615 B received · 1234567 B synced");
}

TEST(RawJournalChip, DetailTexts) {
    EXPECT_EQ(journal_pending_bytes_text(0),
              "The journal is incomplete. No pending bytes need saving.");
    EXPECT_EQ(journal_pending_bytes_text(1), "1 bytes need a separate save.");
    EXPECT_EQ(journal_pending_bytes_text(40960), "40960 bytes need a separate save.");
    EXPECT_EQ(saved_fragment_text(512),
              "Saved fragment follows byte 512. The journal may also contain unacknowledged "
              "bytes.");
}

TEST_F(SmallWidgets, NoticeHoverBodyWithAndWithoutTheHint) {
    const std::string with_hint =
        gui_.frame([] { show_notice_hover_body("Capture stopped: the port closed.", false); });
    EXPECT_NE(with_hint.find("Capture stopped: the port closed."), std::string::npos);
    EXPECT_NE(with_hint.find("Click or press Enter for details."), std::string::npos);

    const std::string without =
        gui_.frame([] { show_notice_hover_body("Capture stopped: the port closed.", true); });
    EXPECT_NE(without.find("Capture stopped: the port closed."), std::string::npos);
    EXPECT_EQ(without.find("Click or press Enter"), std::string::npos);
}

TEST_F(SmallWidgets, ManageProfilesButtonReportsAClickOnRelease) {
    bool accent_drawn = false;
    const std::string text = gui_.frame([&] {
        draw_manage_profiles_button();
        // The returned text says nothing about colour, so the vertices are searched for the
        // accent. This has to happen inside the frame, while the window's draw list holds what the
        // button has just drawn.
        for (const ImDrawVert& v : ImGui::GetWindowDrawList()->VtxBuffer) {
            accent_drawn = accent_drawn || v.col == palette::kAccent;
        }
    });
    EXPECT_NE(text.find("Manage profiles"), std::string::npos) << text;
    EXPECT_TRUE(accent_drawn);

    const auto frames =
        testing::click_last_item(gui_, [] { return draw_manage_profiles_button(); });
    // The button must report the click once the mouse is let go, not on hover or on press. Acting
    // on the press would fail the second check.
    EXPECT_FALSE(frames.first);
    EXPECT_FALSE(frames.pressed);
    EXPECT_TRUE(frames.released);
}

TEST_F(SmallWidgets, AccessEditToggleLabelFollowsTheEditingState) {
    const std::string idle = gui_.frame([] { draw_access_edit_toggle(false); });
    EXPECT_NE(idle.find("Edit access"), std::string::npos) << idle;
    EXPECT_EQ(idle.find("Done editing"), std::string::npos);
    const std::string editing = gui_.frame([] { draw_access_edit_toggle(true); });
    EXPECT_NE(editing.find("Done editing"), std::string::npos) << editing;
    // In ImGui, "###" separates the shown label from a fixed id, which keeps a widget's identity
    // when its label changes. The marker must not turn up in the visible text.
    EXPECT_EQ(editing.find("###"), std::string::npos);

    // A click flips the state the caller keeps; the next frame shows the other label.
    bool state = false;
    // The widget holds no state of its own: it reports the click and the caller flips the value,
    // which is then passed in again on the following frame.
    testing::click_last_item(gui_, [&] {
        if (draw_access_edit_toggle(state))
            state = !state;
        return state;
    });
    EXPECT_TRUE(state);
}

TEST(UsbDeviceChoices, LabelJoinsPortLabelIdsAndSerial) {
    struct Case {
        const char* port_label;
        UsbDeviceId device;
        const char* label;
    };
    // The ids are printed as four upper-case hex digits with leading zeros, so 0x403 becomes 0403,
    // 0x00ef becomes 00EF and 0 becomes 0000. The serial is taken over as it is, including a
    // space.
    const Case cases[] = {
        {"COM7 (FTDI)", {0x403, 0x6001, "A50285BI"}, "COM7 (FTDI) · 0403:6001 · A50285BI"},
        {"/dev/ttyACM0", {0xABCD, 0x00ef, "x y"}, "/dev/ttyACM0 · ABCD:00EF · x y"},
        {"COM3", {0, 0xFFFF, "0"}, "COM3 · 0000:FFFF · 0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(usb_device_choice_label(c.port_label, c.device), c.label);
    }
}

// Each bound device is offered in table order: under its port label for auto-detect's
// choices, under its port name in the General tab's chooser.
TEST(UsbDeviceChoices, OnlyBoundDevicesAreOfferedInTableOrder) {
    UsbDiscoveryState table;
    const UsbDeviceId ftdi{0x403, 0x6001, "A50285BI"};
    const UsbDeviceId unbound{0x10C4, 0xEA60, "0001"};
    const UsbDeviceId acm{0x2E8A, 0x000A, "E66138935F"};
    // The later id is inserted first on purpose. The expected lists start with vendor 0x403, ahead
    // of 0x2E8A, so the order comes from the table's keys and not from insertion.
    table.devices[acm].binding = UsbBinding{"/dev/ttyACM0 (Pico)", "/dev/ttyACM0"};
    table.devices[ftdi].binding = UsbBinding{"COM7 (FTDI)", "COM7"};
    // This device is in the table but has no port, and it must be left out of both lists.
    table.devices[unbound].binding = std::nullopt;

    const std::vector<UsbDeviceChoice> by_label = {
        {"COM7 (FTDI) · 0403:6001 · A50285BI", ftdi},
        {"/dev/ttyACM0 (Pico) · 2E8A:000A · E66138935F", acm},
    };
    EXPECT_EQ(collect_map_entries(table), by_label);
    const std::vector<UsbDeviceChoice> by_name = {
        {"COM7 · 0403:6001 · A50285BI", ftdi},
        {"/dev/ttyACM0 · 2E8A:000A · E66138935F", acm},
    };
    EXPECT_EQ(detected_usb_adapters(table), by_name);
    EXPECT_TRUE(collect_map_entries(UsbDiscoveryState{}).empty());
    EXPECT_TRUE(detected_usb_adapters(UsbDiscoveryState{}).empty());
}

}  // namespace
}  // namespace morvel::ui
