/*
 * Turns plain facts about a remote view into decisions: whether it may show, which texts and
 * status rows appear, how the list is sized and scrolled, and when the next page is read.
 * prepare_remote_view_state is the one function that edits what it is given, the view state; the
 * others compute a result from their arguments. The page-read functions build on each other: the
 * standing conditions feed the decision for this frame, and that decision is asked again at a
 * later instant to find the waiting time.
 */
#include "ui/collaboration/remote/remote_window_rules.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "ui/collaboration/remote/remote_tool_rules.hpp"
#include "ui/monitor/record_table_rules.hpp"

namespace morvel::ui {

bool remote_view_valid(const RemoteViewStateFacts& facts) {
    return facts.view_open && facts.record_source && facts.can_view;
}

PreparedViewState prepare_remote_view_state(CollaborationViewState& state,
                                            const RemoteViewStateFacts& facts) {
    // An invalid view resets the state on every call and copies nothing from the facts. Both flags
    // of the result are then false.
    if (!remote_view_valid(facts)) {
        reset_collaboration_view_state(state);
        return {};
    }
    PreparedViewState prepared{true, false};
    // Runs once per serial. With 4 stored and 5 in the facts, the state is reset, 5 is stored and
    // new_serial is true; the next call finds 5 equal to 5 and leaves later edits alone. The reset
    // comes first so that it cannot overwrite the values copied after it.
    if (state.view_state_serial != facts.view_serial) {
        reset_collaboration_view_state(state);
        state.loaded_search_text = facts.current_filter_text;
        state.loaded_search_levels = facts.current_filter_levels;
        state.view_state_serial = facts.view_serial;
        // Without an earlier instant the one-second pacing does not apply, so the first read of
        // the new view need not wait.
        state.last_read_request_at.reset();
        state.download_review_target.reset();
        prepared.new_serial = true;
    }
    if (state.download_review_target && !facts.download_target_same_source)
        state.download_review_target.reset();
    // Comes last so that it also applies to a view whose serial is new in this call. The result
    // still says valid: a locked view is not an invalid one.
    if (facts.locked) {
        state.inspected_record.reset();
        state.frozen_export_selection.reset();
        state.export_details_open = false;
        state.download_review_target.reset();
        // Closed without a command: the view is being left, and its search goes with it.
        state.collaboration_panel_open = false;
        state.whole_recording_search_query.reset();
    }
    return prepared;
}

bool is_same_remote_view_source(const DownloadReviewTarget& target,
                                const RemoteViewSource& source) {
    return target.view_serial == source.view_serial && target.recording_id == source.recording_id &&
           target.stream_text == source.stream_text && target.filter_text == source.filter_text;
}

Subtitle remote_subtitle(const std::string& state, std::optional<bool> final_clean,
                         const std::optional<std::string>& live_sender) {
    Subtitle subtitle;
    if (live_sender) {
        subtitle.text = "Live stream from " + *live_sender + " · Read-only";
        subtitle.colour = LineColour::Teal;
    } else {
        subtitle.text = recording_completion_text(state, final_clean) + " · Read-only";
        subtitle.colour = LineColour::Grey;
    }
    // An empty optional does not equal false, so an unknown ending keeps its colour. A known false
    // overrides both the teal of a live stream and the grey of a recording.
    if (final_clean == false)
        subtitle.colour = LineColour::Amber;
    return subtitle;
}

std::string remote_title_description(const std::string& title) {
    return "Recording title: " + title;
}

bool filter_result_current(const LoadedFilterResult* result, std::uint64_t view_serial,
                           const std::string& search_text, LogLevelSet levels) {
    // Each link is tested before the next is read through, and a result without a window or scope
    // counts as not current.
    if (result == nullptr || !result->window || !result->window->scope)
        return false;
    // The serial is compared too, because an earlier view may have been filtered with the same
    // text and levels.
    return result->window->scope->view.view_id == view_serial &&
           result->search_text == search_text && result->levels == levels;
}

// A current result supplies its own counts; otherwise the loaded record count is used. For a
// recording with 12 matches in 500 records and 40 evicted rows, the line reads "12 matches / 500
// loaded · Loaded window · Line times unknown · 40 older rows omitted". Without search text and
// with all levels chosen it starts with "500 loaded" instead.
std::string remote_summary_line(const SummaryFacts& facts) {
    std::string line;
    if (facts.current_result) {
        if (facts.search_text_empty && facts.levels == LogLevelSet::all())
            line = std::to_string(facts.result_loaded) + " loaded";
        else
            line = std::to_string(facts.matches) + " matches / " +
                   std::to_string(facts.result_loaded) + " loaded";
    } else if (!facts.filter_job_active) {
        line = std::to_string(facts.loaded_record_count) + " loaded · Filter unavailable";
    } else {
        line = "Filtering " + std::to_string(facts.loaded_record_count) + " loaded records…";
    }
    line += facts.live_stream ? " · Sender receive time" : " · Loaded window · Line times unknown";
    if (facts.evicted_row_count != 0)
        line += " · " + std::to_string(facts.evicted_row_count) + " older rows omitted";
    // While a presenter is followed, the pause is not mentioned.
    if (!facts.incoming_records_enabled && !facts.following)
        line += " · Incoming paused";
    return line;
}

std::vector<StatusLine> remote_status_lines(const StatusFacts& facts) {
    std::vector<StatusLine> lines;
    // Lines appear in the order of these calls, so moving a block moves its row in the window.
    auto add = [&lines](StatusRow row, LineColour colour, std::string text, bool wrap = false) {
        lines.push_back(StatusLine{row, colour, std::move(text), wrap});
    };
    if (facts.page_read_failed)
        add(StatusRow::Text, LineColour::Red, "Could not load more records · Retry from More");
    // At most one filter row is added, and a failure wins over a running update. A live stream
    // gets only the failure row.
    if (facts.filter_failed) {
        add(StatusRow::Text, LineColour::Red,
            facts.current_result ? "Filter update failed · Previous results"
                                 : "Filter update failed · No results available");
    } else if (!facts.live_stream && facts.filter_job_active && facts.current_result) {
        add(StatusRow::Text, LineColour::Default, "Updating filter · Previous results");
    } else if (!facts.live_stream && facts.current_result && facts.reads_by_itself) {
        // Each read that adds records filters them again: the line keeps its place between.
        add(StatusRow::ReadPlace, LineColour::Default, {});
    }
    if (!facts.live_stream) {
        if (!facts.can_download)
            add(StatusRow::SmallText, LineColour::Grey, "Download not permitted");
        // The spinner and the empty place are alternatives at the same position. An idle recording
        // that has a current result and reads by itself therefore gets two ReadPlace rows, one for
        // the filter and one for loading.
        if (facts.read_active)
            add(StatusRow::Spinner, LineColour::Default,
                facts.loaded_record_count != 0 ? "Loading more records…" : "Loading records…");
        else if (facts.reads_by_itself)
            add(StatusRow::ReadPlace, LineColour::Default, {});
    }
    if (facts.download_running) {
        std::string text;
        // Another recording's download is tested first, so its sizes are not shown as this one's.
        // Both sizes must be present before they are read: 2048 of 8192 gives "Downloading · 2048
        // / 8192 B".
        if (facts.download_of_other_recording)
            text = "Another download is running";
        else if (facts.download_received && facts.download_total)
            text = "Downloading · " + std::to_string(*facts.download_received) + " / " +
                   std::to_string(*facts.download_total) + " B";
        else
            text = "Preparing download…";
        add(StatusRow::Download, LineColour::Default, std::move(text), true);
    }
    if (facts.last_download == DownloadEnd::Saved)
        add(StatusRow::Text, LineColour::Green, "Verified snapshot saved");
    else if (facts.last_download == DownloadEnd::Failed)
        add(StatusRow::Text, LineColour::Red, "Download incomplete · Open download details");
    if (facts.download_cleanup_failed)
        add(StatusRow::Text, LineColour::Amber, "Download cleanup needs attention");
    if (facts.export_status)
        add(StatusRow::Export, LineColour::Default, {}, true);
    // Must match the conditions under which the notice is added further down. If it were true
    // where no notice is shown, for example while following, the failure would be suppressed and
    // nothing would be said about it.
    const bool notice_said =
        !facts.following && !facts.presenting && facts.collaboration_ended_notice.has_value();
    if (facts.presence_failed && !(facts.presence_failure_left_notice && notice_said))
        add(StatusRow::Text, LineColour::Red, "Collaboration update failed · Open Collaborate",
            true);
    if (!facts.following) {
        // Presenting takes the place of the notice, so the two never show together.
        if (facts.presenting)
            add(StatusRow::SmallText, LineColour::Grey,
                "Presenting · Publish a location from a record menu");
        else if (facts.collaboration_ended_notice)
            add(StatusRow::SmallText, LineColour::Amber, *facts.collaboration_ended_notice);
    } else {
        add(StatusRow::PresenterFilterStatus, LineColour::Default, {});
    }
    return lines;
}

ExportLine export_status_line(const ExportFacts& facts) {
    ExportLine line;
    // Each phase reads its own facts: the cleanup warning can only follow a saved export, and the
    // cancel button only comes with a running one.
    switch (facts.phase) {
        case ExportPhase::Saved:
            line.texts.push_back(
                {StatusRow::Text, LineColour::Green,
                 "Export saved · " + std::to_string(facts.records_written) + " records"});
            if (facts.cleanup_failed)
                line.texts.push_back(
                    {StatusRow::Text, LineColour::Amber, "Export cleanup needs attention"});
            break;
        case ExportPhase::Failed:
            line.texts.push_back({StatusRow::Text, LineColour::Red,
                                  facts.cancelled ? "Export cancelled · See details"
                                                  : "Export failed · See details"});
            break;
        case ExportPhase::Running:
            line.spinner = true;
            // Progress needs a reported count: 300 prepared of 1200 gives "300 / 1200 records
            // prepared", and no count gives "Exporting…".
            line.texts.push_back({StatusRow::Text, LineColour::Default,
                                  facts.prepared
                                      ? std::to_string(*facts.prepared) + " / " +
                                            std::to_string(facts.total) + " records prepared"
                                      : std::string("Exporting…")});
            line.cancel_button = true;
            break;
    }
    return line;
}

std::optional<std::string> list_area_message(bool live_stream, bool incoming_records_enabled,
                                             std::uint64_t loaded_records, std::uint64_t matches) {
    // Tested before the matches, because an empty window has no matches either and would otherwise
    // be reported as a filter that matches nothing.
    if (loaded_records == 0)
        return std::string(live_stream && incoming_records_enabled ? "Waiting for incoming logs…"
                                                                   : "No records loaded");
    if (matches == 0)
        return std::string("No loaded records match");
    return std::nullopt;
}

std::optional<ListAreaLine> list_area_line(bool live_stream, bool stream_loading,
                                           bool incoming_records_enabled,
                                           std::optional<std::uint64_t> loaded_records,
                                           std::uint64_t matches) {
    const bool loading = live_stream && stream_loading;
    // Without a current result the counts are unknown, so no claim about records is made; only a
    // loading live stream gets a line.
    if (!loaded_records) {
        if (!loading)
            return std::nullopt;
        return ListAreaLine{"Loading records…", true};
    }
    auto message =
        list_area_message(live_stream, incoming_records_enabled, *loaded_records, matches);
    if (!message)
        return std::nullopt;
    // The spinner needs zero loaded records: with 40 loaded and none matching, the message stands
    // without it even during a load.
    return ListAreaLine{std::move(*message), loading && *loaded_records == 0};
}

std::optional<float> presenter_anchor_scroll(bool located_in_shown_result,
                                             std::uint64_t anchor_serial, std::size_t anchor_row,
                                             const std::optional<std::uint64_t>& applied) {
    // An empty `applied` equals no serial, so the first anchor always scrolls. The caller has to
    // store the serial once applied, or the list would be pulled back to the anchor on each call.
    if (!located_in_shown_result || applied == anchor_serial)
        return std::nullopt;
    return static_cast<float>(anchor_row) * kRecordRowPitch;
}

float record_list_height(float available, float pitch, float gap) {
    constexpr float kLeast = 64.0f;
    // n rows take n * pitch - gap, as the last has no gap below it, so the gap is added before
    // dividing. With 200 available, pitch 30 and gap 4, 204 / 30 gives 6 whole rows and a height
    // of 176. The pitch must be above zero.
    const float whole = std::floor((available + gap) / pitch) * pitch - gap;
    // With 80 available, pitch 60 and gap 4, one row gives 56, which is under 64, so the full 80
    // is used; with 40 available the answer is 64.
    return whole >= kLeast ? whole : std::max(available, kLeast);
}

// Governs the automatic reads only. The toolbar's "Read next page" item has its own rule, which
// does not look at the pause, at following or at a failed read.
bool reads_next_page_by_itself(const PageReadFacts& facts) {
    return !facts.locked && facts.incoming_records_enabled && !facts.following &&
           !facts.final_extent_verified && !facts.last_read_failed;
}

bool should_read_next_page(const PageReadFacts& facts) {
    if (!reads_next_page_by_itself(facts))
        return false;
    // Keeps a second read from being asked for while one is outstanding, or in a frame that
    // already reads or closes the view.
    if (facts.read_queued || facts.read_in_flight || facts.frame_holds_read_or_close)
        return false;
    // Skips the pacing, so a stream that is behind is limited only by the outstanding read tested
    // above.
    if (facts.live_stream && !facts.caught_up)
        return true;
    // After a request at 10.2 s, a call at 11.1 s answers no and one at 11.2 s answers yes.
    return !facts.last_read_request_at ||
           facts.now - *facts.last_read_request_at >= std::chrono::seconds(1);
}

std::optional<std::chrono::nanoseconds> next_page_read_in(const PageReadFacts& facts) {
    // Without an earlier request the pacing holds nothing back: the read is either due now or
    // blocked by something that time does not change.
    if (!facts.last_read_request_at || should_read_next_page(facts))
        return std::nullopt;
    // Asks the same rule again with only the clock moved to the due instant. A second no means
    // something other than the pacing blocks the read, so there is no time to wait for. With a
    // request at 10.0 s and now at 10.3 s, the copy is tested at 11.0 s and the answer is 0.7 s.
    PageReadFacts later = facts;
    later.now = *facts.last_read_request_at + std::chrono::seconds(1);
    if (!should_read_next_page(later))
        return std::nullopt;
    // Above zero, since the rule said no at `now` and yes at the later instant.
    return later.now - facts.now;
}

}  // namespace morvel::ui
