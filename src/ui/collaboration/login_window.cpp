/*
 * Draws the login window's body with ImGui and turns clicks into values appended to the caller's
 * LoginActions. show_login_window sets one item spacing that the helpers' position arithmetic
 * counts on, then draws the header, a middle part and the footer. The middle is the
 * managed-environment box or two server choice buttons above a scrolling form; a pending sign-in
 * replaces the sign-in buttons with a status row and a cancel button. login_controls derives from
 * the view alone what is shown or enabled. Between frames, the code here relies on the LoginForm
 * and on a content height kept in ImGui's storage.
 */
#include "ui/collaboration/login_window.hpp"

#include <imgui_internal.h>

#include <algorithm>

#include "app/authentication/sign_in_failure.hpp"
#include "ui/collaboration/account_status.hpp"
#include "ui/settings/settings_form_rows.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/collaboration_widgets.hpp"
#include "ui/widgets/small_widgets.hpp"

namespace morvel::ui {

namespace {

constexpr ImU32 kFailureColour = palette::rgb(238, 129, 144);
// Both the pushed ItemSpacing and the amount subtracted again in the cursor arithmetic below, so
// the two must stay the same value.
constexpr float kItemGap = 10.0f;
constexpr float kSeparatorGap = 6.0f;
constexpr float kMinimumScrollSide = 64.0f;

// A separator with 6 points of space above and below it.
void spaced_separator() {
    // ImGui has already moved the cursor by the caller's spacing, so that gap is taken back before
    // the smaller one is added. If the last item ends at y 100, the cursor stands at 110 and moves
    // to 106. This holds only while the caller's vertical spacing is kItemGap.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - kItemGap + kSeparatorGap);
    // ImGui adds the spacing when an item is submitted, so this value sets the gap below the
    // separator and can be popped right after it.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kItemGap, kSeparatorGap));
    ImGui::Separator();
    ImGui::PopStyleVar();
}

void header() {
    // The 2 points apply between the title and the tagline. The pop comes before the tagline, so
    // the gap below that follows the caller's spacing.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kItemGap, 2.0f));
    wrapped_label("Morvel", FontFamily::InterBold, 24.0f, palette::kLightText);
    ImGui::PopStyleVar();
    wrapped_label("Free Native Debugging Dashboard \u00b7 Powered by Morvel Hardware",
                  FontFamily::Proportional, 12.5f, palette::kAccent);
}

void managed_environment_box(const LoginView& view, LoginActions& actions) {
    // The accent is scaled to 45 percent in premultiplied form and then converted back, because
    // ImGui colours carry straight alpha.
    const PremultipliedColour stroke = multiplied_colour(palette::kAccent, 0.45);
    const FrameLook look{palette::kCardFill,
                         straight_alpha_from_premultiplied(stroke.r, stroke.g, stroke.b, stroke.a),
                         8.0f, ImVec2(10.0f, 10.0f), 0.0f};
    framed_area("##login_managed_environment", look, [&] {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kItemGap, kItemGap));
        small_muted_label(managed_environment_notice(view));
        if (login_controls(view).managed_sign_in_shown) {
            // Only `closing` has to disable the row here: managed_sign_in_shown is already false
            // while a sign-in is pending or the user is signed in.
            const SignInRowClick click = show_sign_in_button_row(
                kSignInToConfiguredText, !view.closing, view.configured_google_available);
            if (click != SignInRowClick::None)
                actions.push_back(
                    login_action::SignInConfigured{click == SignInRowClick::Google});
        }
        ImGui::PopStyleVar();
    });
}

void service_choice_button(const char* label, bool chosen, bool self_hosted, float width,
                           LoginForm& form) {
    const ServerChoiceLook look = server_choice_look(chosen);
    ImGui::PushFont(find_font(FontFamily::InterMedium, 13.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, look.text);
    ImGui::PushStyleColor(ImGuiCol_Button, look.fill);
    // The chosen button keeps its fill when hovered or pressed, since a click on it changes
    // nothing. The other one takes the normal widget fills as feedback.
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered,
                          chosen ? look.fill : widget_visuals(WidgetState::Hovered).fill);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive,
                          chosen ? look.fill : widget_visuals(WidgetState::Active).fill);
    ImGui::PushStyleColor(ImGuiCol_Border, look.stroke);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 6.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    // With a 13 point font the text needs 13 + 12 = 25 points, so 32 wins; a font above 20 points
    // makes the button grow.
    const float height = std::max(32.0f, ImGui::GetFontSize() + 2.0f * 6.0f);
    if (ImGui::Button(label, ImVec2(width, height)))
        choose_server(form, self_hosted);
    // The counts must match the two style variables and five colours pushed above, or the style
    // stack is left unbalanced for later widgets.
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(5);
    ImGui::PopFont();
}

