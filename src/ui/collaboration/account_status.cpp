/*
 * Decides and draws the sign-in state: the account status lines, the sign-in error, the sign-in,
 * cancel and sign-out buttons, and the server kind badge. Small functions without drawing choose
 * the line, the button case, the error text and the badge colours, and the show functions draw
 * what they chose. Buttons return an optional command that the caller must queue. The Google mark
 * is computed in code once, then uploaded on the first use of a texture slot that the caller keeps
 * between frames.
 */
#include "ui/collaboration/account_status.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/authentication/sign_in_failure.hpp"
#include "ui/collaboration/shown_names.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/collaboration_widgets.hpp"
#include "ui/widgets/layout_rows.hpp"
#include "ui/widgets/texture_changes.hpp"

namespace morvel::ui {

namespace {

constexpr ImU32 kSignInFailureColour = palette::rgb(238, 129, 144);

// The end pointer is passed, so the text needs no terminator, and a % in a server's text is
// printed as it stands.
void plain_label(std::string_view text) {
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

// Rounds to the nearest whole number and limits it to a byte: 114.75 becomes 115 and 127.5 becomes
// 128.
int channel(double value) {
    return std::clamp(static_cast<int>(value + 0.5), 0, 255);
}

// The mark's colour at a point of the 40 × 40 grid, or none: a ring open at the upper right
// in four colours, with a bar from the centre to the right edge.
std::optional<ImU32> logo_colour_at(float x, float y) {
    constexpr float kCentre = 20.0f;
    constexpr float kOuter = 18.0f;
    constexpr float kInner = 11.0f;
    constexpr ImU32 kBlue = palette::rgb(66, 133, 244);
    constexpr ImU32 kRed = palette::rgb(234, 67, 53);
    constexpr ImU32 kYellow = palette::rgb(251, 188, 5);
    constexpr ImU32 kGreen = palette::rgb(52, 168, 83);
    const float dx = x - kCentre;
    const float dy = kCentre - y;  // up is positive
    // The bar is tested before the ring because it crosses the hollow centre and part of the
    // opening, which the tests below leave empty.
    if (dx >= 0.0f && dx <= kOuter && std::fabs(dy) <= 3.5f)
        return kBlue;
    const float r = std::hypot(dx, dy);
    if (r < kInner || r > kOuter)
        return std::nullopt;
    // Angles run counter-clockwise from the right, from 0 to 360. The point (20, 5) is straight up
    // at 90 and red, (5, 20) is at 180 and yellow, and (20, 35) gives -90, which becomes 270 and
    // green. Below 40 lies the opening.
    float angle = std::atan2(dy, dx) * 180.0f / std::numbers::pi_v<float>;
    if (angle < 0.0f)
        angle += 360.0f;
    if (angle < 40.0f)
        return std::nullopt;
    if (angle < 150.0f)
        return kRed;
    if (angle < 210.0f)
        return kYellow;
    if (angle < 320.0f)
        return kGreen;
    return kBlue;
}

std::array<std::uint8_t, kGoogleLogoSide * kGoogleLogoSide * 4> make_logo_pixels() {
    std::array<std::uint8_t, kGoogleLogoSide * kGoogleLogoSide * 4> pixels{};
    constexpr int kSamples = 4;  // per axis, for smooth edges
    for (int py = 0; py < kGoogleLogoSide; ++py) {
        for (int px = 0; px < kGoogleLogoSide; ++px) {
            float r = 0, g = 0, b = 0;
            int covered = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    // Samples sit at 0.125, 0.375, 0.625 and 0.875 of the pixel on each axis, so
                    // they are spread evenly inside it.
                    const std::optional<ImU32> c =
                        logo_colour_at(px + (sx + 0.5f) / kSamples, py + (sy + 0.5f) / kSamples);
                    if (!c)
                        continue;
                    ++covered;
                    r += static_cast<float>((*c >> IM_COL32_R_SHIFT) & 0xFF);
                    g += static_cast<float>((*c >> IM_COL32_G_SHIFT) & 0xFF);
                    b += static_cast<float>((*c >> IM_COL32_B_SHIFT) & 0xFF);
                }
            }
            std::uint8_t* out = &pixels[static_cast<std::size_t>(py * kGoogleLogoSide + px) * 4];
            // Skipping here avoids a division by zero and leaves the pixel at its initial zeros,
            // which is fully transparent.
            if (covered == 0)
                continue;
            // The colour is averaged over the covered samples alone and the coverage goes into
            // alpha: 8 of 16 samples give alpha 128 with the colour at full strength. Dividing the
            // colour by all 16 would darken the edges.
            out[0] = static_cast<std::uint8_t>(channel(r / covered));
            out[1] = static_cast<std::uint8_t>(channel(g / covered));
            out[2] = static_cast<std::uint8_t>(channel(b / covered));
            out[3] = static_cast<std::uint8_t>(channel(255.0f * covered / (kSamples * kSamples)));
        }
    }
    return pixels;
}

}  // namespace

