// Who the service takes the signed-in user to be, one page of an indexed history search, and
// the service's authorization of a filtered export, with the rules under which a page and a
// receipt may be used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/wire/resource_id.hpp"
#include "app/wire/wire_reader.hpp"

namespace morvel {

// Fields in declared order.
struct Principal {
    ResourceId principal_id;
    std::string issuer;
    std::string subject;

    friend bool operator==(const Principal&, const Principal&) = default;
};

struct HistoryHit {
    std::uint64_t row = 0;
    std::string text;
    bool truncated = false;

    friend bool operator==(const HistoryHit&, const HistoryHit&) = default;
};

struct HistoryPage {
    std::vector<HistoryHit> hits;
    std::optional<std::string> next_after;  // a row in decimal digits, read as any text
    std::uint64_t through = 0;
    std::uint64_t indexed_ordinal = 0;
    std::uint64_t committed_ordinal = 0;
    bool complete = false;
    std::optional<std::string> index_error;

    friend bool operator==(const HistoryPage&, const HistoryPage&) = default;
};

struct ActivityReceipt {
    ResourceId operation_id;
    std::string phase;
    ResourceId recording_id;
    bool authorized = false;
    std::uint64_t activity_sequence = 0;

    friend bool operator==(const ActivityReceipt&, const ActivityReceipt&) = default;
};

WireRead<Principal> decode_principal(std::string_view body);

// One hit at the cursor, object or array form, and a JSON array of them.
WireRead<HistoryHit> read_history_hit(WireReader& reader);
WireRead<std::vector<HistoryHit>> deserialize_history_hit_list(WireReader& reader);
WireRead<HistoryPage> decode_history_page(std::string_view body);

WireRead<ActivityReceipt> decode_activity_receipt(std::string_view body);

// ---- Use rules ---------------------------------------------------------------------------

inline constexpr std::size_t kHistoryPageHits = 16;
inline constexpr std::size_t kHistoryHitTextBytes = 384;
inline constexpr std::string_view kHistoryIndexStorageError = "storage_capacity";

inline constexpr std::string_view kSearchExtentText =
    "The service returned an inconsistent search extent.";
inline constexpr std::string_view kSearchResultText =
    "The service returned an invalid search result.";
inline constexpr std::string_view kSearchCursorText =
    "The service returned an invalid search cursor.";
inline constexpr std::string_view kExportReceiptText =
    "The service returned an invalid export authorization receipt.";

// Why a search page cannot be used, or none. `after` is the request's cursor (0 when it sent
// none), `requested_through` the request's `through` when it sent one. The extent is checked
// first, then the hits, then the cursor.
std::optional<std::string_view> history_page_refusal(
    const HistoryPage& page, std::uint64_t after, std::optional<std::uint64_t> requested_through);

// Why an export authorization cannot be used, or none: it must answer the operation, phase
// and recording that were sent, be authorized and name an activity entry from 1 on.
std::optional<std::string_view> activity_receipt_refusal(const ActivityReceipt& receipt,
                                                         std::string_view operation_id,
                                                         std::string_view phase,
                                                         std::string_view recording_id);

}  // namespace morvel
