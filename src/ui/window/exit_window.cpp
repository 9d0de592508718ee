/*
 * Draws the body of the window shown while a monitor closes: a heading and text picked by the exit
 * status, rows for rescuing unsaved data when the close is blocked, and a row of choices. The
 * status is derived from the monitor's close state, and the decision from the first unfinished
 * monitor that has a close request. Presses carry nothing out here: they append session actions
 * for the caller, except that keeping a monitor open only sets a flag. A second, smaller body
 * serves the wait for preferences.
 */
#include "ui/window/exit_window.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "app/session/monitors/monitor_set.hpp"
#include "domain/journal/journal_status.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/layout_rows.hpp"
#include "ui/widgets/small_widgets.hpp"

namespace morvel::ui {

namespace {

// Joins several lambdas into one visitor. An alternative with a lambda of its own takes that one,
// and a generic lambda catches the rest.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Lets the base types be deduced from the lambdas, whose types cannot be written out.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

void heading(const std::string& text) {
    ImGui::PushFont(find_font(TextStyle::Heading));
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopFont();
}

void label(std::string_view text, std::optional<ImU32> colour = std::nullopt) {
    if (colour)
        ImGui::PushStyleColor(ImGuiCol_Text, *colour);
    // The end pointer is needed because a string_view need not end in a null character.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (colour)
        ImGui::PopStyleColor();
}

// Keeps the next button on this row when it fits, else starts a new row.
void flow(float button_width, bool first) {
    // The first button has no neighbour in the row; SameLine would pull it up beside whatever was
    // drawn before.
    if (first)
        return;
    // The room left can be measured only after SameLine has moved the cursor beside the previous
    // button. With 150 points left, a 200 point button goes to a new row.
    ImGui::SameLine();
    if (ImGui::GetContentRegionAvail().x < button_width)
        ImGui::NewLine();
}

// A button that also counts as pressed when it has the keyboard focus and Enter or Space
// comes. Destructive choices draw their text in red.
bool choice_button(const char* text, bool destructive) {
    bool pressed = false;
    if (destructive) {
        // Colours must be pushed before the button is drawn, so its state is looked up beforehand
        // by the ID that the same text gives. That state already decides the fill, which is why
        // the normal, hovered and active colours are all set alike.
        const WidgetVisuals visuals = widget_visuals(interactive_state(ImGui::GetID(text)));
        ImGui::PushStyleColor(ImGuiCol_Button, visuals.fill);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, visuals.fill);
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, visuals.fill);
        ImGui::PushStyleColor(ImGuiCol_Border, visuals.border);
        ImGui::PushStyleColor(ImGuiCol_Text, palette::kRed);
        pressed = ImGui::Button(text);
        ImGui::PopStyleColor(5);
    } else {
        pressed = themed_button(text);
    }
    // Asks about the item drawn last, so nothing may be drawn between the button and this test.
    // Key repeat is off: a key held down counts once.
    if (!pressed && ImGui::IsItemFocused()) {
        pressed = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                  ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false) ||
                  ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Space), false);
    }
    return pressed;
}

ImGuiID decision_key(const CloseDecision& decision) {
    // The generation is part of the key, so a later close request for the same monitor counts as a
    // new decision. An array of two equal integers has no padding whose stray bytes could alter
    // the hash.
    const std::uint64_t parts[2] = {decision.monitor_id, decision.generation};
    // Never 0, which the memory gives for "nothing remembered".
    const ImGuiID key = ImHashData(parts, sizeof parts);
    return key == 0 ? 1 : key;
}

// The two rows are independent, and both can show at once. Their buttons only request a file
// picker, tagged with the decision's generation and the monitor's id.
void payload_and_raw_rows(const CloseDecision& decision, const MonitorSession& monitor,
                          std::vector<SessionAction>& actions) {
    switch (payload_row(monitor)) {
        case PayloadRow::None:
            break;
        case PayloadRow::Exporting:
            label(kExportingUnsavedPayloadsText);
            break;
        case PayloadRow::ExportButton:
            if (themed_button("Export unsaved payloads…")) {
                actions.push_back(session_action::OpenFilePicker{
                    FileOperation::ExportUnsavedPayloads, decision.generation, monitor.id});
            }
            break;
    }
    const RawBytesRow raw = raw_bytes_row(monitor);
    switch (raw.kind) {
        case RawBytesRow::Kind::None:
            break;
        case RawBytesRow::Kind::Saving:
            label(kSavingPendingRawBytesText);
            break;
        case RawBytesRow::Kind::Saved:
            label("Raw fragment saved to " + raw.saved_path.string() + ".");
            break;
        case RawBytesRow::Kind::SaveButton:
            if (raw.failure_text)
                label(*raw.failure_text, palette::kRed);
            if (themed_button("Save pending raw bytes…")) {
                actions.push_back(session_action::OpenFilePicker{FileOperation::SavePendingRawBytes,
                                                                 decision.generation, monitor.id});
            }
            break;
    }
}

}  // namespace