void service_choice_row(const LoginView& view, LoginForm& form) {
    // Two buttons and the gap between them fill the row: 510 points give (510 - 10) / 2 = 250
    // each. The floor of 1 matters because ImGui reads a zero width as automatic and a negative
    // one as an offset from the right edge.
    const float width = std::max(1.0f, (ImGui::GetContentRegionAvail().x - kItemGap) / 2.0f);
    ImGui::BeginDisabled(!login_controls(view).service_choice_enabled);
    service_choice_button(kSelfHostedChoiceText, form.self_hosted, true, width, form);
    ImGui::SameLine();
    service_choice_button(kTrialChoiceText, !form.self_hosted, false, width, form);
    ImGui::EndDisabled();
}

// The scroll area with the server form: as tall as its content was in the last frame, at
// least 64 and at most `max_height` points.
void server_form_scroll_area(const LoginView& view, LoginForm& form, LoginActions& actions,
                             float max_height) {
    // The storage and the key are taken before BeginChild, while the outer window is current.
    // Inside the child both calls would refer to the child window instead.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID height_key = ImGui::GetID("##login_server_form_height");
    const float content = storage->GetFloat(height_key, kMinimumScrollSide);
    // The inner max keeps the upper bound from falling below the lower one, for which std::clamp
    // has undefined behaviour. With a limit of 300, a content height of 450 gives 300 and one of
    // 20 gives 64.
    const float height = std::clamp(content, kMinimumScrollSide, std::max(kMinimumScrollSide,
                                                                          max_height));
    ImGui::BeginChild("##login_server_form", ImVec2(0.0f, height), false);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kItemGap, kItemGap));
    show_server_sign_in_form(view, form, actions);
    ImGui::PopStyleVar();
    // The cursor stands one gap below the last item, so that gap is removed: an item ending at 300
    // leaves 310 and 300 is stored. This must run before EndChild, while the cursor is still the
    // child's. A changed form therefore alters the area's height a frame later.
    keep_child_content_height(*storage, height_key, ImGui::GetCursorPosY() - kItemGap);
    ImGui::EndChild();
}

void footer(const LoginView& view, LoginActions& actions) {
    const LoginControls controls = login_controls(view);
    ImGui::BeginDisabled(!controls.footer_close_enabled);
    if (themed_button(controls.footer_close_label))
        actions.push_back(login_action::Close{});
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::BeginDisabled(!controls.skip_box_enabled);
    // The checkbox toggles a local copy because the view is read-only. The new value leaves
    // through the action, and the box shows it in later frames once the view carries it.
    bool skip = view.skip_launch_sign_in;
    if (themed_checkbox(kSkipLoginWindowText, &skip))
        actions.push_back(login_action::SetSkipLaunchSignIn{skip});
    ImGui::EndDisabled();
}

void self_hosted_form(const LoginView& view, LoginForm& form, LoginActions& actions) {
    wrapped_label(
        "Connect to your team's self-hosted Morvel Server package for unlimited organization "
        "logs, search, and live sharing.",
        FontFamily::Proportional, 13.0f, palette::kSecondaryText);
    // A pending sign-in needs no check here, since show_server_sign_in_form draws this form only
    // when none is pending.
    const bool enabled = !view.closing;
    // The three rows edit the form's strings in place, so their results are not needed. The button
    // below reads the same strings and thus sees an edit made in this frame.
    show_login_field_row("Server URL", form.service_url, "https://morvel.example.org",
                         "##login_self_hosted_service_url", 2048, enabled);
    show_login_field_row("Identity Issuer (OIDC)", form.issuer,
                         "https://id.example.org/realms/engineering",
                         "##login_self_hosted_oidc_issuer", 2048, enabled);
    show_login_field_row("Public Client ID", form.client_id, "morvel-native",
                         "##login_self_hosted_oidc_client_id", 256, enabled);
    const SignInRowClick click = show_sign_in_button_row("Connect & Sign In", enabled,
                                                         view.self_hosted_google_available);
    if (click != SignInRowClick::None) {
        // The texts are copied into the action, so editing the form afterwards does not change a
        // request already recorded.
        actions.push_back(login_action::ConnectSelfHosted{
            form.service_url, form.issuer, form.client_id, click == SignInRowClick::Google});
    }
    // ImGui displays the label up to "##"; the rest only makes the widget's id distinct.
    if (ImGui::CollapsingHeader("How to spin up your own Morvel Server (no source code)"
                                "##login_server_guide")) {
        small_muted_label(
            "Download the free closed-source Morvel Server Package (Docker Compose and "
            "pre-built OCI container images \u2014 no source code required). Run it on your "
            "team's Linux host, VPC, or lab VPS with your organization's OIDC identity provider "
            "(Keycloak, Authentik, Okta, Entra ID, or Google Workspace), then paste your Server "
            "URL, Identity Issuer, and Public Client ID above. Only these public coordinates are "
            "stored locally; tokens stay in memory.");
    }
}

