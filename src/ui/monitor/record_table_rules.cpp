/*
 * Turns a row view and last frame's scroll state into plain values that the drawing code applies.
 * In a frame, the identity tells whether the stored anchor still counts, the scroll request picks
 * an offset from the jump, follow and anchor state, and the row window limits which rows are
 * built. After drawing, a new anchor is taken from the offset reached and feeds the next frame's
 * request. Nothing is kept here between frames, so the caller has to store the anchor and the
 * countdowns.
 */
#include "ui/monitor/record_table_rules.hpp"

#include <algorithm>
#include <cmath>

namespace morvel::ui {

const LogRecord* RecordRowView::row(std::size_t i) const {
    if (!indexed_)
        return i < records_->size() ? (*records_)[i].get() : nullptr;
    // Two bounds apply: the row within the index list, and the index within the records, which may
    // be fewer than the list expects.
    if (i >= indices_.size() || indices_[i] >= records_->size())
        return nullptr;
    return (*records_)[indices_[i]].get();
}

std::shared_ptr<const LogRecord> RecordRowView::shared_row(std::size_t i) const {
    if (!indexed_)
        return i < records_->size() ? (*records_)[i] : nullptr;
    if (i >= indices_.size() || indices_[i] >= records_->size())
        return nullptr;
    return (*records_)[indices_[i]];
}

RowPosition find_row_position(const RecordRowView& view, std::uint64_t record_id) {
    std::size_t low = 0;
    std::size_t high = view.size();
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        const LogRecord* record = view.row(mid);
        // A null row counts as lying past the id. Indices ascend, so such rows sit at the end and
        // the search stays ordered.
        if (record != nullptr && record->id < record_id)
            low = mid + 1;
        else
            high = mid;
    }
    const LogRecord* at = low < view.size() ? view.row(low) : nullptr;
    return RowPosition{at != nullptr && at->id == record_id, low};
}

ScrollRequest requested_scroll_offset(const RecordRowView& view, const ScrollInputs& in) {
    const auto n = static_cast<float>(view.size());
    // 100 rows with spacing 6 in a 294-point table give 3000 - 6 - 294 = 2700; content shorter
    // than the table gives 0.
    const float max_offset = std::max(n * kRecordRowPitch - in.item_spacing - in.table_height, 0.0f);
    ScrollRequest request;
    request.stick_to_end = in.follow_incoming;
    const ScrollAnchor* anchor = in.fresh_identity || !in.anchor ? nullptr : &*in.anchor;

    bool decided = false;
    if (in.jump_to_record) {
        const RowPosition at = find_row_position(view, *in.jump_to_record);
        if (at.found) {
            // Row 50 in a 300-point table gives 50.5 × 30 - 150 = 1365, which puts the row's
            // middle at the table's middle.
            const float centred =
                (static_cast<float>(at.position) + 0.5f) * kRecordRowPitch - in.table_height / 2;
            request.offset =
                std::clamp(centred, 0.0f, std::max(n * kRecordRowPitch - in.table_height, 0.0f));
            decided = true;
        }
    }
    // Following moves the view only if it was at the end, has no usable anchor, or a scroll to the
    // newest is pending; otherwise an operator who scrolled up would be pulled back down.
    if (!decided && in.follow_incoming &&
        (!anchor || anchor->at_bottom || in.scroll_to_newest_frames > 0)) {
        request.offset = max_offset;
        request.to_end = true;
        decided = true;
    }
    // A grown outside count means rows left the view, so the anchored record is looked up again.
    // If it moved from row 40 to row 30 with 12 points hidden, the offset becomes 912. With an
    // unchanged count no offset is set and the area stays where it is.
    if (!decided && anchor && anchor->has_anchor &&
        in.rows_outside_preview > anchor->outside_count) {
        const RowPosition at = find_row_position(view, anchor->record_id);
        // When the anchored record is gone, the position is that of the next higher id, and that
        // row is shown from its top edge.
        const float within = at.found ? anchor->offset_in_row : 0.0f;
        request.offset =
            std::min(static_cast<float>(at.position) * kRecordRowPitch + within, max_offset);
        decided = true;
    }
    if (!decided && in.fresh_identity)
        request.offset = 0.0f;
    // Runs last so that it overrides every choice above; clearing `to_end` keeps the caller from
    // recording this frame as held at the end.
    if (in.drag_autoscroll) {
        request.offset = *in.drag_autoscroll;
        request.stick_to_end = false;
        request.to_end = false;
    }
    return request;
}

