// Popups give way the same everywhere: Escape closes a drop-down or menu, a click outside it
// reaches the control it was aimed at in the same click, a click on the drop-down's own box
// closes it, and inside a modal dialog the dialog stays.
#include "ui/widgets/popup_dismissal.hpp"

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/data_labels.hpp"
#include "ui/widgets/modal_frame.hpp"

namespace morvel::ui::testing {
namespace {

struct Probe {
    int cancels = 0;
    bool combo_open = false;
    bool modal_shown = false;

    // A drop-down and a "Cancel" button below it.
    void body() {
        combo_open = false;
        if (text_combo("##choice", "Choose")) {
            combo_open = true;
            ImGui::Selectable("One");
            ImGui::Selectable("Two");
            ImGui::EndCombo();
        }
        ImGui::Dummy(ImVec2(0.0f, 120.0f));
        if (themed_button("Cancel"))
            ++cancels;
    }
};

void draw_plain(Probe& probe) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 400));
    ImGui::Begin("Probe", nullptr, ImGuiWindowFlags_NoDecoration);
    probe.body();
    ImGui::End();
}

void draw_in_modal(Probe& probe) {
    const ModalFrame frame = host_modal("##probe_modal", true, ScreenRect{0, 0, 600, 400},
                                        [&] { probe.body(); });
    probe.modal_shown = frame != ModalFrame::NotShown;
}

TEST(PopupDismissal, EscapeAndAClickOutsideCloseTheDropDownAndTheClickCounts) {
    for (const bool in_modal : {false, true}) {
        SCOPED_TRACE(in_modal);
        Probe probe;
        FrameDriver driver(quiet_creation(), {600, 400});
        driver.draw_each_frame(
            [&](AppState&) { in_modal ? draw_in_modal(probe) : draw_plain(probe); });
        driver.frames(3);

        // Escape closes the drop-down and goes no further; the next click is taken.
        ASSERT_TRUE(driver.click("##choice"));
        driver.frame();
        ASSERT_TRUE(probe.combo_open);
        driver.press_key(ImGuiKey_Escape);
        EXPECT_FALSE(probe.combo_open);
        EXPECT_EQ(probe.modal_shown, in_modal);
        ASSERT_TRUE(driver.click("Cancel"));
        EXPECT_EQ(probe.cancels, 1);

        // A click outside the open drop-down closes it and is taken too.
        ASSERT_TRUE(driver.click("##choice"));
        driver.frame();
        ASSERT_TRUE(probe.combo_open);
        ASSERT_TRUE(driver.click("Cancel"));
        EXPECT_EQ(probe.cancels, 2);
        driver.frame();
        EXPECT_FALSE(probe.combo_open);
        EXPECT_EQ(probe.modal_shown, in_modal);

        // A click on the drop-down's own box while it is open closes it.
        ASSERT_TRUE(driver.click("##choice"));
        driver.frame();
        ASSERT_TRUE(probe.combo_open);
        const auto box = driver.find("##choice");
        ASSERT_TRUE(box);
        driver.click_at(box->centre());
        driver.frames(2);
        EXPECT_FALSE(probe.combo_open);
    }
}

}  // namespace
}  // namespace morvel::ui::testing
