// The copy text of a monitor's records and the port picker's choice.
#include "app/session/monitors/monitor_copy_text.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "app/session/monitors/monitor_port_choice.hpp"

namespace morvel {
namespace {

// Copied lines are built from the message, so tests that do not filter can leave the raw line
// empty. The record is handed out as const, as the retained list holds it.
std::shared_ptr<const LogRecord> copy_text_record(std::uint64_t id, const char* timestamp,
                                                  LogLevel level, const char* message,
                                                  const char* raw = "") {
    auto r = std::make_shared<LogRecord>();
    r->id = id;
    r->set_timestamp(timestamp);
    r->level = level;
    r->set_message(message);
    r->set_raw(raw);
    return r;
}

// Takes every record given, past any selection, search or level filter, so only the line format is
// under test.
std::string copy_text_of(const RecordHandles& records) {
    return format_rows_for_copy(all_rows_to_copy(records));
}

// Rows are joined by a line break with none after the last, and no rows give an empty string. A
// timestamp that is not a time is copied as it stands.
TEST(MonitorCopyText, LinesCarryTimestampLevelCodeAndMessage) {
    EXPECT_EQ(format_rows_for_copy({}), "");
    EXPECT_EQ(copy_text_of({copy_text_record(1, "10:00:00.000", LogLevel::Info, "boot"),
                            copy_text_record(2, "unknown", LogLevel::Error, "fail")}),
              "[10:00:00.000] [INF] boot\n[unknown] [ERR] fail");
    std::string codes;
    // Each level is copied by itself and closed with a bar, so the one string pins both the code
    // of each level and the order of the list.
    for (LogLevel level : kLogLevels) {
        codes += copy_text_of({copy_text_record(1, "t", level, "m")}) + "|";
    }
    EXPECT_EQ(codes, "[t] [ERR] m|[t] [WRN] m|[t] [INF] m|[t] [DBG] m|[t] [VRB] m|[t] [LOG] m|");
}

TEST(MonitorCopyText, SelectedRowsOrTheFilteredView) {
    MonitorSession m;
    m.retained = {copy_text_record(1, "t", LogLevel::Warn, "USB attached", "W: USB attached"),
                  copy_text_record(2, "t", LogLevel::Debug, "probe", "D: usb probe"),
                  copy_text_record(3, "t", LogLevel::Error, "fault", "E: fault"),
                  copy_text_record(4, "t", LogLevel::Info, "ready", "I: ready")};
    struct Case {
        const char* name;
        // When not empty, the selection overrides the search, the level filter and Exclude. The
        // set has no order of its own: {4, 1, 3} is copied as 1, 3, 4, the order of the retained
        // records.
        std::unordered_set<std::uint64_t> selection;
        // Blanks around the query are dropped and case is ignored, so " usb " finds "USB
        // attached", and a query of blanks alone counts as none.
        const char* search;
        bool show_warn;
        bool pane_open;  // the search results pane is shown
        bool excludes;   // with Exclude chosen
        const char* copied;
    };
    // Level and query both apply. With warnings hidden, the pane open, Exclude chosen and the
    // query "fault", record 1 falls to the level filter and record 3 to the query, which leaves 2
    // and 4. Exclude counts only while the pane is open; with it closed, the same setting copies
    // the matches.
    const Case cases[] = {
        {"the selection in retained order, hidden or not",
         {4, 1, 3},
         "zzz",
         false,
         true,
         true,
         "[t] [WRN] USB attached\n[t] [ERR] fault\n[t] [INF] ready"},
        {"no query keeps every level-passing record",
         {},
         "  ",
         true,
         true,
         true,
         "[t] [WRN] USB attached\n[t] [DBG] probe\n[t] [ERR] fault\n[t] [INF] ready"},
        {"a hidden level stays out, Debug always passes",
         {},
         " usb ",
         false,
         false,
         false,
         "[t] [DBG] probe"},
        {"no pane, even with Exclude: the matches",
         {},
         "USB",
         true,
         false,
         true,
         "[t] [WRN] USB attached\n[t] [DBG] probe"},
        {"the pane with Exclude: the rows without the query",
         {},
         "usb",
         true,
         true,
         true,
         "[t] [ERR] fault\n[t] [INF] ready"},
        {"the pane with Exclude within the level filter",
         {},
         "fault",
         false,
         true,
         true,
         "[t] [DBG] probe\n[t] [INF] ready"},
        {"the pane with Include: the matches",
         {},
         "usb",
         true,
         true,
         false,
         "[t] [WRN] USB attached\n[t] [DBG] probe"},
        {"the message matches when the raw line does not",
         {},
         "READY",
         true,
         false,
         false,
         "[t] [INF] ready"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one monitor, so every setting a case relies on must be written here; one
        // left out would carry over from the case before.
        m.selection = c.selection;
        m.search_text = c.search;
        m.show_warn = c.show_warn;
        m.search_panel_open = c.pane_open;
        m.filter_excludes = c.excludes;
        EXPECT_EQ(format_rows_for_copy(selected_rows_to_copy(m)), c.copied);
    }
}

// Folding only ASCII letters would leave É and é different, and trimming only ASCII blanks would
// leave the em space in the query; either way nothing would match. The copied line keeps the
// record's own case.
TEST(MonitorCopyText, QueriesFoldUnicodeCase) {
    MonitorSession m;
    m.retained = {copy_text_record(1, "t", LogLevel::Log, "ÉTAT prêt", "ÉTAT prêt")};
    m.search_text =
        "\xE2\x80\x83"
        "état";  // an em space before it
    EXPECT_EQ(format_rows_for_copy(selected_rows_to_copy(m)), "[t] [LOG] ÉTAT prêt");
}

TEST(MonitorPortChoice, TypingAPortForgetsTheConnectedPortAndNote) {
    MonitorSession m;
    m.connected_port_name = "COM3";
    m.auto_detect_note = AutoDetectNote{"Connected to the detected device", {}};
    // The new name replaces the port, and what belonged to the old one is dropped, so neither the
    // connected port nor the note can describe a port that is no longer chosen.
    set_monitor_port_name(m, "COM7");
    EXPECT_EQ(m.port_name, "COM7");
    EXPECT_FALSE(m.connected_port_name);
    EXPECT_FALSE(m.auto_detect_note);
}

TEST(MonitorPortChoice, PickingADetectedPort) {
    const DetectedPortChoice com3{"usb-0403-6001-A1", "FT232R (COM3)", "COM3"};
    struct Case {
        const char* name;
        std::function<void(MonitorSession&)> prepare;
        const char* port;                // afterwards
        std::optional<std::string> key;  // afterwards
        // In these cases the note goes exactly when the pick writes the port name, and stays when
        // only the key changes or nothing does.
        bool note_kept;
    };
    // Port names are compared without regard to case. An idle monitor on "com3" with another key
    // takes the entry's spelling "COM3", while one capturing on "com3" counts as the same port: it
    // keeps its spelling and takes only the key. A capture on COM4 is another port, so the pick is
    // ignored.
    const Case cases[] = {
        {"an idle monitor takes the port and key", [](MonitorSession&) {}, "COM3",
         "usb-0403-6001-A1", false},
        {"the same key and port in another case change nothing",
         [](MonitorSession& m) {
             m.port_name = "com3";
             m.detected_device_key = "usb-0403-6001-A1";
         },
         "com3", "usb-0403-6001-A1", true},
        {"another key with the same port takes the entry's port",
         [](MonitorSession& m) {
             m.port_name = "com3";
             m.detected_device_key = "other";
         },
         "COM3", "usb-0403-6001-A1", false},
        {"a capture on COM4 changes nothing",
         [](MonitorSession& m) {
             m.port_name = "COM4";
             m.capture_port_name = "COM4";
             m.connected = true;
         },
         "COM4", std::nullopt, true},
        {"a capture on com3 only takes the key",
         [](MonitorSession& m) {
             m.port_name = "com3";
             m.capture_port_name = "com3";
         },
         "com3", "usb-0403-6001-A1", true},
        {"a closing monitor changes nothing",
         [](MonitorSession& m) { m.close_state = MonitorDraining{}; }, "", std::nullopt, true},
        {"a shared recording changes nothing",
         [](MonitorSession& m) {
             m.source_kind = MonitorSourceKind::SharedRecording;
             m.capture_port_name = "COM3";
         },
         "", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MonitorSession m;
        // Planted before the pick, since a missing note afterwards means something only if there
        // was one.
        m.auto_detect_note = AutoDetectNote{"note", {}};
        c.prepare(m);
        select_detected_port(m, com3);
        EXPECT_EQ(m.port_name, c.port);
        EXPECT_EQ(m.detected_device_key, c.key);
        EXPECT_EQ(m.auto_detect_note.has_value(), c.note_kept);
    }
}

}  // namespace
}  // namespace morvel
