// The settings screens' width thresholds and the texts that depend on the draft.
#include "ui/settings/settings_layout.hpp"

#include <gtest/gtest.h>

#include "ui/settings/device_profiles_card.hpp"
#include "ui/settings/general_sections.hpp"
#include "ui/settings/settings_form_rows.hpp"

namespace morvel::ui {
namespace {

TEST(SettingsLayout, PageMarginsAndHeader) {
    // The three widest rows leave the same content column: 1144 - 2 * 32, 1200 - 2 * 60 and 2000 -
    // 2 * 460 all give 1080. The margin therefore holds at 32 up to 1144 and then takes half of
    // the extra width, while 739 and 740 pin the jump from 14 to 32.
    const struct {
        float width;
        float margin;
    } margins[] = {{739, 14}, {740, 32}, {1144, 32}, {1200, 60}, {2000, 460}};
    for (const auto& c : margins)
        EXPECT_FLOAT_EQ(settings_page_side_margin(c.width), c.margin) << c.width;

    EXPECT_TRUE(settings_header_shares_row(790));
    EXPECT_FALSE(settings_header_shares_row(789));
    // Where the row is shared, the column is 308 points narrower than the header: 1000 - 308 = 692
    // and 790 - 308 = 482. At 500 the row is not shared, and the same subtraction would give 192,
    // so the expected 250 pins a separate rule for narrow pages.
    EXPECT_FLOAT_EQ(settings_header_column_width(1000), 692);
    EXPECT_FLOAT_EQ(settings_header_column_width(790), 482);
    EXPECT_FLOAT_EQ(settings_header_column_width(500), 250);
    EXPECT_TRUE(settings_header_has_subtitle(360));
    EXPECT_FLOAT_EQ(settings_header_title_points(360), 25);
    EXPECT_FALSE(settings_header_has_subtitle(359));
    EXPECT_FLOAT_EQ(settings_header_title_points(359), 19);
    EXPECT_FLOAT_EQ(settings_action_spacing(270), 14);
    EXPECT_FLOAT_EQ(settings_action_spacing(269), 7);
}

TEST(SettingsLayout, CardsAndGrids) {
    // Each pair asks for a threshold and the whole number just below it, so a comparison changed
    // from >= to > fails at the larger value. With > 600, a 600-point card would still get 14.
    EXPECT_FLOAT_EQ(settings_card_title_space(599), 14);
    EXPECT_FLOAT_EQ(settings_card_title_space(600), 26);
    EXPECT_FLOAT_EQ(settings_tab_card_margin(599), 12);
    EXPECT_FLOAT_EQ(settings_tab_card_margin(600), 20);
    EXPECT_EQ(general_grid_columns(549), 1u);
    EXPECT_EQ(general_grid_columns(550), 2u);
    EXPECT_EQ(serial_grid_columns(439), 1u);
    EXPECT_EQ(serial_grid_columns(440), 2u);
    EXPECT_EQ(serial_grid_columns(719), 2u);
    EXPECT_EQ(serial_grid_columns(720), 3u);
    EXPECT_FALSE(logging_fields_side_by_side(419));
    EXPECT_TRUE(logging_fields_side_by_side(420));
    EXPECT_FALSE(profile_fields_side_by_side(479));
    EXPECT_TRUE(profile_fields_side_by_side(480));
    EXPECT_FLOAT_EQ(settings_notice_card_margin(379), 16);
    EXPECT_FLOAT_EQ(settings_notice_card_margin(380), 24);
    EXPECT_FLOAT_EQ(settings_section_card_margin(349), 16);
    EXPECT_FLOAT_EQ(settings_section_card_margin(350), 20);
}

TEST(SettingsLayout, WidthsOfChoosersRailAndChip) {
    EXPECT_FLOAT_EQ(profile_picker_width(100), 96);
    EXPECT_FLOAT_EQ(profile_picker_width(400), 270);
    EXPECT_FLOAT_EQ(profile_picker_width(900), 420);
    EXPECT_FLOAT_EQ(detected_port_chooser_width(300), 300);
    EXPECT_FLOAT_EQ(detected_port_chooser_width(500), 360);
    EXPECT_FLOAT_EQ(usb_device_chooser_width(500), 420);
    // A row of 300 leaves the rail 222, which is 78 less. The same subtraction at 100 would leave
    // 22, so the expected 40 shows a lower bound taking over.
    EXPECT_FLOAT_EQ(row_limit_rail_width(300), 222);
    EXPECT_FLOAT_EQ(row_limit_rail_width(100), 40);
    EXPECT_FLOAT_EQ(autosave_path_text_width(30), 24);
    EXPECT_FLOAT_EQ(usb_chip_title_limit(20), 1);
    // The chip adds 27 points to its 150-point content, giving 177 when 400 are available. With
    // 160 available that no longer fits, and the available width wins.
    EXPECT_FLOAT_EQ(usb_chip_width(150, 400), 177);
    EXPECT_FLOAT_EQ(usb_chip_width(150, 160), 160);
}

TEST(SettingsTexts, UsbChooserAvailabilityAndSizes) {
    const UsbDeviceId remembered{0x10C4, 0xEA60, "0001"};
    const std::vector<UsbDeviceChoice> adapters{
        {usb_device_choice_label("COM5", remembered), remembered}};
    EXPECT_EQ(adapters[0].label, "COM5 · 10C4:EA60 · 0001");
    EXPECT_EQ(usb_availability_text(remembered, adapters), "Available · COM5 · 10C4:EA60 · 0001");
    // Same vendor and product, another serial: another device.
    const UsbDeviceId other{0x10C4, 0xEA60, "0002"};
    EXPECT_EQ(usb_availability_text(other, adapters), "Currently unavailable");
    EXPECT_FALSE(usb_device_available(other, adapters));
    EXPECT_EQ(usb_device_identity_text(remembered), "10C4:EA60 · 0001");

    // Two independent conditions bring up the device rows: detection being enabled, or a device
    // being remembered while detection is off. The chooser's wording follows the remembered
    // device, not the switch.
    AutoDetectPreferences auto_detect;
    EXPECT_FALSE(auto_detect_device_rows_shown(auto_detect));
    EXPECT_STREQ(usb_chooser_text(auto_detect), "Choose USB device…");
    auto_detect.enabled = true;
    EXPECT_TRUE(auto_detect_device_rows_shown(auto_detect));
    auto_detect = AutoDetectPreferences{false, remembered};
    EXPECT_TRUE(auto_detect_device_rows_shown(auto_detect));
    EXPECT_STREQ(usb_chooser_text(auto_detect), "Change USB device…");

    EXPECT_EQ(log_size_closed_text(25), "25 MB (auto-rotate)");
    EXPECT_EQ(log_size_closed_text(300), "300 MB (auto-rotate)");
    EXPECT_EQ(scale_text(125), "125%");

    DeviceProfile profile;
    EXPECT_STREQ(command_import_button_label(profile), "Import CSV…");
    profile.commands.push_back({"Attention", "AT"});
    EXPECT_STREQ(command_import_button_label(profile), "Replace CSV…");

    // The argument is the section's position on the page, and the code is a separate number:
    // position 1 has code 3 and position 2 has code 2. Neither can stand in for the other.
    EXPECT_STREQ(settings_section_title(0), "Organization");
    EXPECT_EQ(settings_section_code(0), 1);
    EXPECT_STREQ(settings_section_title(1), "Team members");
    EXPECT_EQ(settings_section_code(1), 3);
    EXPECT_STREQ(settings_section_title(2), "Your invitations");
    EXPECT_EQ(settings_section_code(2), 2);
}

}  // namespace
}  // namespace morvel::ui