// The session is tested first, so a principal without one still counts as not signed in. Verified
// implies that a principal is present, which show_account_status relies on when it dereferences
// it.
AccountStatusLine account_status_line(const AccountFacts& facts) {
    if (!facts.session_present)
        return AccountStatusLine::NotSignedIn;
    return facts.principal ? AccountStatusLine::Verified : AccountStatusLine::VerificationPending;
}

void show_account_status(const AccountFacts& facts) {
    switch (account_status_line(facts)) {
        case AccountStatusLine::Verified:
            plain_label("Verified account");
            plain_label(shown_name(facts.principal->subject, kMorvelAccountName));
            if (ImGui::CollapsingHeader("Account details##account_status_details")) {
                plain_label("Principal: " + facts.principal->principal_id);
                plain_label("Issuer: " + facts.principal->issuer);
            }
            break;
        case AccountStatusLine::VerificationPending:
            plain_label("Signed in \u00b7 Service account verification pending");
            // Without an error the verification is merely outstanding, and the line above stands
            // alone.
            if (facts.principal_error) {
                const std::string text = format_service_error(*facts.principal_error);
                ImGui::PushStyleColor(ImGuiCol_Text, palette::kRed);
                plain_label(text);
                ImGui::PopStyleColor();
            }
            break;
        case AccountStatusLine::NotSignedIn:
            plain_label("Not signed in");
            break;
    }
}

// A notice takes precedence over a failed status. The returned view may point into the notice's
// string, so the notice must outlive it.
std::optional<std::string_view> sign_in_error_text(const std::optional<std::string>& notice,
                                                   const SignInStatus* status) {
    if (notice)
        return std::string_view(*notice);
    if (status && status->kind == SignInStatus::Kind::Failed)
        return sign_in_failure_text(status->failure);
    return std::nullopt;
}

void show_sign_in_error(const std::optional<std::string>& notice, const SignInStatus* status) {
    if (const std::optional<std::string_view> text = sign_in_error_text(notice, status)) {
        ImGui::PushStyleColor(ImGuiCol_Text, kSignInFailureColour);
        plain_label(*text);
        ImGui::PopStyleColor();
    }
}

// Keeps one sentence from appearing twice: a message equal to the failure text that the sign-in
// error shows is dropped, while a different message is kept. Without a failed status the message
// passes through unchanged.
std::optional<std::string_view> account_message_beside_sign_in_error(
    const CollaborationViewState& view, const SignInStatus* status) {
    const std::optional<std::string_view> message = account_message_outside_windows(view);
    if (message && status && status->kind == SignInStatus::Kind::Failed &&
        *message == sign_in_failure_text(status->failure))
        return std::nullopt;
    return message;
}

