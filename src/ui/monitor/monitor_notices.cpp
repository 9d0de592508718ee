/*
 * Draws the dismissible notice cards of a monitor workspace and decides whether the monitor set's
 * notice is worth showing. Both show functions derive an open-details key from the notice text and
 * hand notice_card a callback for their own buttons. Dismissing the preferences notice is
 * remembered here as a fingerprint in the window's storage, while dismissing the manager notice is
 * queued as an action. The storage belongs to the current window, so the functions must be called
 * in the same window each frame to find their state again.
 */
#include "ui/monitor/monitor_notices.hpp"

#include <algorithm>
#include <functional>

#include <imgui_internal.h>

#include "app/session/session_dispatcher.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"

namespace morvel::ui {

const char* preferences_notice_title(bool usage_pending) {
    return usage_pending ? kCommandUsageUnsavedTitle : kPreferencesUnavailableTitle;
}

ImU32 manager_notice_accent(bool attention) {
    return attention ? palette::kRed : palette::kSecondaryText;
}

const char* notice_details_label(bool open) {
    return open ? "Hide details" : "Details";
}

bool manager_notice_shown(const std::optional<SessionNotice>& manager_notice,
                          const std::string& monitor_title,
                          const std::optional<SessionNotice>& monitor_notice) {
    if (!manager_notice)
        return false;
    // Rebuilds the generic refusal for this monitor's title and compares whole notices. A refusal
    // that names another monitor, or has another reason, differs and is still shown.
    return !monitor_notice ||
           *manager_notice !=
               action_refusal_notice(monitor_title, SessionRefusal::of(SessionRefusalKind::Rejected));
}

namespace {

// A text's fingerprint as two independent 32-bit hashes, so that a dismissed text can be
// remembered in the widget memory, which holds numbers only.
struct TextFingerprint {
    ImGuiID a;
    ImGuiID b;
};
TextFingerprint fingerprint(std::string_view text) {
    return {ImHashData(text.data(), text.size(), 0x9E3779B9u),
            ImHashData(text.data(), text.size(), 0x85EBCA6Bu) ^ static_cast<ImGuiID>(text.size())};
}

// The keys of the dismissed preferences text under the preferences-notice id.
struct DismissedKeys {
    ImGuiID present, a, b;
};
// Seeding each hash with the notice id keeps these entries apart from other values in the same
// window storage. The length 0 makes ImHashStr read up to the terminator.
DismissedKeys dismissed_keys(ImGuiID notice_id) {
    return {ImHashStr("present", 0, notice_id), ImHashStr("a", 0, notice_id),
            ImHashStr("b", 0, notice_id)};
}

// The text is part of the key, so a changed notice starts with its details closed.
ImGuiID details_key(std::string_view text, ImGuiID seed) {
    return ImHashData(text.data(), text.size(), seed);
}

// The card: a framed box across the available width holding the first row and, while open,
// the details text in a scroll area. `buttons` draws the row's buttons after the details
// toggle.
void notice_card(std::string_view title, ImU32 accent, std::string_view text, ImGuiID open_key,
                 const std::function<void()>& buttons) {
    ImGuiStorage& storage = *ImGui::GetStateStorage();
    bool open = storage.GetBool(open_key, false);

    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // At least 21 leaves an inner width of 1 after the 20 of padding. Zero or a negative width
    // would make BeginChild size itself from the available space instead.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 21.0f);
    // The card's height is known only after its content is laid out. The content therefore goes to
    // channel 1 and the background later to channel 0, which ends up underneath after the merge.
    draw->ChannelsSplit(2);
    draw->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(ImVec2(start.x + 10.0f, start.y + 5.0f));
    ImGui::BeginGroup();
    ImGui::PushItemWidth(width - 20.0f);

    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, accent);
    ImGui::TextUnformatted(title.data(), title.data() + title.size());
    ImGui::PopStyleColor();
    ImGui::SameLine();
    ImGui::PushID(static_cast<int>(open_key));
    if (themed_button(notice_details_label(open))) {
        open = !open;
        storage.SetBool(open_key, open);
    }
    ImGui::PopID();
    buttons();

