// The colours of the shell, the monitor view and the collaboration screens, RGB with full
// opacity unless an alpha is given. The toolkit takes straight (unmultiplied) alpha, so a
// colour known in premultiplied form is written here unmultiplied.
#pragma once

#include <imgui.h>

namespace morvel::ui::palette {

constexpr ImU32 rgb(int r, int g, int b) {
    return IM_COL32(r, g, b, 255);
}
inline ImVec4 to_vec4(ImU32 c) {
    return ImGui::ColorConvertU32ToFloat4(c);
}

inline constexpr ImU32 kCentralFill = rgb(18, 18, 18);
inline constexpr ImU32 kBarFill = rgb(20, 20, 20);
inline constexpr ImU32 kCardFill = rgb(26, 26, 26);      // cards and side panels
inline constexpr ImU32 kInactiveFill = rgb(34, 34, 34);  // widgets at rest
inline constexpr ImU32 kHoverFill = rgb(46, 46, 46);     // hovered, pressed and open widgets
inline constexpr ImU32 kStroke = rgb(48, 48, 48);        // strokes and rules
inline constexpr ImU32 kDimText = rgb(125, 125, 125);
inline constexpr ImU32 kSecondaryText = rgb(183, 183, 183);  // also neutral chips
inline constexpr ImU32 kSelectionStroke = rgb(192, 192, 192);
inline constexpr ImU32 kLightText = rgb(231, 231, 231);  // titles in details boxes
inline constexpr ImU32 kAccent = rgb(72, 197, 170);      // teal
inline constexpr ImU32 kAmber = rgb(218, 174, 72);       // waiting or held-back work
inline constexpr ImU32 kRed = rgb(218, 85, 99);          // failure
inline constexpr ImU32 kGreen = rgb(83, 180, 126);       // success

// The collaboration screens: one meaning per colour on every screen.
inline constexpr ImU32 kFailureText = kRed;
inline constexpr ImU32 kAttentionAmber = kAmber;
inline constexpr ImU32 kSuccessGreen = kGreen;
inline constexpr ImU32 kDimCaption = kDimText;
inline constexpr ImU32 kDarkCardFill = kCentralFill;  // the darker of the two card fills
inline constexpr ImU32 kCardOutline = kStroke;
inline constexpr ImU32 kTextOnAccent = rgb(18, 18, 18);
inline constexpr ImU32 kMutedText = kSecondaryText;  // captions, hints, field captions
inline constexpr ImU32 kHeadingText = kLightText;
inline constexpr ImU32 kInlineErrorText = rgb(238, 129, 144);
// The accent at 14 % and 44 % in all four channels (premultiplied 10,28,24,36 and
// 32,87,75,112): the accent's hue at alpha 36 and 112.
inline constexpr ImU32 kAvatarDisc = IM_COL32(72, 197, 170, 36);
inline constexpr ImU32 kAvatarOutline = IM_COL32(72, 197, 170, 112);

}  // namespace morvel::ui::palette