bool google_sign_in_button(float points, float corner_radius, float min_height,
                           std::optional<ImTextureID> logo) {
    ImFont* font = find_font(FontFamily::Proportional, points);
    const ImVec2 text = font->CalcTextSizeA(points, FLT_MAX, 0.0f, kContinueWithGoogleText);
    constexpr float kPadX = 12.0f;
    constexpr float kLogoSide = 20.0f;
    constexpr float kLogoGap = 8.0f;
    // A text 130 wide with the logo gives 130 + 28 + 24 = 182. A text 14 high would need 26, so a
    // minimum height of 36 wins.
    const float content = text.x + (logo ? kLogoSide + kLogoGap : 0.0f);
    const ImVec2 size(content + 2.0f * kPadX, std::max(min_height, text.y + 12.0f));
    row_item(size.x);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    // The invisible button supplies the click, the ID and the layout space; what is seen is
    // painted over its rectangle. The label is also the ID, so two such buttons in one window need
    // different ID scopes.
    const bool clicked = ImGui::InvisibleButton(kContinueWithGoogleText, size);
    const ImVec2 max(min.x + size.x, min.y + size.y);
    const bool enabled = (ImGui::GetItemFlags() & ImGuiItemFlags_Disabled) == 0;
    const bool hovered = enabled && ImGui::IsItemHovered();
    // GetColorU32 applies the style's alpha, which dims a disabled button.
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImU32 fill = hovered ? palette::rgb(40, 40, 42) : palette::rgb(19, 19, 20);
    draw->AddRectFilled(min, max, ImGui::GetColorU32(fill), corner_radius);
    draw->AddRect(min, max, ImGui::GetColorU32(palette::rgb(142, 145, 143)), corner_radius, 0,
                  1.0f);
    float x = min.x + kPadX;
    if (logo) {
        const float y = min.y + (size.y - kLogoSide) / 2.0f;
        draw->AddImage(*logo, ImVec2(x, y), ImVec2(x + kLogoSide, y + kLogoSide), ImVec2(0, 0),
                       ImVec2(1, 1), ImGui::GetColorU32(IM_COL32_WHITE));
        x += kLogoSide + kLogoGap;
    }
    draw->AddText(font, points, ImVec2(x, min.y + (size.y - text.y) / 2.0f),
                  ImGui::GetColorU32(IM_COL32_WHITE), kContinueWithGoogleText);
    // Text drawn through the draw list bypasses ImGui's text logging, so the label is reported by
    // hand.
    ImGui::LogRenderedText(nullptr, kContinueWithGoogleText);
    return clicked;
}

std::optional<CollaborationCommand> show_sign_in_actions(std::uint32_t& logo_slot,
                                                         bool google_offered, bool enabled,
                                                         bool failed_before) {
    std::optional<CollaborationCommand> command;
    ImGui::BeginDisabled(!enabled);
    if (primary_action_button(failed_before ? "Sign in again" : "Sign in"))
        command = collaboration_command::SignIn{};
    // The flag keeps the tooltip available while the button is disabled.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        show_tooltip("Continue in your browser");
    if (google_offered) {
        // Beside "Sign in"; in a row, where the row puts it.
        if (current_layout_row() == nullptr)
            ImGui::SameLine();
        if (google_sign_in_button(14.0f, 4.0f, 36.0f, google_logo_texture(logo_slot)))
            command = collaboration_command::SignInWithGoogle{};
    }
    ImGui::EndDisabled();
    return command;
}

// The order of the tests decides. A running sign-in comes first, so it can be cancelled even when
// a session is present. A failed status with a session gives SignOut; without one it gives the
// sign-in actions with failed_before set, which turns the label into "Sign in again".
SignInButtonCase sign_in_button_case(bool session_present, const SignInStatus* status) {
    using Kind = SignInButtonCase::Kind;
    if (status && status->kind == SignInStatus::Kind::InProgress)
        return {Kind::CancelSignIn};
    if (status && !session_present)
        return {Kind::SignInActions, status->kind == SignInStatus::Kind::Failed};
    if (session_present)
        return {Kind::SignOut};
    return {Kind::SignInActions, false};
}

