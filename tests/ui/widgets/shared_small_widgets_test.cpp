// The shared small widgets' decisions: avatar initials, path label text, line breaking of
// paths, the command chip's cut and the drag badge's place; and the autosave "File limit" row
// in a real frame, whose drags stop at its bounds.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"
#include "ui/widgets/path_lines.hpp"
#include "ui/widgets/small_widgets.hpp"

namespace morvel::ui {
namespace {

TEST(AvatarInitials, FirstAndLastWordUpperCasedAtMostTwoCharacters) {
    struct Case {
        const char* name;
        const char* initials;
    };
    const Case cases[] = {
        {"ada lovelace", "AL"},
        {"  ada    lovelace  ", "AL"},           // white space before, between and after
        {"ada", "A"},                            // one word, one initial
        {"", ""},
        {"    ", ""},
        {"\t\n \u2003", ""},                     // only Unicode white space
        {"ada king lovelace", "AL"},             // middle words are ignored
        {"ada\u00A0lovelace", "AL"},             // no-break space separates words
        {"\u00DFen", "SS"},                      // sharp s upper-cases to two characters
        {"\u00DFen m\u00FCller", "SS"},          // ... which fill both places
        {"\u00E9mile zola", "\u00C9Z"},
        {"\u00FCrsula \u00DFen", "\u00DCS"},     // the second initial is cut to one character
        {"\xFF\xFEname", "\xEF\xBF\xBD"},        // an invalid byte shows as U+FFFD
    };
    for (const Case& c : cases)
        EXPECT_EQ(avatar_initials(c.name), c.initials) << "name: " << c.name;
}

TEST(PathLabel, ShowsTheNativePathWithInvalidBytesReplaced) {
    EXPECT_EQ(path_label_text("/home/op/logs/bench.log"), "/home/op/logs/bench.log");
    EXPECT_EQ(path_label_text(std::string("/tmp/a\xFFz.morvel")), "/tmp/a\xEF\xBF\xBDz.morvel");
    // Forward slashes stay: this is the system's own separator.
    EXPECT_EQ(path_label_text("//?/C:/x"), "//?/C:/x");
}

TEST(PathLabel, BreaksBeforeSeparatorsThenInNamesAfterPunctuationThenAnywhere) {
    auto width_of = [](std::string_view s) { return static_cast<float>(s.size()); };
    // A file name that fits a line is never cut.
    EXPECT_EQ(break_path_lines("/data/captures/bench-01.mvlraw", 20.0f, width_of),
              (std::vector<std::string>{"/data/captures", "/bench-01.mvlraw"}));
    EXPECT_EQ(break_path_lines("C:\\Morvel\\bench.log", 12.0f, width_of),
              (std::vector<std::string>{"C:\\Morvel", "\\bench.log"}));
    // A name wider than a line breaks after its punctuation, else between characters.
    EXPECT_EQ(break_path_lines("/home/op/a.log", 5.0f, width_of),
              (std::vector<std::string>{"/home", "/op", "/a.", "log"}));
    EXPECT_EQ(break_path_lines("Morvel-5b70ac74-0.mvlraw", 20.0f, width_of),
              (std::vector<std::string>{"Morvel-5b70ac74-0.", "mvlraw"}));
    EXPECT_EQ(break_path_lines("Morvel-5b70ac74e0ffa9_9f32.mvlraw", 12.0f, width_of),
              (std::vector<std::string>{"Morvel-", "5b70ac74e0ff", "a9_9f32.", "mvlraw"}));
    EXPECT_EQ(break_path_lines("abc", 0.5f, width_of), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(break_path_lines("", 10.0f, width_of).empty());
    // Multi-byte characters are never split.
    auto chars = [](std::string_view s) {
        float n = 0;
        for (unsigned char c : s)
            n += (c & 0xC0) != 0x80 ? 1.0f : 0.0f;
        return n;
    };
    EXPECT_EQ(break_path_lines("\u00E4\u00F6\u00FC", 2.0f, chars),
              (std::vector<std::string>{"\u00E4\u00F6", "\u00FC"}));
}

TEST(CommandChip, LongCommandsAreCutWithAnEllipsisThatFits) {
    auto chars = [](std::string_view s) {
        float n = 0;
        for (unsigned char c : s)
            n += (c & 0xC0) != 0x80 ? 1.0f : 0.0f;
        return n;
    };
    EXPECT_EQ(fit_chip_text("AT+GMR", 10.0f, chars), "AT+GMR");
    EXPECT_EQ(fit_chip_text("AT+GMR", 6.0f, chars), "AT+GMR");
    EXPECT_EQ(fit_chip_text("AT+CWJAP", 6.0f, chars), "AT+CW…");
    EXPECT_EQ(fit_chip_text("\u00E4\u00E4\u00E4\u00E4", 3.0f, chars), "\u00E4\u00E4…");
    EXPECT_EQ(fit_chip_text("abc", 0.5f, chars), "…");
}

TEST(DragBadge, SitsTenPointsInFromTheRightAndEightBelowTheTop) {
    const DragBadgeRect badge = drag_badge_rect(ImVec2(100, 50), ImVec2(400, 300), ImVec2(60, 14));
    EXPECT_EQ(badge.max.x, 390.0f);
    EXPECT_EQ(badge.min.x, 390.0f - 76.0f);
    EXPECT_EQ(badge.min.y, 58.0f);
    EXPECT_EQ(badge.max.y, 58.0f + 22.0f);
}

// Dragging the limit past 4096 or below 1 changes nothing and records nothing; a frame without
// a change records nothing; a drag within the bounds records the new limit for the monitor.
TEST(AutosaveLimitRowFrames, DragsStopAtTheBoundsAndOnlyAChangeIsRecorded) {
    struct Case {
        const char* name;
        std::uint64_t limit;
        float drag;  // points to the right
        bool recorded;
    };
    const Case cases[] = {
        {"above 4096", 4096, 150.0f, false},
        {"below 1", 1, -150.0f, false},
        {"within the bounds", 100, 40.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FrameDriver driver(testing::quiet_creation());
        std::vector<SessionAction> actions;
        driver.draw_each_frame([&](AppState&) {
            ImGui::SetNextWindowPos(ImVec2(100, 100));
            ImGui::SetNextWindowSize(ImVec2(400, 100));
            ImGui::Begin("Limit probe", nullptr, ImGuiWindowFlags_NoSavedSettings);
            show_autosave_limit_row(c.limit, 7, actions);
            ImGui::End();
        });
        driver.frames(2);
        EXPECT_TRUE(actions.empty());
        const std::optional<testing::FoundItem> field = driver.find("##file_limit");
        ASSERT_TRUE(field.has_value());
        const ImVec2 centre = field->centre();
        driver.drag(centre, ImVec2(centre.x + c.drag, centre.y));
        EXPECT_EQ(!actions.empty(), c.recorded);
        for (const SessionAction& action : actions) {
            const auto* set = std::get_if<session_action::SetAutosaveLimit>(&action);
            ASSERT_NE(set, nullptr);
            EXPECT_EQ(set->monitor_id, 7u);
            EXPECT_GT(set->megabytes, c.limit);
            EXPECT_LE(set->megabytes, 4096u);
        }
    }
}

}  // namespace
}  // namespace morvel::ui
