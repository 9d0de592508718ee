/*
 * Reads chunk receipts, batch replies and release answers, and turns a release answer into the
 * sentence to show when it falls short. decode_batch_reply goes from the body through the receipt
 * list to deserialize_upload_receipt, which fills one receipt by slot. The slot numbers are the
 * positions in the key tables, so a change of key order needs the same change in the cases.
 */
#include "app/wire/upload.hpp"

#include <array>
#include <limits>

#include "app/wire/decimal_coordinate.hpp"
#include "app/wire/record_reader.hpp"

namespace morvel {

namespace {

constexpr std::array<WireKey, 6> kUploadReceiptKeys{{
    {"ordinal", true},
    {"sequence", true},
    {"offset", true},
    {"received_unix_micros", true},
    {"byte_length", true},
    {"sha256", true},
}};
constexpr WireRecordShape kUploadReceiptShape{"Receipt", kUploadReceiptKeys};

constexpr std::array<WireKey, 1> kBatchReplyKeys{{{"receipts", true}}};
constexpr WireRecordShape kBatchReplyShape{"BatchReply", kBatchReplyKeys};

constexpr std::array<WireKey, 1> kCancellationKeys{{{"cancelled", true}}};
constexpr WireRecordShape kCancellationShape{"Cancellation", kCancellationKeys};

}  // namespace

WireRead<UploadReceipt> deserialize_upload_receipt(WireReader& reader) {
    return read_wire_struct<UploadReceipt>(
        reader, kUploadReceiptShape, [&](UploadReceipt& receipt, std::size_t slot) {
            switch (slot) {
                case 0:
                    return wire_assign(deserialize_decimal_coordinate(reader), receipt.ordinal);
                case 1:
                    return wire_assign(deserialize_decimal_coordinate(reader), receipt.sequence);
                case 2:
                    return wire_assign(deserialize_decimal_coordinate(reader), receipt.offset);
                case 3:
                    return wire_assign(deserialize_decimal_coordinate(reader),
                                       receipt.received_unix_micros);
                // The value passes through a 64-bit local, because it is read as u64 while the
                // field has 32 bits. The reader's bound is the u32 maximum, 4294967295, so the
                // cast loses nothing: 70000 stays 70000.
                case 4: {
                    std::uint64_t length = 0;
                    auto read =
                        wire_assign(read_wire_unsigned(
                                        reader, std::numeric_limits<std::uint32_t>::max(), "u32"),
                                    length);
                    receipt.byte_length = static_cast<std::uint32_t>(length);
                    // Returned after the assignment, so a refusal still reaches read_wire_struct,
                    // which then discards the whole receipt, byte_length included.
                    return read;
                }
                default:
                    return wire_assign(read_wire_string(reader), receipt.sha256);
            }
        });
}

WireRead<std::vector<UploadReceipt>> deserialize_upload_receipt_list(WireReader& reader) {
    return deserialize_wire_list(reader, deserialize_upload_receipt);
}

WireRead<BatchReply> decode_batch_reply(std::string_view body) {
    return decode_wire_struct<BatchReply>(
        body, kBatchReplyShape, [](WireReader& reader, BatchReply& reply, std::size_t) {
            // The slot is left unnamed because the table has a single key. A second key would need
            // a choice by slot here, or its value would be read as receipts.
            return wire_assign(deserialize_upload_receipt_list(reader), reply.receipts);
        });
}

WireRead<Cancellation> decode_cancellation(std::string_view body) {
    return decode_wire_struct<Cancellation>(
        body, kCancellationShape, [](WireReader& reader, Cancellation& answer, std::size_t) {
            // A single key again, so the slot is ignored; a second key would need its own branch.
            return wire_assign(read_wire_bool(reader), answer.cancelled);
        });
}

std::optional<std::string_view> cancellation_refusal(const Cancellation& cancellation) {
    // An answer of false is a well-formed reply and decodes without error, so callers need this
    // check besides the decoding result.
    if (cancellation.cancelled) {
        return std::nullopt;
    }
    // The view refers to a constant string literal, so it stays valid after the Cancellation is
    // gone.
    return kReleaseNotConfirmedText;
}

}  // namespace morvel
