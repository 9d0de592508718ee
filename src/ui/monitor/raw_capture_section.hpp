// The raw capture section of the device monitor panel: the state of the monitor's journal as
// one details chip and, while a storage failure is unsettled, the one decision it needs:
// "Save pending raw bytes…" while bytes are held in memory, else "Keep incomplete capture".
#pragma once

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app/session/command_destination.hpp"
#include "app/session/monitors/session_refusal.hpp"
#include "app/session/session_action.hpp"
#include "domain/journal/journal_status.hpp"

namespace morvel::ui {

// The title of the capture end notice that the section takes into its details.
inline constexpr std::string_view kRawStorageFailedTitle = "Raw storage failed";

// Whether the section takes the status notice: the monitor has a journal and the notice's
// title is exactly "Raw storage failed" (the whole title, letter case included).
bool raw_capture_claims_notice(bool has_journal, const std::optional<SessionNotice>& notice);

enum class RawCaptureDecision : std::uint8_t { None, SavePendingBytes, KeepIncompleteCapture };

struct RawCaptureStatus {
    const char* text = "";
    ImU32 colour = 0;
    RawCaptureDecision decision = RawCaptureDecision::None;
    bool decision_enabled = false;
};

// The chip's text and colour (the first state that applies: a running save, a failed save, a
// saved fragment, a storage failure, a finished or open journal, an interrupted one) and the
// decision button of an unsettled storage failure, enabled while the destination accepts
// input and no save runs.
RawCaptureStatus raw_capture_status(const JournalSnapshot& snapshot, bool accepts_input);

// The button's text.
const char* raw_capture_decision_text(RawCaptureDecision decision);

// The action a click on the decision records.
SessionAction raw_capture_decision_action(RawCaptureDecision decision, std::uint64_t monitor_id);

// Draws the chip (compact, its details from the snapshot, `claimed_notice` shown in them) and
// the decision button below it.
void show_raw_capture_section(std::uint64_t chip_salt, const JournalSnapshot& snapshot,
                              const std::optional<SessionNotice>& claimed_notice,
                              const CommandDestination& destination,
                              std::vector<SessionAction>& actions);

}  // namespace morvel::ui
