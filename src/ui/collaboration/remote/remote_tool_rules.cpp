/*
 * Turns plain facts about a remote recording into the texts, enabled flags and sizes that its
 * search, export and download windows show. Nothing here draws, stores state or starts work, so
 * each result depends on the arguments alone and the functions need no call order. The search
 * functions share one word check, so the refusal text and the two buttons follow the same rule.
 * The export and download builders return lines or items in display order, reading the fields of
 * the current phase. Some small wording helpers are reused so that the same fact reads alike in
 * different places.
 */
#include "ui/collaboration/remote/remote_tool_rules.hpp"

#include <algorithm>
#include <limits>

#include "app/collaboration/administration/administration_input.hpp"
#include "app/collaboration/investigation_error.hpp"
#include "support/text_rules.hpp"

namespace morvel::ui {

// The state is tested first, so final_clean counts only for a sealed recording; an open one with
// final_clean set to true still reads as unknown.
std::string recording_completion_text(const std::string& state, std::optional<bool> final_clean) {
    if (state != "sealed")
        return "Open recording · Completion unknown";
    return !final_clean ? "Completion unknown"
           : *final_clean ? "Capture ended cleanly"
                          : "Interrupted capture";
}

// The difference may be negative when the reserve exceeds the space, and the clamp then gives
// `low`. With 300 available, 80 reserved and limits 48 and 200, the 220 left becomes 200.
// std::clamp requires `low` not to exceed `high`.
float reserved_scroll_height(float available, float reserve, float low, float high) {
    return std::clamp(available - reserve, low, high);
}

// ---- Whole-recording search ---------------------------------------------------------------

std::optional<std::string> search_words_refusal(std::string_view text) {
    // An untouched search box shows no refusal, whatever the word rule says of empty text. The
    // submit check has no such exception and asks the rule directly.
    if (text.empty())
        return std::nullopt;
    auto checked = check_search_words(text);
    if (checked)
        return std::nullopt;
    return format_investigation_error(checked.error());
}

bool search_submit_enabled(std::string_view text, bool search_running) {
    return !search_running && check_search_words(text).ok();
}

bool next_matches_enabled(std::string_view page_words, std::string_view text,
                          bool search_running) {
    // Only the current text is trimmed here, so page_words must already be trimmed or the two
    // never match. Text " disk full " matches page words "disk full"; once the words are edited,
    // only a new search is possible.
    return search_submit_enabled(text, search_running) &&
           trim_unicode_white_space(text) == page_words;
}

std::string search_results_summary(std::string_view words, std::uint64_t through) {
    return "Results for \u201c" + std::string(words) + "\u201d through record " +
           std::to_string(through);
}

std::string indexed_extent_line(const HistoryPage& page) {
    return "Indexed " + std::to_string(page.indexed_ordinal) + " of " +
           std::to_string(page.committed_ordinal) + " committed chunks";
}

std::optional<std::string_view> index_notice(const HistoryPage& page) {
    // Tested before completeness because a page can have both conditions, and the storage limit is
    // the one that searching again does not cure.
    if (page.index_error)
        return kIndexStorageLimitText;
    if (!page.complete)
        return kPartialIndexText;
    return std::nullopt;
}

std::string history_hit_line(const HistoryHit& hit) {
    std::string line = std::to_string(hit.row) + "   " + hit.text;
    if (hit.truncated)
        line += "\u2026";
    return line;
}

std::string search_results_key(std::string_view words, std::uint64_t view_serial,
                               bool has_next_page) {
    // The sign carries the paging state and also ends the serial, so digits at the start of the
    // words cannot run into it. View 7 with words "disk" gives "search_results#7+disk" while more
    // pages follow and "search_results#7-disk" on the last. Successive pages of the same words
    // that both have a next page share one key.
    return "search_results#" + std::to_string(view_serial) + (has_next_page ? "+" : "-") +
           std::string(words);
}

// ---- Filtered text export -----------------------------------------------------------------

namespace {

std::string matched_of_loaded(const ExportSelectionFacts& selection) {
    return std::to_string(selection.matched) + " matching records from " +
           std::to_string(selection.loaded) + " loaded";
}

constexpr char kLoadedTextOnly[] = "Loaded records only · Text representation";

}  // namespace

std::vector<std::string> export_section_lines(const ExportSelectionFacts& selection) {
    return {
        selection.title,
        matched_of_loaded(selection),
        kLoadedTextOnly,
        "Search: " + (selection.search_text.empty() ? std::string("All text") : selection.search_text),
        "Levels: " + format_level_set_tags(selection.levels),
        "This selection is frozen. Later incoming records and filter changes do not change the "
        "file. Current View and Download permission are checked before writing and again "
        "before saving.",
        "Choose a new filename. Existing files are preserved. An interrupted export retains its "
        ".part file.",
    };
}

std::vector<StatusLine> export_details_lines(const ExportDetailsFacts& facts) {
    const ExportSelectionFacts& selection = facts.selection;
    std::vector<StatusLine> lines;
    // Lines appear in the order of these calls; a colour is passed only for a warning or an error.
    const auto add = [&lines](std::string text, LineColour colour = LineColour::Default) {
        lines.push_back(StatusLine{StatusRow::Text, colour, std::move(text), true});
    };
    add(selection.title);
    add("Recording " + facts.recording_id);
    add(matched_of_loaded(selection) + " · " + kLoadedTextOnly);
    add("Search: " + selection.search_text + " · Levels: " + format_level_set_tags(selection.levels));
    // Each phase reads only its own fields, so values left in the others do not show.
    switch (facts.phase) {
        case ExportPhase::Running:
            add("Exporting\u2026");
            add("Destination: " + facts.destination);
            add("Closing this window keeps the export running.");
            break;
        case ExportPhase::Saved:
            add("Saved " + std::to_string(facts.records_written) + " records to " + facts.destination);
            // A warning does not turn the result into a failure: the saved line stays and the
            // amber line follows it.
            if (facts.warning)
                add(*facts.warning, LineColour::Amber);
            break;
        case ExportPhase::Failed:
            add(facts.error, LineColour::Red);
            if (facts.partial_file)
                add("Incomplete file preserved: " + *facts.partial_file);
            else
                add("No new export file was published.");
            break;
    }
    return lines;
}

// ---- Download review ----------------------------------------------------------------------

std::optional<std::string> saved_raw_range_line(std::uint64_t start, std::uint64_t bytes) {
    // The test subtracts instead of adding because start + bytes would wrap around in unsigned
    // arithmetic. With start 10 below the maximum, 10 bytes still fit and 11 give no line.
    if (bytes > std::numeric_limits<std::uint64_t>::max() - start)
        return std::nullopt;
    // The end is exclusive: start 100 with 50 bytes reads "100..150".
    return "Saved raw range: " + std::to_string(start) + ".." + std::to_string(start + bytes);
}

namespace {

std::string snapshot_source_line(bool complete, std::optional<bool> clean) {
    // An empty optional equals neither false nor true, so an unknown outcome falls through to the
    // last line. An interruption is reported even for an incomplete snapshot, while a clean end
    // also needs `complete`.
    if (clean == false)
        return "Snapshot source: Interrupted capture";
    if (complete && clean == true)
        return "Snapshot source: Capture ended cleanly";
    return "Snapshot source · Completion unknown";
}

std::string review_note(const DownloadReviewFacts& facts) {
    // The open state is handled first, so final_clean matters only once the recording is no longer
    // open.
    if (facts.state == "open")
        return "Freezes the committed prefix when you start. Later bytes are excluded.";
    if (facts.final_clean == false)
        return "The source capture was interrupted. Verification does not make it complete.";
    return "Downloads the selected sealed extent.";
}

}  // namespace

std::vector<ReviewItem> download_review_items(const DownloadReviewFacts& facts) {
    std::vector<ReviewItem> items;
    const auto line = [&items](std::string text, LineColour colour = LineColour::Default) {
        items.push_back(ReviewItem{ReviewItemKind::Line, std::move(text), colour, false, {}});
    };
    items.push_back(ReviewItem{ReviewItemKind::Title, facts.title, LineColour::Default, false, {}});
    // This describes the recording as it is now; the saved branch below describes the snapshot as
    // it was frozen, and the two may differ.
    line("Current source: " + recording_completion_text(facts.state, facts.final_clean));
    // The comparison keeps the unsigned subtraction from wrapping. Offsets 4096 and 10240 give
    // 6144 B, and a next offset at or below the first gives 0.
    const std::uint64_t committed =
        facts.next_offset > facts.first_offset ? facts.next_offset - facts.first_offset : 0;
    line("Currently committed: " + std::to_string(committed) + " B · " +
         std::to_string(facts.committed_ordinal) + " chunks");
    // Both error lines come before the sign-in check, so they stay visible when signed out.
    if (facts.refusal)
        line(*facts.refusal, LineColour::Red);
    if (facts.last_request_error)
        line(*facts.last_request_error, LineColour::Red);
    // Returning here also leaves out the folder button, the cancel items and the outcome of an
    // earlier request.
    if (!facts.signed_in) {
        line(kSignInToDownloadText);
        return items;
    }
    // Missing permission does not end the list: the folder button below is disabled, but a running
    // or finished request is still shown.
    if (!facts.permitted)
        line(kDownloadNotPermittedText);
    line(review_note(facts));
    items.push_back(ReviewItem{
        ReviewItemKind::FormatDetails, kFormatDetailsHeader, LineColour::Default, false,
        {"Current raw range: " + std::to_string(facts.first_offset) + ".." +
             std::to_string(facts.next_offset),
         "This raw-byte bundle is separate from .mvlraw and .morvel archives. The manifest "
         "retains the frozen boundary, source coordinates and checksums.",
         "A new child folder is reserved; existing files are never overwritten. Limit: 1 GiB and "
         "262,144 parts. Permission is rechecked by the service."}});
    items.push_back(ReviewItem{ReviewItemKind::ChooseFolder, kChooseDownloadFolderButton,
                               LineColour::Default,
                               facts.permitted && !facts.job_running && !facts.locked,
                               {}});
    // A job is running but this recording's request is not, so the job belongs to something else.
    // Its cancel button depends on the lock alone, not on permission for this recording.
    if (facts.job_running && facts.request != DownloadRequestPhase::Running)
        items.push_back(ReviewItem{ReviewItemKind::OtherDownload, kAnotherDownloadText,
                                   LineColour::Default, !facts.locked, {}});
    // Shared by the failed and saved outcomes, since a server cleanup problem can accompany either
    // and changes neither.
    const auto cleanup = [&] {
        if (facts.cleanup_error)
            line("Server cleanup needs attention · " + *facts.cleanup_error, LineColour::Amber);
    };
    switch (facts.request) {
        case DownloadRequestPhase::None:
            break;
        case DownloadRequestPhase::Running: {
            ReviewItem progress{ReviewItemKind::Progress, {}, LineColour::Default, !facts.locked, {}};
            // Until the sizes are known a preparing line stands in, so zero totals are not shown
            // as progress. With 4096 of 6144 bytes and 2 of 3 parts verified, the second line
            // reads "4096 / 6144 raw bytes · 2 / 3 parts verified".
            if (facts.progress_known) {
                progress.lines = {"Frozen snapshot: " + std::to_string(facts.frozen_bytes) +
                                      " B · through chunk " + std::to_string(facts.frozen_parts),
                                  std::to_string(facts.verified_bytes) + " / " +
                                      std::to_string(facts.frozen_bytes) + " raw bytes · " +
                                      std::to_string(facts.verified_parts) + " / " +
                                      std::to_string(facts.frozen_parts) + " parts verified"};
            } else {
                progress.lines = {kPreparingDownloadText};
            }
            items.push_back(std::move(progress));
            line(kDownloadIncompleteText);
            break;
        }
        case DownloadRequestPhase::Failed:
            line(facts.error, LineColour::Red);
            line("Output location: " + facts.output_location);
            line("Incomplete files preserved; retry into a new folder");
            cleanup();
            break;
        case DownloadRequestPhase::Saved:
            line("Verified snapshot saved");
            line(snapshot_source_line(facts.snapshot_complete, facts.snapshot_clean));
            line("Saved snapshot: " + std::to_string(facts.saved_bytes) + " B · through chunk " +
                 std::to_string(facts.through_chunk));
            // A range whose end would overflow is left out, and the other saved lines still
            // appear.
            if (auto range = saved_raw_range_line(facts.saved_start, facts.saved_bytes))
                line(std::move(*range));
            line("Saved folder: " + facts.folder);
            cleanup();
            break;
    }
    return items;
}

ReviewWindowSize download_review_window_size(float rect_width, float rect_height) {
    // An 800 by 600 rectangle leaves 768 by 490, capped to 600 by 420; a 300 by 200 one gives 268
    // by 90. The lower limits keep the size positive when the rectangle is smaller than the
    // margins.
    return ReviewWindowSize{std::clamp(rect_width - 32.0f, 1.0f, 600.0f),
                            std::clamp(rect_height - 110.0f, 48.0f, 420.0f)};
}

}  // namespace morvel::ui
