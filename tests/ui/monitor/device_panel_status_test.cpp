// The decisions of the device monitor panel: which raw capture state and decision show, which
// autosave status line wins, which notice the raw capture section takes, and the chip rules
// (geometry, elision, placement of the details, the tooltip hold-back).
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ui/monitor/autosave_section.hpp"
#include "ui/monitor/autosave_status.hpp"
#include "ui/monitor/details_chip.hpp"
#include "ui/monitor/device_monitor_panel.hpp"
#include "ui/monitor/raw_capture_section.hpp"
#include "ui/theme/palette.hpp"

namespace morvel::ui {
namespace {

// Expected colours are written here as numbers, so a changed colour in the panel fails these tests
// until the number here follows. In the tables below, grey marks normal states, amber ones that
// need a look, red failures, and dim the short-lived opening and finalizing lines.
constexpr ImU32 kGrey = palette::rgb(183, 183, 183);
constexpr ImU32 kAmber = palette::rgb(218, 174, 72);
constexpr ImU32 kRed = palette::rgb(218, 85, 99);
constexpr ImU32 kDim = palette::rgb(125, 125, 125);

using D = RawCaptureDecision;

// ---- Raw capture status ----

struct RawCase {
    // Goes only into the failure trace, so a failing row is named in the test output.
    const char* situation;
    JournalSnapshot snapshot;
    bool accepts_input;
    const char* text;
    ImU32 colour;
    // The decision and its enabled flag are separate expectations: a decision can stay visible
    // while it can't be used, as when the window is closing. Rows with D::None always expect
    // enabled to be false.
    D decision;
    bool enabled;
};

// Sets only the two fields that describe how the journal ended. Everything else keeps the
// JournalSnapshot defaults, so a row built from this alone has no failure, no save and no
// fragment.
JournalSnapshot journal(std::uint8_t final_status, bool finalized) {
    JournalSnapshot s;
    s.final_status = final_status;
    s.finalized = finalized;
    return s;
}

// The failure text is what marks the snapshot as failed; the final status stays open and not
// finalized. The pending count then picks the decision: failed(7) expects SavePendingBytes and
// failed(0) expects KeepIncompleteCapture.
JournalSnapshot failed(std::uint64_t pending) {
    JournalSnapshot s = journal(kJournalFinalNone, false);
    s.failure_text = "Raw journal I/O failed: no space left on device";
    s.pending_raw_bytes = pending;
    return s;
}

// Takes the snapshot by value, so the change edits a copy and calls can be nested. The innermost
// change runs first: with(with(failed(7), saved), save_failed) first clears the 7 pending bytes,
// then adds the save problem.
template <class F>
JournalSnapshot with(JournalSnapshot s, F change) {
    change(s);
    return s;
}

// Several conditions can hold at once, and the rows fix which text wins: running save, save
// problem, saved fragment, failure, interruption, finalized, and recording as the fallback. The
// decision is judged apart from the text, so "Saving raw fragment" still carries SavePendingBytes,
// only disabled.
TEST(RawCaptureStatus, FirstMatchingStateWinsAndTheUnsettledFailureOffersItsDecision) {
    const auto running_save = [](JournalSnapshot& s) { s.save_running = true; };
    const auto save_failed = [](JournalSnapshot& s) {
        s.fragment_save_problem = "Raw fragment save has not completed successfully.";
    };
    // The three fields change together, as after a completed save. Zero pending bytes alone would
    // not settle the failure, since failed(0) still expects KeepIncompleteCapture; the rows that
    // expect no decision after a failure also have acknowledged set.
    const auto saved = [](JournalSnapshot& s) {
        s.saved_fragment_path = "/tmp/pending.bin";
        s.pending_raw_bytes = 0;
        s.acknowledged = true;
    };
    // Acknowledging removes the decision but not the status: the row using this still expects the
    // red "Raw capture incomplete".
    const auto kept = [](JournalSnapshot& s) { s.acknowledged = true; };
    // Many rows differ from a neighbour in one input, so a failure points at one rule. For
    // example, failed(7) with and without accepts_input expects the same text, colour and
    // decision, and only the enabled flag flips. A running save also disables the decision, even
    // though input is accepted.
    const RawCase cases[] = {
        {"capture running, healthy", journal(kJournalFinalNone, false), true,
         "Recording raw capture", kGrey, D::None, false},
        {"stopped cleanly", journal(kJournalFinalClean, true), true, "Raw capture finalized",
         kGrey, D::None, false},
        {"open and finalized", journal(kJournalFinalNone, true), true, "Raw capture finalized",
         kGrey, D::None, false},
        {"clean but not finalized", journal(kJournalFinalClean, false), true,
         "Recording raw capture", kGrey, D::None, false},
        {"ended without a clean stop", journal(kJournalFinalInterrupted, true), true,
         "Raw capture interrupted", kAmber, D::None, false},
        {"failed, bytes pending", failed(7), true, "Raw capture incomplete", kRed,
         D::SavePendingBytes, true},
        {"failed, nothing pending", failed(0), true, "Raw capture incomplete", kRed,
         D::KeepIncompleteCapture, true},
        {"failed and kept", with(failed(0), kept), true, "Raw capture incomplete", kRed, D::None,
         false},
        {"failed, window closing", failed(7), false, "Raw capture incomplete", kRed,
         D::SavePendingBytes, false},
        {"failed, nothing pending, closing", failed(0), false, "Raw capture incomplete", kRed,
         D::KeepIncompleteCapture, false},
        {"save running", with(failed(7), running_save), true, "Saving raw fragment", kGrey,
         D::SavePendingBytes, false},
        {"save running hides problem and fragment",
         with(with(with(failed(7), running_save), save_failed),
              [](JournalSnapshot& s) { s.saved_fragment_path = "/tmp/old.bin"; }),
         true, "Saving raw fragment", kGrey, D::SavePendingBytes, false},
        {"save failed, bytes pending", with(failed(7), save_failed), true, "Raw export failed",
         kRed, D::SavePendingBytes, true},
        {"save failed and fragment saved", with(with(failed(7), saved), save_failed), true,
         "Raw export failed", kRed, D::None, false},
        {"fragment saved", with(failed(7), saved), true, "Raw fragment saved", kAmber, D::None,
         false},
        {"failure outranks a clean finish",
         with(failed(0), [](JournalSnapshot& s) {
             // These two values alone would give the grey "Raw capture finalized", as in the
             // second row. The failure must therefore be tested before the final status, or a
             // capture with lost data would look complete.
             s.final_status = kJournalFinalClean;
             s.finalized = true;
         }),
         true, "Raw capture incomplete", kRed, D::KeepIncompleteCapture, true},
        {"failure outranks an interruption",
         with(failed(3), [](JournalSnapshot& s) { s.final_status = kJournalFinalInterrupted; }),
         true, "Raw capture incomplete", kRed, D::SavePendingBytes, true},
    };
    for (const RawCase& c : cases) {
        // The trace lasts until the end of the iteration, and the EXPECT checks below do not stop
        // the test, so one run reports each mismatch of each row.
        SCOPED_TRACE(c.situation);
        const RawCaptureStatus status = raw_capture_status(c.snapshot, c.accepts_input);
        // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
        EXPECT_STREQ(status.text, c.text);
        EXPECT_EQ(status.colour, c.colour);
        EXPECT_EQ(status.decision, c.decision);
        EXPECT_EQ(status.decision_enabled, c.enabled);
    }
}

// The two decisions lead to different kinds of action: saving first opens a file picker, while
// keeping the capture acknowledges the storage failure directly. The monitor id 4 must come
// through unchanged in both, or the action would reach another monitor.
TEST(RawCaptureStatus, DecisionsHaveTheirTextsAndActions) {
    EXPECT_STREQ(raw_capture_decision_text(D::SavePendingBytes), "Save pending raw bytes…");
    EXPECT_STREQ(raw_capture_decision_text(D::KeepIncompleteCapture), "Keep incomplete capture");
    const SessionAction save = raw_capture_decision_action(D::SavePendingBytes, 4);
    // Must be an ASSERT: std::get on the wrong alternative throws, so the test has to stop here if
    // the action has another type.
    ASSERT_TRUE(std::holds_alternative<session_action::OpenFilePicker>(save));
    const auto& picker = std::get<session_action::OpenFilePicker>(save);
    EXPECT_EQ(picker.operation, FileOperation::SavePendingRawBytes);
    EXPECT_EQ(picker.monitor_id, 4u);
    EXPECT_FALSE(picker.close_generation);
    const SessionAction keep = raw_capture_decision_action(D::KeepIncompleteCapture, 4);
    ASSERT_TRUE(std::holds_alternative<session_action::AcknowledgeStorageFailure>(keep));
    EXPECT_EQ(std::get<session_action::AcknowledgeStorageFailure>(keep).monitor_id, 4u);
}

// A notice is matched by its whole title, so different case, a space at either end, a missing last
// letter or an added full stop all make the match fail. Even the exact title is not claimed
// without a journal.
TEST(RawCaptureStatus, OnlyTheExactStorageTitleIsClaimedAndOnlyWithAJournal) {
    struct Case {
        const char* title;
        bool has_journal;
        bool claimed;
    };
    const Case cases[] = {
        {"Raw storage failed", true, true},     {"Raw storage failed", false, false},
        {"raw storage failed", true, false},    {"Raw Storage Failed", true, false},
        {"Raw storage failed ", true, false},   {" Raw storage failed", true, false},
        {"Raw storage faile", true, false},     {"Raw storage failed.", true, false},
        {"Capture ended", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // The title is the second field of the notice. The first holds the sentence, which plays
        // no part in the expected result.
        EXPECT_EQ(raw_capture_claims_notice(c.has_journal, SessionNotice{"sentence", c.title, true}),
                  c.claimed);
    }
    // With no notice there is nothing to claim, even when a journal exists.
    EXPECT_FALSE(raw_capture_claims_notice(true, std::nullopt));
}

// ---- Autosave status ----

struct AutosaveCase {
    const char* situation;
    AutosaveStatusInputs in;
    AutosaveStatusLine line;
    // Empty for the None and NoticeChip rows, where the view is expected to give no fixed text of
    // its own.
    const char* text;
    ImU32 colour;
    // Expected value of disable_hint, which is true in a single row of the table.
    bool hint;
};

// Takes pointers to the bool members that should be true, so a row lists just the flags that
// matter and the rest keep their defaults. The payload count is not a bool and can't be set this
// way; tests that need it fill the struct by hand.
AutosaveStatusInputs inputs(std::initializer_list<bool AutosaveStatusInputs::*> set) {
    AutosaveStatusInputs in;
    for (auto field : set)
        in.*field = true;
    return in;
}

TEST(AutosaveStatus, FirstMatchingRowWins) {
    using I = AutosaveStatusInputs;
    using L = AutosaveStatusLine;
    // The order fixed by the rows is notice, held write, finalizing, log file, opening, none. The
    // hint needs a failure notice, failed, enabled, accepted input and no held write; the three
    // rows after the first notice row each break one of these and lose it. A log file reads
    // "Saving text log" only while running and enabled both hold, otherwise "Last text log".
    const AutosaveCase cases[] = {
        {"nothing", inputs({&I::accepts_input}), L::None, "", 0, false},
        {"failure notice, failed, on", inputs({&I::has_notice, &I::notice_failure, &I::failed,
                                               &I::enabled, &I::accepts_input}),
         L::NoticeChip, "", kRed, true},
        {"failure notice and a held write",
         inputs({&I::has_notice, &I::notice_failure, &I::failed, &I::enabled, &I::held_write,
                 &I::accepts_input}),
         L::NoticeChip, "", kRed, false},
        {"failed but switched off",
         inputs({&I::has_notice, &I::notice_failure, &I::failed, &I::accepts_input}),
         L::NoticeChip, "", kRed, false},
        {"failed, on, closing",
         inputs({&I::has_notice, &I::notice_failure, &I::failed, &I::enabled}), L::NoticeChip,
         "", kRed, false},
        {"informational notice", inputs({&I::has_notice, &I::enabled, &I::accepts_input}),
         L::NoticeChip, "", kGrey, false},
        {"held write", inputs({&I::held_write, &I::finalizing, &I::has_log_file, &I::running,
                               &I::accepts_input}),
         L::QueueFullChip, "Autosave queue full", kAmber, false},
        {"finalizing with a log file",
         inputs({&I::finalizing, &I::has_log_file, &I::running, &I::enabled}), L::Finalizing,
         "Finalizing saved logs…", kDim, false},
        {"log file, running, on", inputs({&I::has_log_file, &I::running, &I::enabled}),
         L::LogFileChip, "Saving text log", kGrey, false},
        {"log file, running, switched off", inputs({&I::has_log_file, &I::running}),
         L::LogFileChip, "Last text log", kGrey, false},
        {"log file, writer stopped, on", inputs({&I::has_log_file, &I::enabled}), L::LogFileChip,
         "Last text log", kGrey, false},
        {"running, no log file yet", inputs({&I::running, &I::enabled}), L::OpeningLog,
         "Opening log file…", kDim, false},
    };
    for (const AutosaveCase& c : cases) {
        SCOPED_TRACE(c.situation);
        const AutosaveStatusView v = autosave_status_view(c.in);
        EXPECT_EQ(v.line, c.line);
        EXPECT_STREQ(v.text, c.text);
        // With no line nothing is drawn in this colour, so the value is left open and the 0 in the
        // first row is not compared.
        if (c.line != L::None) {
            EXPECT_EQ(v.colour, c.colour);
        }
        EXPECT_EQ(v.disable_hint, c.hint);
        // No row sets unsaved_payloads, so the label must stay empty whichever status line wins.
        EXPECT_FALSE(v.payload_label);
    }
}

// The payload label and its export button come on top of the status line rather than competing
// with it. The label is singular for 1 and plural from 2 on.
TEST(AutosaveStatus, UnsavedPayloadsShowTheirCountAndTheExportWhileAllowed) {
    EXPECT_EQ(unsaved_payloads_label(1), "1 unsaved payload retained");
    EXPECT_EQ(unsaved_payloads_label(2), "2 unsaved payloads retained");
    EXPECT_EQ(unsaved_payloads_label(3), "3 unsaved payloads retained");
    struct Case {
        const char* situation;
        bool accepts_input;
        bool export_running;
        bool failed;
        bool enabled;
    };
    // The last row shows that a failed autosave does not block the export: only closing and an
    // export already running do.
    const Case cases[] = {
        {"idle", true, false, false, false},
        {"export running", true, true, false, false},
        {"closing", false, false, false, false},
        {"autosave failed", true, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.situation);
        AutosaveStatusInputs in;
        in.unsaved_payloads = 2;
        in.accepts_input = c.accepts_input;
        in.export_running = c.export_running;
        in.failed = c.failed;
        in.enabled = c.enabled;
        const AutosaveStatusView v = autosave_status_view(in);
        // Must be an ASSERT, because the next check dereferences the optional.
        ASSERT_TRUE(v.payload_label);
        EXPECT_EQ(*v.payload_label, "2 unsaved payloads retained");
        EXPECT_EQ(v.export_enabled, c.accepts_input && !c.export_running);
    }
}

// One session is built up step by step, and each step adds a state that outranks the one before
// it: nothing, opening, log file, full queue, notice. The steps depend on this order, since
// nothing is reset between them.
TEST(AutosaveStatus, InputsAreReadFromTheMonitor) {
    MonitorSession m;
    EXPECT_EQ(autosave_status_view(autosave_status_inputs(m, true)).line, AutosaveStatusLine::None);
    m.autosave_enabled = true;
    m.autosave_active = true;
    EXPECT_EQ(autosave_status_view(autosave_status_inputs(m, true)).line,
              AutosaveStatusLine::OpeningLog);
    // A log path is enough to move from the opening line to the log file chip. The text is "Saving
    // text log" because autosave is still enabled and active from the step above.
    m.current_log = "/logs/monitor-1.log";
    EXPECT_STREQ(autosave_status_view(autosave_status_inputs(m, true)).text, "Saving text log");
    // A held command that is not a write is not a full write queue.
    m.pending_command = AutosaveFinalize{};
    EXPECT_EQ(autosave_status_view(autosave_status_inputs(m, true)).line,
              AutosaveStatusLine::LogFileChip);
    // Same field as in the step before, but now holding a write, so the type of the held command
    // decides and not its mere presence.
    m.pending_command = AutosaveWrite{"line", 3};
    EXPECT_EQ(autosave_status_view(autosave_status_inputs(m, true)).line,
              AutosaveStatusLine::QueueFullChip);
    m.autosave_notice = SessionNotice{"Autosave write failed: disk full", "Autosave write failed",
                                      true};
    m.autosave_blocked = true;
    // Only the number of payloads matters here, so a default-constructed entry will do.
    m.unsaved_payloads.resize(1);
    const AutosaveStatusView v = autosave_status_view(autosave_status_inputs(m, true));
    EXPECT_EQ(v.line, AutosaveStatusLine::NoticeChip);
    EXPECT_EQ(v.colour, kRed);
    EXPECT_FALSE(v.disable_hint);  // the held write waits for storage, not for the switch
    EXPECT_EQ(v.payload_label, "1 unsaved payload retained");
}

// State and hover both change between the two looks, and the knob moves from 10 to 22, a travel of
// 12.
TEST(AutosaveSwitch, TrackStrokeAndKnobFollowStateAndHover) {
    const AutosaveSwitchLook off = autosave_switch_look(false, false);
    EXPECT_EQ(off.track, palette::rgb(46, 46, 46));
    EXPECT_EQ(off.stroke, palette::rgb(48, 48, 48));
    EXPECT_EQ(off.knob_x, 10.0f);
    const AutosaveSwitchLook on = autosave_switch_look(true, true);
    EXPECT_EQ(on.track, palette::rgb(91, 105, 119));
    EXPECT_EQ(on.stroke, palette::rgb(231, 231, 231));
    EXPECT_EQ(on.knob_x, 22.0f);
}

// ---- Chips ----

TEST(DetailsChip, WidthAndTitleLimitFollowTheRegion) {
    struct Case {
        float available;
        float title_width;
        float limit;
        float width;
    };
    // The values follow from 27 points that belong to the chip but not to its title. The limit is
    // available minus 27, at least 1: 200 gives 173. The width is title plus 27, capped by the
    // available space and at least 1: 50 gives 77, while 173 fills the 200 exactly. With 20
    // available, the 27 of an empty title are cut to 20.
    const Case cases[] = {
        {200, 50, 173, 77},  // fits
        {200, 173, 173, 200},
        {60, 33, 33, 60},
        {0, 0, 1, 1},     // no room at all
        {-5, 10, 1, 1},
        {20, 0, 1, 20},   // an empty title still leaves the icon
        {300, 0, 273, 27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.available);
        EXPECT_FLOAT_EQ(chip_title_limit(c.available), c.limit);
        EXPECT_FLOAT_EQ(chip_width(c.available, c.title_width), c.width);
    }
}

// A title that fits is returned unchanged. Otherwise the ellipsis is counted first and the title
// gets what remains, rounded down to a whole character.
TEST(DetailsChip, LongTitlesAreCutAtACharacterAndEndInAnEllipsis) {
    // One point per byte, so the limits read as byte counts ("…" is three bytes).
    auto measure = [](std::string_view s) { return static_cast<float>(s.size()); };
    EXPECT_EQ(elide_to_width("Raw capture incomplete", 22, measure), "Raw capture incomplete");
    // One point too narrow for the 22 bytes: the ellipsis takes 3 of 21, which leaves 18 for "Raw
    // capture incomp".
    EXPECT_EQ(elide_to_width("Raw capture incomplete", 21, measure), "Raw capture incomp…");
    EXPECT_EQ(elide_to_width("Raw capture incomplete", 10, measure), "Raw cap…");
    // The ellipsis alone is wider than the limit but is still returned, so a cut title never turns
    // into nothing.
    EXPECT_EQ(elide_to_width("Raw capture incomplete", 1, measure), "…");
    EXPECT_EQ(elide_to_width("", 1, measure), "");
    // Never cut inside a character: "é" is two bytes.
    EXPECT_EQ(elide_to_width("ééééé", 8, measure), "éé…");
    // The ellipsis leaves 4 bytes, exactly two characters. A limit of 8 leaves 5 and gives the
    // same result, because the fifth byte is only half of the next character; 6 leaves 3, room for
    // one.
    EXPECT_EQ(elide_to_width("ééééé", 7, measure), "éé…");
    EXPECT_EQ(elide_to_width("ééééé", 6, measure), "é…");
}

struct HoldCase {
    const char* situation;
    // The first two inputs, held and was_open, are the previous frame's result; the others are
    // this frame's events.
    ChipHoldBackInput in;
    bool open;
    bool held;
    // Permission to draw, not proof that something is visible: a closed chip without the pointer
    // also expects true. In each row it is the opposite of held, and open and held are never both
    // true.
    bool draw;
};

// A click toggles the details, and closing them starts the hold, because the pointer is still on
// the chip and its tooltip would otherwise appear at once. The hold lasts while the chip is
// hovered or focused and ends on leaving or on a click that reopens. Escape is applied after the
// click, so it also closes details opened in the same frame; on a closed chip it starts a hold
// only if the chip is hovered or focused.
TEST(DetailsChip, TooltipHoldBackStateMachine) {
    // held, was_open, clicked, hovered, focused, escape
    const HoldCase cases[] = {
        {"hover a closed chip", {false, false, false, true, false, false}, false, false, true},
        {"click opens", {false, false, true, true, false, false}, true, false, true},
        {"click on open details closes and holds", {false, true, true, true, false, false},
         false, true, false},
        {"held while the pointer stays", {true, false, false, true, false, false}, false, true,
         false},
        {"held while focused", {true, false, false, false, true, false}, false, true, false},
        {"leaving lets go", {true, false, false, false, false, false}, false, false, true},
        {"clicking open again lets go", {true, false, true, true, false, false}, true, false,
         true},
        {"open stays open", {false, true, false, true, false, false}, true, false, true},
        {"open details away from the chip stay open", {false, true, false, false, false, false},
         true, false, true},
        {"escape on open details", {false, true, false, false, false, true}, false, true, false},
        {"escape while hovered and closed", {false, false, false, true, false, false}, false,
         false, true},
        {"escape while hovered", {false, false, false, true, false, true}, false, true, false},
        {"escape while focused", {false, false, false, false, true, true}, false, true, false},
        {"escape elsewhere", {false, false, false, false, false, true}, false, false, true},
        {"escape on the click that opens", {false, false, true, true, false, true}, false, true,
         false},
    };
    for (const HoldCase& c : cases) {
        SCOPED_TRACE(c.situation);
        const ChipHoldBackOutcome out = step_chip_hold_back(c.in);
        EXPECT_EQ(out.open, c.open);
        EXPECT_EQ(out.held, c.held);
        EXPECT_EQ(out.draw_details, c.draw);
    }
}

TEST(DetailsChip, AClosedChipStaysQuietUntilThePointerLeaves) {
    // Click open, click closed, linger, leave, come back.
    ChipHoldBackOutcome s;
    // Feeds the last outcome back in as held and was_open, as successive frames would, so each
    // call below depends on those before it. Focus and escape stay false.
    auto frame = [&](bool clicked, bool hovered) {
        s = step_chip_hold_back({s.held, s.open, clicked, hovered, false, false});
        return s;
    };
    EXPECT_TRUE(frame(true, true).open);
    // The second click finds the details open, so it closes them and starts the hold. The two
    // frames after it have no click, only the pointer resting on the chip.
    EXPECT_FALSE(frame(true, true).draw_details);
    EXPECT_FALSE(frame(false, true).draw_details);
    EXPECT_FALSE(frame(false, true).draw_details);
    EXPECT_TRUE(frame(false, false).draw_details);  // left: the tooltip may show again
    EXPECT_FALSE(s.held);
    // Hovering again may draw, because the hold ended in the frame when the pointer was away and
    // does not return with the pointer.
    EXPECT_TRUE(frame(false, true).draw_details);
}

// The same input is changed step by step, so each part starts from the values left by the one
// before. Open details of a compact chip go beside the panel if there is room, otherwise into a
// popup; closed ones go into a tooltip.
TEST(DetailsChip, DetailsArePlacedBesideThePanelInAPopupOrInATooltip) {
    DetailsPlacementInput in;
    in.window_min = ImVec2(0, 0);
    in.window_max = ImVec2(1200, 800);
    in.region_right = 240;
    in.chip_min = ImVec2(20, 300);
    in.chip_max = ImVec2(140, 324);

    in.compact = true;
    in.open = true;
    DetailsPlacement p = place_details(in);
    EXPECT_EQ(p.kind, DetailsPlacementKind::SideArea);
    // The room is 1200 − 256 − 28 = 916, so the width is capped at 376. The area starts 16 to the
    // right of the region's edge at 240 and level with the chip's top.
    EXPECT_FLOAT_EQ(p.requested_width, 376);
    EXPECT_FLOAT_EQ(p.position.x, 256);
    EXPECT_FLOAT_EQ(p.position.y, 300);

    // room = 1200 − 256 − 28; 220 is still enough, 219 is not.
    in.window_max.x = 240 + 16 + 28 + 220;
    p = place_details(in);
    EXPECT_EQ(p.kind, DetailsPlacementKind::SideArea);
    EXPECT_FLOAT_EQ(p.requested_width, 220);
    // The window is now 503 wide, which leaves 219. The popup that replaces the side area lines up
    // with the chip's left edge.
    in.window_max.x -= 1;
    p = place_details(in);
    EXPECT_EQ(p.kind, DetailsPlacementKind::Popup);
    EXPECT_FLOAT_EQ(p.requested_width, 420);
    EXPECT_FLOAT_EQ(p.position.x, 20);
    EXPECT_FLOAT_EQ(p.position.y, 324);  // below: the chip sits in the upper half
    EXPECT_FLOAT_EQ(p.pivot.y, 0);

    // Above the chip, the popup is anchored at the chip's top edge, and a vertical pivot of 1 puts
    // its bottom there, so it grows upwards whatever its height. Below the chip the pivot is 0 and
    // it grows downwards.
    in.chip_min.y = 400;  // centre 412, below the window's centre 400
    in.chip_max.y = 424;
    p = place_details(in);
    EXPECT_FLOAT_EQ(p.position.y, 400);
    EXPECT_FLOAT_EQ(p.pivot.y, 1);
    in.chip_min.y = 388;  // centre exactly at the window's centre: below
    in.chip_max.y = 412;
    EXPECT_FLOAT_EQ(place_details(in).pivot.y, 0);

    in.open = false;
    p = place_details(in);
    EXPECT_EQ(p.kind, DetailsPlacementKind::Tooltip);
    EXPECT_FLOAT_EQ(p.requested_width, 236);
    EXPECT_TRUE(p.compact_form);

    // A chip with the compact flag clear never uses its compact form nor the side area.
    in.compact = false;
    // Widened again so that there would be room for the side area: the clear flag alone must now
    // rule it out.
    in.window_max.x = 1200;
    p = place_details(in);
    EXPECT_EQ(p.kind, DetailsPlacementKind::Tooltip);
    EXPECT_FLOAT_EQ(p.requested_width, 420);
    EXPECT_FALSE(p.compact_form);
    in.open = true;
    EXPECT_EQ(place_details(in).kind, DetailsPlacementKind::Popup);
}

// The box width is the requested one, capped at the window's width minus 36 and never under 1: 300
// gives 264, and 36.5 would leave 0.5 and is raised to 1. The height limit is the window's height
// minus 24 but at least 32, so a height of 40 gives 32 and not 16.
TEST(DetailsChip, DetailsBoxAndSideAreaStayInsideTheWindow) {
    EXPECT_FLOAT_EQ(details_box_width(420, 1200), 420);
    EXPECT_FLOAT_EQ(details_box_width(420, 300), 264);
    EXPECT_FLOAT_EQ(details_box_width(236, 37), 1);
    EXPECT_FLOAT_EQ(details_box_width(236, 36.5f), 1);
    EXPECT_FLOAT_EQ(details_box_width(236, 10), 1);
    EXPECT_FLOAT_EQ(details_box_max_height(800), 776);
    EXPECT_FLOAT_EQ(details_box_max_height(40), 32);
    EXPECT_FLOAT_EQ(details_scroll_max_height(800), 420);
    EXPECT_FLOAT_EQ(details_scroll_max_height(500), 270);

    const ImVec2 lo(0, 0), hi(1200, 800);
    ImVec2 p = keep_side_area_inside(ImVec2(256, 300), ImVec2(376, 200), lo, hi);
    EXPECT_FLOAT_EQ(p.x, 256);
    EXPECT_FLOAT_EQ(p.y, 300);
    // The area would end at 1276 by 900, outside the window, so it is moved back until 4 points
    // remain at the right and bottom edges. Its size is not changed.
    p = keep_side_area_inside(ImVec2(900, 700), ImVec2(376, 200), lo, hi);
    EXPECT_FLOAT_EQ(p.x, 1200 - 4 - 376);
    EXPECT_FLOAT_EQ(p.y, 800 - 4 - 200);
    p = keep_side_area_inside(ImVec2(256, 300), ImVec2(376, 2000), lo, hi);
    // Fitting the bottom edge would give 800 − 4 − 2000 = −1204, so the top margin has to win over
    // the bottom one.
    EXPECT_FLOAT_EQ(p.y, 4);  // taller than the window: its top stays in
}

TEST(DetailsChip, NoticeColourFollowsFailure) {
    EXPECT_EQ(notice_chip_colour(true), kRed);
    EXPECT_EQ(notice_chip_colour(false), kGrey);
}

// Equal salts would give two chips the same identity. The set drops duplicates, so 32 entries
// prove that no two of the 4 × 8 combinations collide. A plain sum would fail here: monitor 1 with
// chip 1 and monitor 2 with chip 0 both give 2.
TEST(DevicePanel, EveryChipOfEveryMonitorHasItsOwnSalt) {
    std::set<std::uint64_t> salts;
    for (std::uint64_t monitor : {1ull, 2ull, 3ull, 1000ull}) {
        // Relies on the chip values running from 0 without gaps and on RefusalNotice being the
        // last. A chip added after it would not be visited, and one added before it changes the 8
        // in the check below.
        for (int chip = 0; chip <= static_cast<int>(DevicePanelChip::RefusalNotice); ++chip)
            salts.insert(device_panel_chip_salt(monitor, static_cast<DevicePanelChip>(chip)));
    }
    EXPECT_EQ(salts.size(), 4u * 8u);
    MonitorSession m;
    // Without a recovery title the chip falls back to a fixed text; a title set on the session
    // replaces it.
    EXPECT_STREQ(recovered_capture_chip_title(m), "Review recovered capture");
    m.recovery_title = "Recovered 12 records";
    EXPECT_STREQ(recovered_capture_chip_title(m), "Recovered 12 records");
}

}  // namespace
}  // namespace morvel::ui