// Gives nothing for a finished monitor. The generic lambda turns each state not named here into
// Waiting, so a state added to the variant later would compile and show as waiting. The return
// types are spelled out because std::visit needs the same one from every lambda.
std::optional<ExitStatus> exit_status_of(const MonitorCloseState& state) {
    return std::visit(
        Overloaded{
            [](const MonitorBlocked& blocked) -> std::optional<ExitStatus> {
                return exit_status::Blocked{blocked.warnings};
            },
            [](const MonitorAwaitingDiscard&) -> std::optional<ExitStatus> {
                return exit_status::UnsavedHistory{};
            },
            [](const MonitorFinished&) -> std::optional<ExitStatus> { return std::nullopt; },
            [](const auto&) -> std::optional<ExitStatus> { return exit_status::Waiting{}; },
        },
        state);
}

// Goes by list order and returns a copy of the request. If the first monitor is finished, the
// second has no request and the third has one, the third's is returned.
std::optional<CloseDecision> first_closing_monitor(const SessionManager& monitors) {
    for (const MonitorSession& monitor : monitors.monitors) {
        if (std::holds_alternative<MonitorFinished>(monitor.close_state))
            continue;
        if (const CloseRequest* request = find_close_request(monitors, monitor.id))
            return *request;
    }
    return std::nullopt;
}

std::string exit_window_heading(const ExitStatus& status, std::string_view title) {
    const std::string name(title);
    return std::visit(
        Overloaded{
            [&](const exit_status::Waiting&) { return "Closing " + name + "…"; },
            [&](const exit_status::UnsavedHistory&) {
                return name + " has not been saved as a Morvel session";
            },
            [&](const exit_status::Blocked&) { return name + " could not finish closing"; },
        },
        status);
}

// KeepOpen is present for every status and comes first. A blocked monitor adds ForceExit only when
// the whole window is closing; when just the session closes, KeepOpen stands alone.
std::vector<ExitChoice> exit_choices(const ExitStatus& status, bool window_closing) {
    std::vector<ExitChoice> choices{ExitChoice::KeepOpen};
    if (std::holds_alternative<exit_status::UnsavedHistory>(status))
        choices.push_back(ExitChoice::CloseWithoutSaving);
    if (std::holds_alternative<exit_status::Blocked>(status) && window_closing)
        choices.push_back(ExitChoice::ForceExit);
    return choices;
}

const char* exit_choice_label(ExitChoice choice, bool window_closing) {
    switch (choice) {
        case ExitChoice::KeepOpen:
            return window_closing ? "Keep application open" : "Keep session open";
        case ExitChoice::CloseWithoutSaving:
            return "Close without saving session";
        case ExitChoice::ForceExit:
            return "Force application exit — pending logs may be lost";
    }
    return "";
}

// A pending export outranks payloads still unsaved, so the button is hidden while one runs.
PayloadRow payload_row(const MonitorSession& monitor) {
    if (monitor.autosave_export_pending)
        return PayloadRow::Exporting;
    if (!monitor.unsaved_payloads.empty())
        return PayloadRow::ExportButton;
    return PayloadRow::None;
}

RawBytesRow raw_bytes_row(const MonitorSession& monitor) {
    RawBytesRow row;
    if (!monitor.journal_status)
        return row;
    // One snapshot serves all the tests below, so they judge the same state. Their order matters:
    // a running save hides an earlier result, and a saved fragment hides a failure. A failure with
    // 12 bytes pending offers the button; with 0 pending it shows no row.
    const JournalSnapshot snapshot = snapshot_journal_status(*monitor.journal_status);
    if (snapshot.save_running) {
        row.kind = RawBytesRow::Kind::Saving;
    } else if (snapshot.saved_fragment_path) {
        row.kind = RawBytesRow::Kind::Saved;
        row.saved_path = *snapshot.saved_fragment_path;
    } else if (snapshot.failure_text && snapshot.pending_raw_bytes > 0) {
        row.kind = RawBytesRow::Kind::SaveButton;
        row.failure_text = snapshot.failure_text;
    }
    return row;
}

