/*
 * Decodes the signed-in principal, a page of history hits and an export receipt, and holds the
 * rules for using the last two. The decode functions look only at the form of a reply: its keys
 * and the kinds of their values. Whether a page or receipt fits the request it answers is decided
 * afterwards by history_page_refusal and activity_receipt_refusal, which need the request's own
 * values. A caller therefore decodes first, then asks for a refusal, and uses the record only when
 * there is none.
 */
#include "app/wire/principal.hpp"

#include <array>

#include "app/wire/decimal_coordinate.hpp"
#include "app/wire/record_reader.hpp"
#include "app/wire/resource_id_reader.hpp"

namespace morvel {

namespace {

constexpr std::array<WireKey, 3> kPrincipalKeys{{
    {"principal_id", true},
    {"issuer", true},
    {"subject", true},
}};
constexpr WireRecordShape kPrincipalShape{"Principal", kPrincipalKeys};

constexpr std::array<WireKey, 3> kHistoryHitKeys{{
    {"row", true},
    {"text", true},
    {"truncated", true},
}};
constexpr WireRecordShape kHistoryHitShape{"HistoryHit", kHistoryHitKeys};

// Only next_after and index_error may be missing. The rules below take that as no cursor and no
// index error.
constexpr std::array<WireKey, 7> kHistoryPageKeys{{
    {"hits", true},
    {"next_after", false},
    {"through", true},
    {"indexed_ordinal", true},
    {"committed_ordinal", true},
    {"complete", true},
    {"index_error", false},
}};
constexpr WireRecordShape kHistoryPageShape{"HistoryPage", kHistoryPageKeys};

constexpr std::array<WireKey, 5> kReceiptKeys{{
    {"operation_id", true},
    {"phase", true},
    {"recording_id", true},
    {"authorized", true},
    {"activity_sequence", true},
}};
constexpr WireRecordShape kReceiptShape{"Receipt", kReceiptKeys};

bool extent_consistent(const HistoryPage& page, std::uint64_t after,
                       std::optional<std::uint64_t> requested_through) {
    // With after 40, a through of 40 passes, as an extent with no rows left in it, while 39 is
    // refused.
    if (page.hits.size() > kHistoryPageHits || page.through < after) {
        return false;
    }
    // Without a requested extent the service chooses through itself; with one, the same number has
    // to come back.
    if (requested_through && page.through != *requested_through) {
        return false;
    }
    // With committed_ordinal 100, an indexed_ordinal of 90 passes only while complete is false,
    // 100 passes with either flag, and 101 is refused.
    if (page.indexed_ordinal > page.committed_ordinal ||
        (page.complete && page.indexed_ordinal != page.committed_ordinal)) {
        return false;
    }
    // An index error is accepted only on an incomplete page and only with the one known code;
    // other text refuses the page.
    return !page.index_error || (!page.complete && *page.index_error == kHistoryIndexStorageError);
}

bool hits_valid(const HistoryPage& page, std::uint64_t after) {
    // Starting from the cursor forces the first hit to lie beyond it. With after 10 and through
    // 20, rows 11, 15, 20 pass, but a first row of 10, a repeated 11 or a row 21 does not. Row 0
    // is refused even when after is 0.
    std::uint64_t previous = after;
    for (const HistoryHit& hit : page.hits) {
        // The text limit counts bytes, not characters: 384 pass and 385 do not, whatever the
        // truncated flag says.
        if (hit.row <= previous || hit.row > page.through ||
            hit.text.size() > kHistoryHitTextBytes) {
            return false;
        }
        // Strictly rising rows make the last hit the highest one, which cursor_valid builds on.
        previous = hit.row;
    }
    return true;
}

bool cursor_valid(const HistoryPage& page) {
    // A page may always come without a cursor, even a full one.
    if (!page.next_after) {
        return true;
    }
    // A cursor belongs only to a full page of 16 hits. This test also ensures that back() below
    // has an element to return.
    if (page.hits.size() != kHistoryPageHits) {
        return false;
    }
    const std::uint64_t last = page.hits.back().row;
    // The comparison is between texts, so after a last row of 20 the cursor must be "20" and not
    // "020". If through is 20 as well, no rows remain and a cursor is refused.
    return *page.next_after == std::to_string(last) && last < page.through;
}

}  // namespace

WireRead<Principal> decode_principal(std::string_view body) {
    return decode_wire_struct<Principal>(
        body, kPrincipalShape, [](WireReader& reader, Principal& principal, std::size_t slot) {
            switch (slot) {
                case 0:
                    return wire_assign(deserialize_resource_id(reader), principal.principal_id);
                case 1:
                    return wire_assign(read_wire_string(reader), principal.issuer);
                default:
                    return wire_assign(read_wire_string(reader), principal.subject);
            }
        });
}

WireRead<HistoryHit> read_history_hit(WireReader& reader) {
    return read_wire_struct<HistoryHit>(
        reader, kHistoryHitShape, [&](HistoryHit& hit, std::size_t slot) {
            switch (slot) {
                case 0:
                    return wire_assign(deserialize_decimal_coordinate(reader), hit.row);
                case 1:
                    return wire_assign(read_wire_string(reader), hit.text);
                default:
                    return wire_assign(read_wire_bool(reader), hit.truncated);
            }
        });
}

WireRead<std::vector<HistoryHit>> deserialize_history_hit_list(WireReader& reader) {
    return deserialize_wire_list(reader, read_history_hit);
}

WireRead<HistoryPage> decode_history_page(std::string_view body) {
    return decode_wire_struct<HistoryPage>(
        body, kHistoryPageShape, [](WireReader& reader, HistoryPage& page, std::size_t slot) {
            switch (slot) {
                case 0:
                    return wire_assign(deserialize_history_hit_list(reader), page.hits);
                case 1:
                    return wire_assign(read_wire_nullable(reader, read_wire_string),
                                       page.next_after);
                case 2:
                    return wire_assign(deserialize_decimal_coordinate(reader), page.through);
                case 3:
                    return wire_assign(deserialize_decimal_coordinate(reader),
                                       page.indexed_ordinal);
                case 4:
                    return wire_assign(deserialize_decimal_coordinate(reader),
                                       page.committed_ordinal);
                case 5:
                    return wire_assign(read_wire_bool(reader), page.complete);
                default:
                    return wire_assign(read_wire_nullable(reader, read_wire_string),
                                       page.index_error);
            }
        });
}

WireRead<ActivityReceipt> decode_activity_receipt(std::string_view body) {
    return decode_wire_struct<ActivityReceipt>(
        body, kReceiptShape, [](WireReader& reader, ActivityReceipt& receipt, std::size_t slot) {
            switch (slot) {
                case 0:
                    return wire_assign(deserialize_resource_id(reader), receipt.operation_id);
                case 1:
                    return wire_assign(read_wire_string(reader), receipt.phase);
                case 2:
                    return wire_assign(deserialize_resource_id(reader), receipt.recording_id);
                case 3:
                    return wire_assign(read_wire_bool(reader), receipt.authorized);
                default:
                    return wire_assign(deserialize_decimal_coordinate(reader),
                                       receipt.activity_sequence);
            }
        });
}

std::optional<std::string_view> history_page_refusal(
    const HistoryPage& page, std::uint64_t after, std::optional<std::uint64_t> requested_through) {
    // The order decides which text is reported when several rules fail. It also means the hits are
    // walked only once their number is known to be at most 16.
    if (!extent_consistent(page, after, requested_through)) {
        // The view points at a constant, so it stays valid after the page is gone.
        return kSearchExtentText;
    }
    if (!hits_valid(page, after)) {
        return kSearchResultText;
    }
    if (!cursor_valid(page)) {
        return kSearchCursorText;
    }
    return std::nullopt;
}

std::optional<std::string_view> activity_receipt_refusal(const ActivityReceipt& receipt,
                                                         std::string_view operation_id,
                                                         std::string_view phase,
                                                         std::string_view recording_id) {
    // The five conditions share one text, so the caller learns that the receipt is unusable but
    // not why. An activity_sequence of 0, the field's default, is refused even if everything else
    // matches.
    if (receipt.operation_id != operation_id || receipt.phase != phase ||
        receipt.recording_id != recording_id || !receipt.authorized ||
        receipt.activity_sequence < 1) {
        return kExportReceiptText;
    }
    return std::nullopt;
}

}  // namespace morvel
