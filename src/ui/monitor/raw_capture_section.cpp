/*
 * Turns a journal snapshot into a status chip and, for an unacknowledged storage failure, one
 * button. raw_capture_status makes every choice without drawing; show_raw_capture_section draws
 * the result and queues the matching action on a click.
 */
#include "ui/monitor/raw_capture_section.hpp"

#include <string>

#include "ui/monitor/details_chip.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/raw_journal_chip.hpp"

namespace morvel::ui {

bool raw_capture_claims_notice(bool has_journal, const std::optional<SessionNotice>& notice) {
    return has_journal && notice && notice->title == kRawStorageFailedTitle;
}

RawCaptureStatus raw_capture_status(const JournalSnapshot& s, bool accepts_input) {
    RawCaptureStatus out;
    // An interrupted journal fails this test even if it is also marked finalized, so it reaches
    // the last branch below.
    const bool open_or_clean = s.final_status != kJournalFinalInterrupted;
    // The order sets the priority: with both a saved fragment and a failure text, the chip says
    // "Raw fragment saved".
    if (s.save_running) {
        out = {"Saving raw fragment", palette::kSecondaryText};
    } else if (s.fragment_save_problem) {
        out = {"Raw export failed", palette::kRed};
    } else if (s.saved_fragment_path) {
        out = {"Raw fragment saved", palette::kAmber};
    } else if (s.failure_text) {
        out = {"Raw capture incomplete", palette::kRed};
    } else if (open_or_clean && s.finalized) {
        out = {"Raw capture finalized", palette::kSecondaryText};
    } else if (open_or_clean) {
        out = {"Recording raw capture", palette::kSecondaryText};
    } else {
        out = {"Raw capture interrupted", palette::kAmber};
    }
    // Decided apart from the chip's text, so the button can accompany a saved fragment too. With 1
    // or more pending bytes it offers to save them, with 0 to keep the capture; during a save it
    // is shown but disabled.
    if (s.failure_text && !s.acknowledged) {
        out.decision = s.pending_raw_bytes > 0 ? RawCaptureDecision::SavePendingBytes
                                               : RawCaptureDecision::KeepIncompleteCapture;
        out.decision_enabled = accepts_input && !s.save_running;
    }
    return out;
}

const char* raw_capture_decision_text(RawCaptureDecision decision) {
    switch (decision) {
    case RawCaptureDecision::SavePendingBytes:
        return "Save pending raw bytes…";
    case RawCaptureDecision::KeepIncompleteCapture:
        return "Keep incomplete capture";
    case RawCaptureDecision::None:
        break;
    }
    return "";
}

SessionAction raw_capture_decision_action(RawCaptureDecision decision, std::uint64_t monitor_id) {
    // Every value but SavePendingBytes ends in the acknowledgement, None included, so callers must
    // rule out None first, as the section below does.
    if (decision == RawCaptureDecision::SavePendingBytes)
        return session_action::OpenFilePicker{FileOperation::SavePendingRawBytes, std::nullopt,
                                              monitor_id};
    return session_action::AcknowledgeStorageFailure{monitor_id};
}

void show_raw_capture_section(std::uint64_t chip_salt, const JournalSnapshot& snapshot,
                              const std::optional<SessionNotice>& claimed_notice,
                              const CommandDestination& destination,
                              std::vector<SessionAction>& actions) {
    const RawCaptureStatus status = raw_capture_status(snapshot, destination.accepts_input);
    std::optional<std::string> notice_text;
    if (claimed_notice)
        notice_text = claimed_notice->text;
    ChipDetails details;
    // Both lambdas capture by reference and differ only in the flag for full details; they must
    // not be called after this function's locals are gone.
    details.full = [&] {
        draw_raw_fragment_details(snapshot, true, notice_text, destination.monitor_id,
                                  destination.can_open_into, actions);
    };
    details.compact = [&] {
        draw_raw_fragment_details(snapshot, false, notice_text, destination.monitor_id,
                                  destination.can_open_into, actions);
    };
    show_details_chip(chip_salt, status.text, status.colour, details, true);

    if (status.decision == RawCaptureDecision::None)
        return;
    ImGui::BeginDisabled(!status.decision_enabled);
    const bool clicked = themed_button(raw_capture_decision_text(status.decision));
    ImGui::EndDisabled();
    // The action is queued only if the decision was enabled in this same frame.
    if (clicked && status.decision_enabled)
        actions.push_back(raw_capture_decision_action(status.decision, destination.monitor_id));
}

}  // namespace morvel::ui