void trial_form(const LoginView& view, LoginForm& form, LoginActions& actions) {
    wrapped_label(
        "Evaluate cloud log storage, search, and live sharing on Morvel's hosted Trial Server "
        "\u2014 no server setup required.",
        FontFamily::Proportional, 13.0f, palette::kSecondaryText);
    const FrameLook box{palette::kCardFill, palette::kStroke, 8.0f, ImVec2(10.0f, 10.0f), 0.0f};
    framed_area("##login_trial_allowances", box, [] {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kItemGap, kItemGap));
        wrapped_label("Trial Server evaluation allowances", FontFamily::InterMedium, 12.5f,
                      palette::kAmber);
        small_muted_label(
            "Trial server includes bounded evaluation quotas (default: 10 stored logs, 5 live "
            "shares, 25 MiB storage, 5 recipients per live share). Spin up your own free Morvel "
            "Server package anytime for unlimited organization use.");
        ImGui::PopStyleVar();
    });
    // Without an endpoint the form stays visible but its sign-in button is disabled, so this text
    // gives the reason and a second button further down offers the other server.
    if (!view.trial_endpoint_built_in) {
        wrapped_label(
            "This build does not bundle a Morvel Trial Server endpoint. Use Organization Server "
            "(Self-Hosted) or continue offline for local capture.",
            FontFamily::Proportional, 12.0f, palette::kAmber);
    }
    const LoginControls controls = login_controls(view);
    const SignInRowClick click = show_sign_in_button_row(
        "Sign in to Trial Server", controls.trial_sign_in_enabled, controls.trial_google_shown);
    if (click != SignInRowClick::None)
        actions.push_back(login_action::SignInTrial{click == SignInRowClick::Google});
    if (!view.trial_endpoint_built_in) {
        ImGui::SameLine();
        ImGui::BeginDisabled(view.closing);
        const float height = std::max(34.0f, ImGui::GetFrameHeight());
        if (themed_button("Use Organization Server", ImVec2(0.0f, height))) {
            // Has the effect of choose_server(form, true), as this form is drawn only while
            // self_hosted is false. The self-hosted form appears in the next frame, but the
            // failure line drawn after this form already finds the failure cleared.
            form.self_hosted = true;
            form.failure.reset();
        }
        ImGui::EndDisabled();
    }
}

// While a sign-in runs: its status and "Cancel sign-in", which cancels it.
void pending_sign_in_row(const LoginView& view, LoginActions& actions) {
    if (show_cancel_sign_in_button(view.closing))
        actions.push_back(login_action::CancelSignIn{});
}

}  // namespace

// A 500 point screen gives 452 and a 1000 point one gives 560. Below 368 points the minimum of 320
// applies, even if the screen is narrower than that.
float login_content_width(float screen_width) {
    return std::min(560.0f, std::max(320.0f, screen_width - 48.0f));
}

// The 210 points are kept free for what lies outside the form: a height of 800 leaves 590, and
// from 330 downwards the result stays at 120.
float login_form_max_height(float screen_height) {
    return std::max(120.0f, screen_height - 210.0f);
}

// Depends on nothing but the view, so the drawing functions can each call it in the same frame and
// get the same answer.
LoginControls login_controls(const LoginView& view) {
    const bool pending = view.sign_in_pending();
    LoginControls c{};
    c.service_choice_enabled = !pending && !view.closing;
    c.footer_close_enabled = !pending && !view.closing;
    c.footer_close_label = view.signed_in ? "Close" : kContinueOfflineText;
    c.skip_box_enabled = view.preferences_ready && !view.closing;
    c.managed_sign_in_shown = !pending && !view.signed_in && view.service_address.has_value();
    // Pending is not part of this rule because the trial form is not drawn during a sign-in.
    c.trial_sign_in_enabled = view.trial_endpoint_built_in && !view.closing;
    c.trial_google_shown = view.trial_endpoint_built_in && view.trial_google_available;
    return c;
}

std::string managed_environment_notice(const LoginView& view) {
    if (view.service_address)
        return "Managed environment connection active: " + *view.service_address;
    return "Managed environment connection settings are active for this launch.";
}

// The views for the first two cases point into the form's or the view's own string, so use the
// result before either changes. A string that is present but empty still wins over the later
// sources.
std::optional<std::string_view> login_failure_text(const LoginForm& form, const LoginView& view) {
    if (form.failure)
        return std::string_view(*form.failure);
    if (view.sign_in_notice)
        return std::string_view(*view.sign_in_notice);
    if (view.sign_in_status && view.sign_in_status->kind == SignInStatus::Kind::Failed)
        return sign_in_failure_text(view.sign_in_status->failure);
    return std::nullopt;
}