    // The stored flag is read again because a Dismiss click inside buttons() may just have cleared
    // it, leaving the local copy stale. The details then vanish in the same frame.
    if (open && storage.GetBool(open_key, false)) {
        const float inner = width - 20.0f;
        // Measured with the scrollbar's width taken off, so the height still suffices when a
        // scrollbar narrows the text.
        const ImVec2 text_size = ImGui::CalcTextSize(text.data(), text.data() + text.size(), false,
                                                     inner - ImGui::GetStyle().ScrollbarSize);
        // A fifth of the display height, but no less than 48: a height of 1000 allows 200, while
        // 200 would give 40 and is raised to 48. Longer text scrolls.
        const float limit = std::max(0.2f * ImGui::GetIO().DisplaySize.y, 48.0f);
        ImGui::BeginChild(open_key, ImVec2(inner, std::min(text_size.y, limit)), false);
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        ImGui::PopTextWrapPos();
        ImGui::EndChild();
    }
    ImGui::PopItemWidth();
    ImGui::EndGroup();
    const float bottom = ImGui::GetItemRectMax().y + 5.0f;

    draw->ChannelsSetCurrent(0);
    const ImVec2 end(start.x + width, bottom);
    draw->AddRectFilled(start, end, palette::kCardFill, 4.0f);
    draw->AddRect(ImVec2(start.x + 0.5f, start.y + 0.5f), ImVec2(end.x - 0.5f, end.y - 0.5f),
                  palette::kStroke, 4.0f, 0, 1.0f);
    draw->ChannelsMerge();
    // Returns to the card's corner and submits one item of its full size, so the layout continues
    // below the bottom padding and not just below the content.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(width, bottom - start.y));
}

}  // namespace

void show_preferences_notice(const PreferencesNoticeInputs& in,
                             std::vector<SessionAction>& actions) {
    ImGuiStorage& storage = *ImGui::GetStateStorage();
    const ImGuiID notice_id = ImGui::GetID("##preferences_notice");
    const DismissedKeys keys = dismissed_keys(notice_id);
    if (!in.text) {
        // Clearing this one flag is enough to forget the dismissal; the two stored hashes are
        // ignored while it is false.
        storage.SetBool(keys.present, false);
        return;
    }
    const TextFingerprint print = fingerprint(*in.text);
    // All three must match, so a different text shows even after an earlier one was dismissed.
    if (storage.GetBool(keys.present, false) &&
        static_cast<ImGuiID>(storage.GetInt(keys.a)) == print.a &&
        static_cast<ImGuiID>(storage.GetInt(keys.b)) == print.b)
        return;

    const ImGuiID open_key = details_key(*in.text, notice_id);
    ImGui::PushID("##preferences_notice");
    notice_card(preferences_notice_title(in.usage_pending), palette::kRed, *in.text, open_key, [&] {
        ImGui::SameLine();
        if (themed_button("Review preferences"))
            actions.push_back(session_action::OpenSettings{});
        ImGui::SameLine();
        if (themed_button("Dismiss")) {
            // Closes the details too, so the same text raised again later starts collapsed.
            storage.SetBool(open_key, false);
            storage.SetBool(keys.present, true);
            storage.SetInt(keys.a, static_cast<int>(print.a));
            storage.SetInt(keys.b, static_cast<int>(print.b));
        }
    });
    ImGui::PopID();
}

void show_manager_notice(const std::optional<SessionNotice>& notice, std::uint64_t monitor_id,
                         std::vector<SessionAction>& actions) {
    if (!notice)
        return;
    // Mixing in the monitor id gives the same notice text a separate details state for each
    // monitor.
    const ImGuiID seed = ImHashData(&monitor_id, sizeof monitor_id, 0x6D616E61u);
    const ImGuiID open_key = details_key(notice->text, seed);
    ImGuiStorage& storage = *ImGui::GetStateStorage();
    ImGui::PushID("##manager_notice");
    notice_card(notice->title, manager_notice_accent(notice->is_error), notice->text, open_key,
                [&] {
                    ImGui::SameLine();
                    if (themed_button("Dismiss")) {
                        storage.SetBool(open_key, false);
                        // Nothing is remembered here: the card keeps showing for as long as the
                        // caller passes the notice in.
                        actions.push_back(session_action::DismissNotice{});
                    }
                });
    ImGui::PopID();
}

}  // namespace morvel::ui
