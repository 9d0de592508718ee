#include "ui/collaboration/remote/remote_provenance.hpp"

#include <imgui.h>

#include <utility>

#include "ui/collaboration/remote/remote_lines.hpp"
#include "ui/widgets/cards.hpp"

namespace morvel::ui {

std::vector<StatusLine> recording_provenance_texts(const ProvenanceFacts& facts) {
    std::vector<StatusLine> lines;
    auto add = [&lines](LineColour colour, std::string text) {
        lines.push_back(StatusLine{StatusRow::Text, colour, std::move(text), true});
    };
    add(LineColour::Default, facts.title);
    if (facts.page_read_error)
        add(LineColour::Red, *facts.page_read_error);
    if (facts.filter_error)
        add(LineColour::Red, "Loaded-record filter failed: " + *facts.filter_error);
    add(LineColour::Default, "Recording " + facts.recording_id);
    add(LineColour::Default,
        "Stream " + facts.stream_id + " · Epoch " + std::to_string(facts.epoch));
    add(LineColour::Default, "Received upload ordinal " +
                                 std::to_string(facts.received_upload_ordinal) + " / " +
                                 std::to_string(facts.committed_ordinal) + " committed");
    add(LineColour::Default, "Loaded raw range " + std::to_string(facts.first_loaded_offset) +
                                 ".." + std::to_string(facts.last_loaded_offset) + " · " +
                                 std::to_string(facts.evicted_row_count) +
                                 " older display rows evicted");
    add(LineColour::Default,
        facts.final_extent_verified
            ? "The full sealed extent and SHA-256 were verified. Its final unterminated "
              "fragment is included."
            : "Only verified committed chunks enter this display. Final extent verification "
              "is pending; an empty live page does not end the source.");
    add(LineColour::Default,
        "Clean completion is producer-reported. Raw block receipt times are not original line "
        "times.");
    return lines;
}

void remote_provenance_panel(const ProvenanceFacts& facts, std::uint64_t view_serial) {
    push_serial_id(view_serial);
    bounded_scroll_area(
        "remote_provenance_body", kProvenanceMaxHeight,
        [&facts] {
            for (const StatusLine& line : recording_provenance_texts(facts))
                remote_line(line.text, line.colour);
        },
        kProvenanceMinScrolledHeight);
    ImGui::PopID();
    ImGui::PopID();
}

}  // namespace morvel::ui
