// CollaborationViewState: the collaboration screens' state between frames: the message slots
// of the sign-in form and the account area (filled through the setters in
// app/authentication/account_messages.hpp) and the screens' values for the open remote view.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/wire/resource_id.hpp"
#include "domain/log/log_level.hpp"
#include "domain/log/log_record.hpp"
#include "platform/clock.hpp"

namespace morvel {

// Results of the remote view's workers that the screens hold on to.
struct LoadedFilterResult;
struct FrozenExportSelection;

// The view whose original bytes the "Download original bytes" window offers.
struct DownloadReviewTarget {
    ResourceId recording_id;
    std::optional<std::string> stream_text;
    std::optional<std::string> filter_text;
    std::uint64_t view_serial = 0;
};

// The record that the "Inspect record" window shows, with the loaded window it came from.
struct InspectedRecord {
    std::shared_ptr<const LoadedFilterResult> loaded_window;
    std::shared_ptr<const LogRecord> record;
};

// The identity settings in force as the account screens show them.
struct IdentityCopy {
    std::string issuer;
    std::string client_id;
    std::optional<std::string> account_linking_address;
    friend bool operator==(const IdentityCopy&, const IdentityCopy&) = default;
};

// A widget identity of value kNoWidget names no widget.
inline constexpr std::uint32_t kNoWidget = 0xFFFFFFFFu;

struct CollaborationViewState {
    // Refusals of a sign-in start and the start-up notice about invalid identity settings.
    std::optional<std::string> sign_in_notice;
    // The message shown on the sign-in form.
    std::optional<std::string> sign_in_error;
    // The message shown in the account area.
    std::optional<std::string> account_message;
    // Set by the connection screens (which clear sign_in_error at the same moment): the next
    // message goes to the sign-in form, then the flag is cleared.
    bool awaiting_sign_in_outcome = false;

    // The open remote view. Every value below belongs to the view named by view_state_serial
    // and is cleared by reset_collaboration_view_state.
    std::optional<std::uint64_t> view_state_serial;
    std::string loaded_search_text;
    LogLevelSet loaded_search_levels = LogLevelSet::all();
    std::optional<platform::MonotonicTime> last_read_request_at;
    std::optional<DownloadReviewTarget> download_review_target;
    std::optional<std::string> whole_recording_search_query;
    std::optional<InspectedRecord> inspected_record;
    std::shared_ptr<const FrozenExportSelection> frozen_export_selection;
    // The widget that had keyboard focus when the export overlay opened.
    std::uint32_t export_focus_return = kNoWidget;
    bool export_details_open = false;
    bool collaboration_panel_open = false;
    // Sequence number of the first record row in view.
    std::optional<std::uint64_t> top_visible_record;
    std::optional<std::uint64_t> applied_presenter_anchor;

    // The identity settings in force (none without any), kept equal to them every frame.
    std::optional<IdentityCopy> identity_copy;
};

// Forgets the screens' values of the remote view when it closes or is replaced, or the account
// changes: no view addressed, an empty search over all levels, every held result released.
// The other groups of the state are left alone.
void reset_collaboration_view_state(CollaborationViewState& state);

}  // namespace morvel