std::optional<CollaborationCommand> sign_in_or_out_button(std::uint32_t& logo_slot,
                                                          bool google_offered,
                                                          bool session_present,
                                                          const SignInStatus* status,
                                                          bool enabled) {
    const SignInButtonCase which = sign_in_button_case(session_present, status);
    if (which.kind == SignInButtonCase::Kind::SignInActions)
        return show_sign_in_actions(logo_slot, google_offered, enabled, which.failed_before);
    ImGui::BeginDisabled(!enabled);
    const bool clicked = themed_button(
        which.kind == SignInButtonCase::Kind::CancelSignIn ? kCancelSignInText : "Sign out");
    ImGui::EndDisabled();
    // Cancelling and signing out both give the SignOut command; only the label differs.
    if (clicked)
        return collaboration_command::SignOut{};
    return std::nullopt;
}

// The pixels are computed on the first call and kept until the program ends, so later uploads to
// other slots reuse them.
const std::array<std::uint8_t, kGoogleLogoSide * kGoogleLogoSide * 4>& google_logo_pixels() {
    static const auto pixels = make_logo_pixels();
    return pixels;
}

// Zero means that nothing is uploaded yet. The caller must start the slot at zero and keep it
// between frames, or each frame would upload the mark again.
ImTextureID google_logo_texture(std::uint32_t& slot) {
    // The mark is registered once per slot under kGoogleLogoTextureName; later calls give the
    // same texture.
    if (slot == 0)
        slot = upload_rgba_texture(google_logo_pixels().data(), kGoogleLogoSide, kGoogleLogoSide);
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(slot));
}

// Colour and alpha are scaled by the same factor: with 0.45 a channel of 200 becomes 90 and the
// alpha becomes 115. The input's own alpha is ignored, so it has to be an opaque colour.
PremultipliedColour multiplied_colour(ImU32 opaque, double factor) {
    auto scaled = [factor](ImU32 c, int shift) {
        return channel(static_cast<double>((c >> shift) & 0xFF) * factor);
    };
    return {scaled(opaque, IM_COL32_R_SHIFT), scaled(opaque, IM_COL32_G_SHIFT),
            scaled(opaque, IM_COL32_B_SHIFT), channel(255.0 * factor)};
}

ServerKindBadgeLook server_kind_badge_look(bool organization) {
    const ImU32 colour = organization ? palette::kAccent : palette::kAmber;
    return {organization ? "Organization Server" : "Trial Server", colour,
            multiplied_colour(colour, 0.45), multiplied_colour(colour, 0.14)};
}

void server_kind_badge(bool organization) {
    const ServerKindBadgeLook look = server_kind_badge_look(organization);
    constexpr float kPoints = 11.0f;
    ImFont* font = find_font(FontFamily::RazorazAzur, kPoints);
    const char* begin = look.text.data();
    const char* end = begin + look.text.size();
    const ImVec2 text = font->CalcTextSizeA(kPoints, FLT_MAX, 0.0f, begin, end);
    row_item(text.x + 12.0f);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    // The text gets 6 points at each side and 3 above and below, so 60 by 11 becomes 72 by 17. The
    // text offset below must match these margins.
    const ImVec2 max(min.x + text.x + 12.0f, min.y + text.y + 6.0f);
    ImGui::Dummy(ImVec2(max.x - min.x, max.y - min.y));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // ImGui's draw lists blend straight alpha, so the premultiplied fill and stroke are converted
    // before they are drawn.
    const auto straight = [](const PremultipliedColour& c) {
        return straight_alpha_from_premultiplied(c.r, c.g, c.b, c.a);
    };
    draw->AddRectFilled(min, max, straight(look.fill), 5.0f);
    draw->AddRect(min, max, straight(look.stroke), 5.0f, 0, 1.0f);
    draw->AddText(font, kPoints, ImVec2(min.x + 6.0f, min.y + 3.0f), look.colour, begin, end);
    ImGui::LogRenderedText(nullptr, begin, end);
}

void show_server_quotas_heading(bool organization) {
    ImGui::PushFont(find_font(FontFamily::InterMedium, 13.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, palette::kLightText);
    // Lowers the label to the text line of framed widgets on the same row. The font and colour are
    // popped before the badge, which chooses its own.
    ImGui::AlignTextToFramePadding();
    plain_label("Server quotas");
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::SameLine();
    server_kind_badge(organization);
}

}  // namespace morvel::ui