SignInRowClick sign_in_row_click(bool primary_clicked, bool google_clicked) {
    if (google_clicked)
        return SignInRowClick::Google;
    return primary_clicked ? SignInRowClick::Primary : SignInRowClick::None;
}

ServerChoiceLook server_choice_look(bool chosen) {
    if (chosen) {
        // An opacity of 0.16 gives an alpha of about 41 of 255. The conversion back to straight
        // alpha keeps the colour from being multiplied by alpha a second time when it is blended.
        const PremultipliedColour fill = multiplied_colour(palette::kAccent, 0.16);
        return {palette::kLightText,
                straight_alpha_from_premultiplied(fill.r, fill.g, fill.b, fill.a),
                palette::kAccent};
    }
    return {palette::kSecondaryText, palette::kCardFill, palette::kStroke};
}

void choose_server(LoginForm& form, bool self_hosted) {
    // Clicking the server already chosen must not clear the failure, because that message still
    // belongs to the form on screen.
    if (form.self_hosted == self_hosted)
        return;
    form.self_hosted = self_hosted;
    form.failure.reset();
}

// Both buttons are drawn before the click is decided, so a click on the first never makes the
// second vanish for a frame. The result is None when neither was clicked.
SignInRowClick show_sign_in_button_row(const char* label, bool enabled, bool google) {
    ImGui::BeginDisabled(!enabled);
    const bool primary = primary_action_button(label);
    bool google_clicked = false;
    if (google) {
        ImGui::SameLine();
        google_clicked = google_sign_in_button(13.0f, 6.0f, 34.0f, std::nullopt);
    }
    ImGui::EndDisabled();
    return sign_in_row_click(primary, google_clicked);
}

void show_login_window_status() {
    show_spinner();
    ImGui::SameLine();
    add_sized_label(kSignInPendingText, FontFamily::InterMedium, 14.0f, palette::kLightText);
}

bool show_cancel_sign_in_button(bool disabled) {
    show_login_window_status();
    ImGui::BeginDisabled(disabled);
    const bool clicked = themed_button(kCancelSignInText);
    ImGui::EndDisabled();
    return clicked;
}

void show_failure_label(const LoginForm& form, const LoginView& view) {
    const std::optional<std::string_view> text = login_failure_text(form, view);
    if (text)
        wrapped_label(*text, FontFamily::Proportional, 13.0f, kFailureColour);
    // An empty `text` compares unequal to any string, so a refusal line is drawn even when there
    // is no other failure. When both hold the same words they appear once; when they differ, both
    // are drawn.
    if (view.refusal_line && text != std::string_view(*view.refusal_line))
        wrapped_label(*view.refusal_line, FontFamily::Proportional, 13.0f, kFailureColour);
}

void show_server_sign_in_form(const LoginView& view, LoginForm& form, LoginActions& actions) {
    // Pending is tested before the server choice, so the fields and sign-in buttons are gone while
    // a sign-in runs. The form's texts are kept and return with it.
    if (view.sign_in_pending())
        pending_sign_in_row(view, actions);
    else if (form.self_hosted)
        self_hosted_form(view, form, actions);
    else
        trial_form(view, form, actions);
    show_failure_label(form, view);
}

bool show_login_field_row(std::string_view caption, std::string& text, const char* placeholder,
                          const char* widget_id, std::size_t character_limit, bool enabled) {
    // The 3 points separate the caption from its field. They are popped before the field is drawn,
    // so the gap to the next row is the caller's.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kItemGap, 3.0f));
    add_sized_label(caption, FontFamily::InterMedium, 12.0f, palette::kLightText);
    ImGui::PopStyleVar();
    ImGui::BeginDisabled(!enabled);
    const bool changed = limited_text_input(widget_id, placeholder, text, character_limit,
                                            ImGui::GetContentRegionAvail().x);
    ImGui::EndDisabled();
    return changed;
}

void show_login_window(const LoginView& view, LoginForm& form, LoginActions& actions,
                       float form_max_height) {
    // Helpers such as spaced_separator and service_choice_row compute with kItemGap, so this push
    // has to enclose the whole body.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kItemGap, kItemGap));
    header();
    if (view.managed_environment) {
        managed_environment_box(view, actions);
        // The box hides its sign-in button while a sign-in is pending, and this row takes over
        // below it. This branch has no scroll area, so form_max_height has no effect here.
        if (view.sign_in_pending())
            pending_sign_in_row(view, actions);
        show_failure_label(form, view);
    } else {
        service_choice_row(view, form);
        spaced_separator();
        server_form_scroll_area(view, form, actions, form_max_height);
    }
    spaced_separator();
    footer(view, actions);
    ImGui::PopStyleVar();
}

}  // namespace morvel::ui