RowWindow record_row_window(float top, float bottom, std::size_t rows, float gap) {
    const double first_row = std::floor(std::max(top, 0.0f) / kRecordRowPitch);
    // For 95 to 395 this yields rows 3 up to 15, one spare row included. Clamping at 0 comes
    // before the casts because a negative value cannot be converted to an unsigned type.
    const double end_row = std::ceil(std::max(bottom, 0.0f) / kRecordRowPitch) + 1;
    auto first = static_cast<std::size_t>(first_row);
    auto end = static_cast<std::size_t>(std::max(end_row, first_row));
    // The first row any of whose own height (the pitch less the gap below it) lies below `top`.
    const auto top_in_view =
        static_cast<std::size_t>(std::floor((std::max(top, 0.0f) + gap) / kRecordRowPitch));
    // With gap 6, row 0 ends at 24, so a `top` of 25 gives (25 + 6) / 30, row 1.
    const std::size_t top_row = std::min(top_in_view, rows);
    // Of 14 rows, a window of 3 to 15 becomes 2 to 14; with fewer rows than the span it starts at
    // 0.
    if (end > rows) {
        const std::size_t span = end - first;
        end = rows;
        first = rows > span ? rows - span : 0;
    }
    return RowWindow{first, end, top_row};
}

ScrollAnchor anchor_after_frame(const RecordRowView& view, float scroll_y, float content_height,
                                float visible_height, std::uint64_t rows_outside_preview,
                                bool kept_at_end) {
    ScrollAnchor anchor;
    const float y = std::max(scroll_y, 0.0f);
    const auto top = static_cast<std::size_t>(std::floor(y / kRecordRowPitch));
    if (top < view.size() && view.row(top) != nullptr) {
        anchor.has_anchor = true;
        anchor.record_id = view.row(top)->id;
        anchor.offset_in_row = std::fmod(y, kRecordRowPitch);
    }
    anchor.outside_count = rows_outside_preview;
    // Content that fits the visible height has an end offset of 0, so a short or empty table
    // counts as at the bottom and can go on following.
    anchor.at_bottom =
        kept_at_end || scroll_y >= std::max(content_height - visible_height, 0.0f);
    return anchor;
}

namespace {

// FNV-1a over the identity's parts, folded to the toolkit's 32-bit ids.
struct IdentityHash {
    std::uint64_t value = 1469598103934665603ull;
    void bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            value ^= p[i];
            value *= 1099511628211ull;
        }
    }
    void u64(std::uint64_t v) { bytes(&v, sizeof v); }
};

}  // namespace

std::uint32_t record_table_identity(const RecordTableIdentityInputs& in) {
    IdentityHash hash;
    hash.u64(in.monitor_id);
    hash.u64(in.record_generation);
    hash.u64(in.pane_shown ? 1 : 0);
    const std::string_view text = in.pane_shown ? std::string_view() : in.search_text;
    // Hashing the length first keeps the text's bytes distinct from the parts that follow it.
    hash.u64(text.size());
    hash.bytes(text.data(), text.size());
    hash.u64((in.show_info ? 1u : 0u) | (in.show_warn ? 2u : 0u) | (in.show_error ? 4u : 0u));
    const auto folded = static_cast<std::uint32_t>(hash.value ^ (hash.value >> 32));
    return folded == 0 ? 1 : folded;  // the toolkit reads id 0 as "no id"
}

void count_down_view_requests(ViewRequestCountdowns& requests, bool jump_was_present) {
    // A jump requested during the frame is not counted yet, so it is still there for the next one.
    if (jump_was_present) {
        // Testing for 0 first keeps the unsigned counter from wrapping to 255.
        if (requests.jump_frames == 0) {
            requests.jump_to_record.reset();
        } else if (--requests.jump_frames == 0) {
            requests.jump_to_record.reset();
        }
    }
    if (requests.scroll_to_newest_frames > 0)
        --requests.scroll_to_newest_frames;
}

std::string copy_row_text(const LogRecord& record) {
    return format_log_export_line(record.timestamp(), record.level, record.message());
}

std::string copy_all_selected_label(std::size_t selected) {
    return "Copy all selected rows (" + std::to_string(selected) + ")";
}

void toggle_row_selection(std::unordered_set<std::uint64_t>& selected, std::uint64_t record_id) {
    // `erase` returns the number removed, so 0 means the id was not selected and gets added.
    if (!selected.erase(record_id))
        selected.insert(record_id);
}

std::optional<std::string_view> row_time_text(const LogRecord& record, bool line_times_unknown) {
    if (line_times_unknown && record.timestamp() == kUnknownTimestamp)
        return std::nullopt;
    return std::string_view(record.timestamp());
}

}  // namespace morvel::ui