// A 1920 point screen gives 580, a 600 point one 552, and a 40 point one 1 rather than −8.
float exit_window_width(float screen_width) {
    return std::min(580.0f, std::max(1.0f, screen_width - 48.0f));
}

void show_exit_window(const ExitWindowInput& in) {
    const float width = exit_window_width(in.screen_width);
    // The body's width: a line of no height as wide as the body, and texts wrapped at it.
    ImGui::Dummy(ImVec2(width, 0.0f));
    // The wrap position is measured from the window's left edge, not from the cursor, hence the
    // sum.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    heading(exit_window_heading(*in.status, in.title));
    std::visit(Overloaded{
                   [](const exit_status::Waiting&) {
                       label(kExitWaitingText);
                       show_spinner();
                   },
                   [](const exit_status::UnsavedHistory&) { label(kExitUnsavedHistoryText); },
                   [&](const exit_status::Blocked& blocked) {
                       label(blocked.warnings);
                       const auto monitor = std::find_if(
                           in.monitors->begin(), in.monitors->end(),
                           [&](const MonitorSession& m) { return m.id == in.decision.monitor_id; });
                       // The monitor may have left the list. This return leaves only the lambda,
                       // so the choices below are still drawn.
                       if (monitor == in.monitors->end())
                           return;
                       payload_and_raw_rows(in.decision, *monitor, *in.actions);
                       label(kExitKeepReviewText);
                   },
               },
               *in.status);
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    show_exit_choices(in.decision, *in.status, in.window_closing, *in.keep_open_chosen,
                      *in.actions);
}

void show_exit_choices(const CloseDecision& decision, const ExitStatus& status, bool window_closing,
                       bool& keep_open_chosen, std::vector<SessionAction>& actions) {
    // This storage belongs to the current ImGui window and outlasts the frame, which lets the slot
    // remember the decision that last received the focus.
    ImGuiStorage* memory = ImGui::GetStateStorage();
    const ImGuiID focus_slot = ImGui::GetID("##focused_close_decision");
    const ImGuiID key = decision_key(decision);
    bool first = true;
    for (ExitChoice choice : exit_choices(status, window_closing)) {
        const char* text = exit_choice_label(choice, window_closing);
        flow(button_width(text), first);
        first = false;
        const bool pressed = choice_button(text, choice != ExitChoice::KeepOpen);
        // Must follow the drawing of the button, since GetItemID below names the last item. The
        // key is stored as an int, so both sides are cast alike and large values still compare
        // equal.
        if (choice == ExitChoice::KeepOpen &&
            memory->GetInt(focus_slot, 0) != static_cast<int>(key)) {
            // A new close decision: the keep button takes the keyboard focus, once.
            memory->SetInt(focus_slot, static_cast<int>(key));
            // Clearing this flag makes the focus outline visible without a prior key press. Enter
            // or Space then picks the choice that discards nothing.
            ImGuiContext& g = *ImGui::GetCurrentContext();
            ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
            g.NavDisableHighlight = false;
        }
        if (!pressed)
            continue;
        // The closing choices carry the decision with them, so the action names the monitor and
        // generation it was made for.
        switch (choice) {
            case ExitChoice::KeepOpen:
                keep_open_chosen = true;
                break;
            case ExitChoice::CloseWithoutSaving:
                actions.push_back(session_action::CloseWithoutSaving{decision});
                break;
            case ExitChoice::ForceExit:
                actions.push_back(session_action::ForceExit{decision});
                break;
        }
    }
}

// Involves no monitor's decision, so the button records its own action instead of setting the
// keep-open flag. The spinner and this button are all it offers.
void show_exit_waiting_for_preferences(std::vector<SessionAction>& actions) {
    ImGui::Dummy(ImVec2(kPreferencesPendingWidth, 0.0f));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kPreferencesPendingWidth);
    heading(kFinishingPreferencesTitle);
    label(kFinishingPreferencesText);
    show_spinner();
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    if (themed_button("Keep application open"))
        actions.push_back(session_action::KeepApplicationOpen{});
}

}  // namespace morvel::ui
