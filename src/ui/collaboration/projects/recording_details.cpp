/*
 * Draws one recording's details as a heading, a scrolling body and a "Close" button. The window
 * function wraps the body function in the scroll area, and its only result is the `close` flag.
 */
#include "ui/collaboration/projects/recording_details.hpp"

#include <imgui.h>

#include <string_view>

#include "ui/collaboration/projects/browser_decisions.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/cards.hpp"
#include "ui/widgets/collaboration_widgets.hpp"

namespace morvel::ui {

void recording_access_details(const Recording& recording) {
    wrapped_label(recording.title, FontFamily::InterMedium, 16.0f, palette::kLightText);
    const RecordingDetailsText text = recording_access_details_text(recording);
    for (const std::string& access : text.access)
        body_label(access);
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    for (const std::string& identity : text.identity)
        body_label(identity);
}

void recording_details_window(float width, const ScreenRect& screen, const Recording& recording,
                              bool& close) {
    // An empty item of the full width makes the content at least `width` wide, even when all the
    // lines are short.
    ImGui::Dummy(ImVec2(width, 0.0f));
    ImGui::PushFont(find_font(TextStyle::Heading));
    ImGui::TextUnformatted("Recording details");
    ImGui::PopFont();
    // As tall as the details, up to the screen's share.
    bounded_scroll_area("##recording_details_body",
                        details_scroll_height(screen.max_y - screen.min_y),
                        [&] { recording_access_details(recording); });
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    // `close` is set but never cleared here, so the caller has to initialise it.
    if (secondary_action_button("Close", true))
        close = true;
}

}  // namespace morvel::ui
