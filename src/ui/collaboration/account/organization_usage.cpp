/*
 * Draws the usage card from one OrganizationUsage and turns its numbers into text, colours and a
 * bar width. The public card function wraps the private body in a frame; the body asks small pure
 * functions for the text and colour of its lines and appends a command when its button is clicked.
 * The storage level is worked out once per frame and colours both the storage line and the bar.
 * Nothing is kept between frames.
 */
#include "ui/collaboration/account/organization_usage.hpp"

#include <algorithm>
#include <cstdio>

#include "ui/collaboration/account_status.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/cards.hpp"
#include "ui/widgets/collaboration_widgets.hpp"

namespace morvel::ui {

namespace {

constexpr ImU32 kBarTrack = palette::rgb(34, 34, 34);
constexpr float kBarHeight = 5.0f;
constexpr float kBarRounding = 2.5f;
// Without this minimum, 1 byte of a 1 GiB quota would be a fill far thinner than a pixel and the
// bar would look empty.
constexpr float kBarLeastFill = 3.0f;

// The largest 64-bit byte count gives "17179869184.0 GiB", 17 characters, so 48 leaves ample room;
// snprintf cuts longer text rather than overrunning the buffer.
std::string one_decimal(double value, const char* unit) {
    char text[48];
    std::snprintf(text, sizeof text, "%.1f %s", value, unit);
    return text;
}

void usage_line(const std::string& text, ImU32 colour) {
    wrapped_label(text, FontFamily::Proportional, 12.0f, colour);
}

void storage_bar(std::uint64_t committed, std::uint64_t quota, StorageLevel level) {
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    // Read before the Dummy, which moves the cursor past the bar. The Dummy claims the space in
    // the layout, because rectangles added to the draw list take up none.
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(width, kBarHeight));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(min, ImVec2(min.x + width, min.y + kBarHeight), kBarTrack, kBarRounding);
    const float fill = storage_bar_fill_width(committed, quota, width);
    if (fill > 0.0f)
        draw->AddRectFilled(min, ImVec2(min.x + fill, min.y + kBarHeight),
                            storage_bar_colour(level), kBarRounding);
}

void organization_usage_body(const OrganizationUsage& usage, bool enabled,
                             CollaborationCommands& commands) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 6.0f));
    const bool organization_server = usage.deployment_mode == DeploymentMode::SelfHosted;
    show_server_quotas_heading(organization_server);
    usage_line(usage_count_line("Stored logs: ", usage.recordings_count, usage.recording_count_quota),
               usage_count_colour(usage.recordings_count, usage.recording_count_quota));
    usage_line(usage_count_line("Live shares: ", usage.live_shares_count, usage.live_share_quota),
               usage_count_colour(usage.live_shares_count, usage.live_share_quota));
    // Shared by the text and the bar, so the two cannot disagree about how full the storage is.
    const StorageLevel level = storage_level(usage.committed_bytes, usage.ingest_byte_quota);
    usage_line("Storage: " + format_byte_size(usage.committed_bytes) + " / " +
                   format_byte_size(usage.ingest_byte_quota),
               storage_text_colour(level));
    storage_bar(usage.committed_bytes, usage.ingest_byte_quota, level);
    if (!organization_server) {
        wrapped_label("Live share limit: up to " + std::to_string(usage.live_share_max_recipients) +
                          " recipients per session",
                      FontFamily::Proportional, 11.5f, palette::kDimText);
        ImGui::BeginDisabled(!enabled);
        if (ImGui::Button("Connect Organization Server\u2026"))
            commands.push_back(collaboration_command::OpenLoginWindow{
                collaboration_command::ServerChoice::SelfHosted});
        ImGui::EndDisabled();
    }
    ImGui::PopStyleVar();
}

}  // namespace

std::string format_byte_size(std::uint64_t bytes) {
    constexpr double kKiB = 1024.0;
    constexpr double kMiB = 1048576.0;
    constexpr double kGiB = 1073741824.0;
    const double size = static_cast<double>(bytes);
    // The unit follows the exact byte count, before rounding: 1023 stays in bytes, while 1536 /
    // 1024 gives "1.5 KiB".
    if (bytes < 1024u)
        return std::to_string(bytes) + " B";
    if (bytes < 1048576u)
        return one_decimal(size / kKiB, "KiB");
    if (bytes < 1073741824u)
        return one_decimal(size / kMiB, "MiB");
    return one_decimal(size / kGiB, "GiB");
}

// A quota of 0 is a real limit, so even a count of 0 is amber; a missing quota means no limit.
ImU32 usage_count_colour(std::uint64_t count, std::optional<std::uint64_t> quota) {
    return quota && count >= *quota ? palette::kAmber : palette::kSecondaryText;
}

std::string usage_count_line(const char* label, std::uint64_t count,
                             std::optional<std::uint64_t> quota) {
    std::string line = label + std::to_string(count);
    if (quota)
        return line + " / " + std::to_string(*quota);
    return line + " (unlimited)";
}

StorageLevel storage_level(std::uint64_t committed, std::uint64_t quota) {
    // Also settles a quota of 0, which is Full even with nothing stored.
    if (committed >= quota)
        return StorageLevel::Full;
    // 85 % exactly: committed ≥ ⌈17 × quota / 20⌉ = quota − ⌊3 × quota / 20⌋, without overflow.
    const std::uint64_t three_twentieths = 3u * (quota / 20u) + (3u * (quota % 20u)) / 20u;
    // With a quota of 110, three_twentieths is 3 × 5 + 30 / 20 = 16, so Near starts at 94, the
    // first whole byte count at or above 93.5. The subtraction cannot wrap, as three_twentieths
    // never exceeds the quota.
    return committed >= quota - three_twentieths ? StorageLevel::Near : StorageLevel::Normal;
}

ImU32 storage_text_colour(StorageLevel level) {
    switch (level) {
        case StorageLevel::Normal: return palette::kSecondaryText;
        case StorageLevel::Near: return palette::kAmber;
        case StorageLevel::Full: break;
    }
    // Full breaks out of the switch to this line, so each path returns a colour.
    return palette::kRed;
}

ImU32 storage_bar_colour(StorageLevel level) {
    return level == StorageLevel::Normal ? palette::kAccent : storage_text_colour(level);
}

float storage_bar_fill_width(std::uint64_t committed, std::uint64_t quota, float strip_width) {
    if (committed == 0)
        return 0.0f;
    // The divisor of at least 1 avoids dividing by zero: 5 bytes against a quota of 0 give a ratio
    // of 5, cut to 1, which fills the strip.
    const float ratio = std::min(static_cast<float>(committed) /
                                     static_cast<float>(std::max<std::uint64_t>(quota, 1)),
                                 1.0f);
    // The strip width is applied last, so the 3 point minimum cannot overrun a narrower strip.
    return std::min(std::max(ratio * strip_width, kBarLeastFill), strip_width);
}

void organization_usage_card(const OrganizationUsage& usage, bool enabled,
                             CollaborationCommands& commands) {
    ImGui::PushID("organization_usage_card");
    show_card(CardFill::Dark, [&] { organization_usage_body(usage, enabled, commands); });
    ImGui::PopID();
}

}  // namespace morvel::ui
