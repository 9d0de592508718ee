// The organization usage card: stored logs, live shares and storage against the server's
// quotas, a storage bar, and on a trial server the live-share limit with "Connect
// Organization Server…".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <imgui.h>

#include "app/collaboration/collaboration_command.hpp"
#include "app/wire/listing.hpp"

namespace morvel::ui {

// "1023 B", "1.5 KiB", "2.0 MiB", "1.0 GiB": binary units, one decimal above bytes.
std::string format_byte_size(std::uint64_t bytes);

// A count against its quota: amber at or above it, muted below it or without one.
ImU32 usage_count_colour(std::uint64_t count, std::optional<std::uint64_t> quota);
// "Stored logs: 3 / 10", or "Stored logs: 3 (unlimited)" without a quota.
std::string usage_count_line(const char* label, std::uint64_t count,
                             std::optional<std::uint64_t> quota);

// Storage against the ingest quota: below 85 %, from 85 % to below the quota, at or above.
enum class StorageLevel : std::uint8_t { Normal, Near, Full };
StorageLevel storage_level(std::uint64_t committed, std::uint64_t quota);
ImU32 storage_text_colour(StorageLevel level);
ImU32 storage_bar_colour(StorageLevel level);
// The bar's fill: committed / max(quota, 1) of the strip, at most the strip, at least 3 points
// while any byte is stored; nothing for none.
float storage_bar_fill_width(std::uint64_t committed, std::uint64_t quota, float strip_width);

// The framed card; "Connect Organization Server…" appends its command to `commands`.
void organization_usage_card(const OrganizationUsage& usage, bool enabled,
                             CollaborationCommands& commands);

}  // namespace morvel::ui
