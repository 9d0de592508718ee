// Screenshots for a look by eye: the record table with a record of every level (one selected)
// and the icon gallery, drawn in the program's real window under the test display.
#include <gtest/gtest.h>

#include <imgui.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/preferences/preferences_worker.hpp"
#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"
#include "ui/at_each_scale.hpp"
#include "ui/monitor/record_row_cells.hpp"
#include "ui/monitor/record_table.hpp"
#include "ui/monitor/record_table_rules.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/icons.hpp"

namespace morvel::ui::testing {
namespace {


// Position and size are set before Begin because Dear ImGui applies them to the next window
// opened. The body runs between Begin and End, so whatever it draws lands in this undecorated
// window.
void sheet(const char* name, ImVec2 pos, ImVec2 size, const std::function<void()>& body) {
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, palette::kCentralFill);
    ImGui::Begin(name, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    // Begin has already painted the background with the pushed colour, so popping here keeps it
    // from any window the body opens.
    ImGui::PopStyleColor();
    body();
    ImGui::End();
}

using RecordTableScreens = AtEachScale;

TEST_P(RecordTableScreens, RecordTableWithEveryLevel) {
    FrameDriver driver(quiet_creation(), scaled({900, 360}));
    morvel::ui::RetainedRecords records;
    const char* messages[] = {
        "[boot][wifi] connect failed: auth timeout after 3 retries",
        "[net] rssi low · -82 dBm, roaming…",
        "[app] started in 412 ms",
        "[ota] chunk 12/40 written, crc 0x3F2A91C4",
        "[i2c] probe 0x48 → ack",
        "plain device output without a level word",
    };
    const LogLevel levels[] = {LogLevel::Error, LogLevel::Warn,    LogLevel::Info,
                               LogLevel::Debug, LogLevel::Verbose, LogLevel::Log};
    // Twelve records walk both six-entry arrays in step, so each level appears twice. With i = 2
    // the record has id 3 and level Info, and it is the one selected below.
    for (std::uint64_t i = 0; i < 12; ++i) {
        LogRecord r;
        r.id = i + 1;
        // The seconds digit wraps after ten records while the milliseconds keep rising: i = 9
        // gives 14:03:09.119, i = 10 gives 14:03:00.120.
        r.set_timestamp("14:03:0" + std::to_string(i % 10) + ".1" + std::to_string(10 + i));
        r.level = levels[i % 6];
        r.set_message(messages[i % 6]);
        records.push_back(std::make_shared<const LogRecord>(r));
    }
    // The table reaches this state through the pointers in its view, so it lives outside the
    // lambda and carries over from one frame to the next.
    std::unordered_set<std::uint64_t> selection = {3};
    bool follow = false;
    std::uint8_t newest = 0, jump_frames = 0;
    std::optional<std::uint64_t> jump;
    auto draw = [&](AppState&) {
        sheet("##record_table_sheet", ImVec2(0, 0), ImVec2(900, 360), [&] {
            RecordTableInputs in;
            in.monitor_id = 1;
            in.records = &records;
            in.table_height = 340;
            in.view = {&selection, &follow, &newest, &jump, &jump_frames};
            show_record_table(in);
        });
    };
    driver.frame(draw);
    driver.frame(draw);
    const auto path = driver.screenshot("record_table", draw);
    EXPECT_TRUE(std::filesystem::exists(path));

    // A row's menu with two rows selected: "Copy row", the separator, "Copy all selected".
    selection = {3, 5};
    // The click and the plain frame() below are given no draw function, so the table has to be
    // registered to stay on screen while its menu opens.
    driver.draw_each_frame(draw);
    driver.click_at(ImVec2(300.0f, 60.0f), 1);
    driver.frame();
    ASSERT_TRUE(driver.find("Copy row").has_value());
    // The count in the label covers ids 3 and 5, so this also checks that the right-click kept
    // both rows selected.
    ASSERT_TRUE(driver.find("Copy all selected rows (2)").has_value());
    driver.screenshot("record_table_row_menu", draw);
    // The registered lambda refers to locals that are destroyed before the driver, which was
    // declared first, so it is dropped here.
    driver.draw_each_frame({});
}
MORVEL_AT_EACH_SCALE(RecordTableScreens);

// The gap in pixels, along the row's middle lines, between the last pixel of the time text
// (light grey) and the first of the INF chip's border (green), right of the row number's box.
float time_to_chip_gap(const FrameDriver& driver, const FoundItem& row) {
    // Near-equal channels count as grey, and the floor of 90 leaves out a dark background: 180,
    // 185, 190 passes, 40, 42, 45 does not.
    const auto grey = [](std::array<unsigned char, 4> p) {
        return p[0] > 90 && std::abs(p[0] - p[1]) < 16 && std::abs(p[1] - p[2]) < 16;
    };
    const auto green = [](std::array<unsigned char, 4> p) { return p[1] > p[0] + 30; };
    const float middle = std::floor((row.min.y + row.max.y) / 2.0f);
    float chip = -1.0f;
    float text_end = -1.0f;
    // Columns are scanned left to right and the scan ends at the first with a green pixel, so
    // text_end is left at the last grey column met. Starting past the number box keeps the row
    // number's own digits from counting as time text.
    for (float x = row.min.x + kRowNumberBoxWidth + 4.0f; x < row.max.x && chip < 0; x += 1.0f) {
        for (float y = middle - 4.0f; y <= middle + 4.0f; y += 1.0f) {
            const auto p = driver.pixel(x, y);
            // Grey pixels higher in this same column may already have set text_end to x; text
            // touching the chip then gives a gap of 0.
            if (green(p)) {
                chip = x;
                break;
            }
            if (grey(p))
                text_end = x;
        }
    }
    // A missing chip makes the result zero or negative, but missing text would make it falsely
    // large (chip + 1), so both finds are checked here.
    EXPECT_GT(chip, 0.0f);
    EXPECT_GT(text_end, 0.0f);
    return chip - text_end;
}

// A time of either form, local or UTC, keeps clear of the level chip that follows it.
TEST(RecordRowTimes, TimesOfEitherFormKeepClearOfTheLevelChip) {
    FrameDriver driver(quiet_creation(), FrameDriverOptions{900, 200});
    // The pointer rests in the bottom right corner, away from the sampled pixels, so that no hover
    // highlight alters their colours.
    driver.move_mouse(ImVec2(890.0f, 190.0f));
    for (const char* time : {"14:03:08.888", "2026-12-16 14:38:48.888Z"}) {
        SCOPED_TRACE(time);
        morvel::ui::RetainedRecords records;
        for (std::uint64_t i = 0; i < 3; ++i) {
            LogRecord r;
            r.id = i + 1;
            r.set_timestamp(time);
            r.level = LogLevel::Info;
            r.set_message("[app] started in 412 ms");
            records.push_back(std::make_shared<const LogRecord>(r));
        }
        std::unordered_set<std::uint64_t> selection;
        bool follow = false;
        std::uint8_t newest = 0, jump_frames = 0;
        std::optional<std::uint64_t> jump;
        auto draw = [&](AppState&) {
            sheet("##record_times_sheet", ImVec2(0, 0), ImVec2(900, 200), [&] {
                RecordTableInputs in;
                in.monitor_id = 1;
                in.records = &records;
                in.table_height = 180;
                in.view = {&selection, &follow, &newest, &jump, &jump_frames};
                show_record_table(in);
            });
        };
        driver.frame(draw);
        driver.frame(draw);
        // The local form is exactly 12 characters and the UTC form 24, so the length picks a
        // separate picture name for each pass.
        driver.screenshot(std::string_view(time).size() > 12 ? "record_table_utc_times"
                                                              : "record_table_local_times",
                          draw);
        const auto row = driver.find("##row");
        ASSERT_TRUE(row);
        EXPECT_GE(time_to_chip_gap(driver, *row), 8.0f);
    }
}

TEST(MonitorScreenshots, IconGallery) {
    FrameDriver driver(quiet_creation(), FrameDriverOptions{760, 200});
    auto draw = [&](AppState&) {
        sheet("##icon_gallery", ImVec2(0, 0), ImVec2(760, 200), [&] {
            // The draw list takes screen coordinates while SetCursorPos below takes window ones;
            // they agree here because the sheet sits at 0, 0.
            ImDrawList* list = ImGui::GetWindowDrawList();
            for (int i = 0; i < kIconKindCount; ++i) {
                // Each icon takes 28 pixels and a gap of 10, so icon 3 starts at x = 128. The
                // 760-pixel sheet holds 19 icons; a twentieth would end at 764.
                const float x = 14.0f + static_cast<float>(i) * 38.0f;
                paint_icon(ImVec2(x, 20), ImVec2(x + 28, 48), static_cast<IconKind>(i),
                           palette::kLightText);
                // The half-size copy is inset by 7 on each side, which centres its 14 pixels under
                // the large icon.
                paint_icon(ImVec2(x + 7, 70), ImVec2(x + 21, 84), static_cast<IconKind>(i),
                           palette::kSecondaryText);
                list->AddRect(ImVec2(x, 20), ImVec2(x + 28, 48), palette::kStroke);
            }
            ImGui::SetCursorPos(ImVec2(14, 110));
            icon_button(IconKind::Follow, "Follow incoming logs", 28, 28, true);
            ImGui::SameLine();
            icon_button(IconKind::Copy, "Copy all retained logs", 28, 28, false);
            ImGui::SameLine();
            icon_button(IconKind::Close, "Close", 40, 24, false);
        });
    };
    driver.frame(draw);
    driver.frame(draw);
    EXPECT_TRUE(std::filesystem::exists(driver.screenshot("icon_gallery", draw)));
}

}  // namespace
}  // namespace morvel::ui::testing
