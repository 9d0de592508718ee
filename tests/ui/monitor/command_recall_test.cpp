// Command recall: which chips the strip shows in which order, the row's widths, the empty
// label, and the device shortcuts read from the preferences store's ranking.
#include "ui/monitor/command_recall.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvel::ui {
namespace {

using RecallChipKind = RecallChip::Kind;

// The last field, the separator flag, is fixed to false, so an expected shortcut chip never
// carries a separator.
RecallChip shortcut(std::string command, std::string name) {
    return {RecallChipKind::DeviceShortcut, std::move(command), std::move(name), false};
}
// The name stays empty because a recent command has only its text. The flag is set in the cases
// below just for the first recent chip that follows shortcuts; without shortcuts no chip has it.
RecallChip recent(std::string command, bool separator = false) {
    return {RecallChipKind::Recent, std::move(command), {}, separator};
}

TEST(CommandRecall, ChipsShortcutsFirstThenTheNewestRecentCommands) {
    std::vector<std::string> twelve;
    // The newest command is at the back, so the expected chips read this list from its end: cmd12
    // down to cmd5 makes eight, and cmd4 to cmd1 are left out.
    for (int i = 1; i <= 12; ++i)
        twelve.push_back("cmd" + std::to_string(i));  // oldest first

    struct Case {
        const char* name;
        std::vector<DeviceCommand> shortcuts;
        std::vector<std::string> recent;
        std::vector<RecallChip> chips;
    };
    // In the last case the walk starts at the newest entry. "AT+RST " with its trailing space
    // differs from the shortcut and counts as one, "AT+RST" is skipped, and r8 to r2 add seven.
    // That makes eight, so r1 drops out.
    const Case cases[] = {
        {"nothing at all", {}, {}, {}},
        {"twelve recent: the newest eight, newest first",
         {},
         twelve,
         {recent("cmd12"), recent("cmd11"), recent("cmd10"), recent("cmd9"), recent("cmd8"),
          recent("cmd7"), recent("cmd6"), recent("cmd5")}},
        {"shortcuts only", {{"Version", "AT+GMR"}}, {}, {shortcut("AT+GMR", "Version")}},
        {"a recent command equal to a shortcut is shown once, as the shortcut; one differing "
         "only in case stays, after a separator",
         {{"Version", "AT+GMR"}, {"Reset", "AT+RST"}},
         {"at+gmr", "AT+GMR", "AT"},
         {shortcut("AT+GMR", "Version"), shortcut("AT+RST", "Reset"), recent("AT", true),
          recent("at+gmr")}},
        {"skipped duplicates do not use up the eight",
         {{"Reset", "AT+RST"}},
         {"r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "AT+RST", "AT+RST "},
         {shortcut("AT+RST", "Reset"), recent("AT+RST ", true), recent("r8"), recent("r7"),
          recent("r6"), recent("r5"), recent("r4"), recent("r3"), recent("r2")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole lists are compared, so a wrong order, an extra chip or a misplaced separator fails
        // as much as a wrong command.
        EXPECT_EQ(recall_chips(c.shortcuts, c.recent), c.chips);
    }
}

TEST(CommandRecall, RowWidthsAndTheEmptyLabel) {
    struct Case {
        float available;
        bool shortcuts;
        RecallRowWidths widths;
    };
    // Each expected pair is the strip, then the part beside it. That part asks for 48% of the
    // width without shortcuts (500 gives 240) and 30% with them (1000 gives 300). The strip gets
    // the rest less the gap of 8. At 100 the rest is only 10, so the strip's minimum of 40 wins
    // and the two together exceed the available width.
    const Case cases[] = {
        {1000, false, {1000 - 340 - 8, 340}},  // 480 clamps to 340
        {1000, true, {1000 - 300 - 8, 300}},
        {500, false, {500 - 240 - 8, 240}},
        {200, true, {200 - 82 - 8, 82}},  // 60 clamps up to 82
        {100, false, {40, 82}},           // the strip never below 40
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.available);
        EXPECT_EQ(recall_row_widths(c.available, c.shortcuts, 8), c.widths);
    }
    // The two calls pin the boundary: 110 itself already gets the long label.
    EXPECT_STREQ(empty_history_label(109.9f), "No history");
    EXPECT_STREQ(empty_history_label(110.0f), "No command history");
}

// The lookup against the profile list: the first profile with the id, the positions of its
// ranking entry in order, positions past the end of its commands skipped.
TEST(CommandRecall, DeviceShortcutsFollowTheStoresRanking) {
    PreferencesStoreState store = make_preferences_store({});
    auto stored = std::make_shared<StoredPreferences>();
    DeviceProfile esp32;
    esp32.id = "esp32";
    esp32.commands = {
        {"Version", "AT+GMR"}, {"Reset", "AT+RST"}, {"Ping", "AT"}, {"Scan", "AT+CWLAP"}};
    DeviceProfile three;
    three.id = "three";
    three.commands = {{"A", "a"}, {"B", "b"}, {"C", "c"}};
    // The copy keeps the id "three" and also has three commands, so positions 2 and 0 are valid in
    // it too. A lookup that took the later profile would return "Twin" entries instead of C and A.
    DeviceProfile twin = three;  // a later profile with the same id is never used
    twin.commands = {{"Twin", "twin"}, {"Twin", "twin"}, {"Twin", "twin"}};
    DeviceProfile unranked;
    unranked.id = "unranked";
    unranked.commands = {{"X", "x"}};
    stored->preferences.device_profiles = {esp32, three, twin, unranked};
    store.stored = stored;
    // Positions count from 0 into the profile's commands: 3 is Scan, 0 is Version, 2 is Ping.
    // Reset, at 1, is not ranked and so must not appear.
    store.shortcuts["esp32"] = {3, 0, 2};
    store.shortcuts["three"] = {2, 0, 7};
    store.shortcuts["gone"] = {0};

    using Commands = std::vector<DeviceCommand>;
    const struct {
        const char* name;
        std::optional<std::string> profile;
        Commands expected;
    } cases[] = {
        {"ranked order", "esp32", {{"Scan", "AT+CWLAP"}, {"Version", "AT+GMR"}, {"Ping", "AT"}}},
        {"position past the end skipped, order kept, first profile",
         "three",
         {{"C", "c"}, {"A", "a"}}},
        {"no profile", std::nullopt, {}},
        {"ranking of a deleted profile", "gone", {}},
        {"profile without ranking", "unranked", {}},
        {"ids are exact", "ESP32", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(collect_indexed_items_for_name(store, c.profile), c.expected);
    }

    // A stale position (the profile lost commands since the ranking) is passed over.
    store.shortcuts["esp32"] = {9, 1};
    // Position 9 lies past the four commands and 1 is Reset. The loop above queried the same store
    // under another ranking, so an answer remembered from there would fail here.
    EXPECT_EQ(collect_indexed_items_for_name(store, std::string("esp32")),
              (Commands{{"Reset", "AT+RST"}}));
}

}  // namespace
}  // namespace morvel::ui
