// The records of an upload and of a download job's release: the receipt of one stored chunk,
// the reply to a batch of chunks, and the answer to a release.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/wire/wire_reader.hpp"

namespace morvel {

// Fields in declared order.
struct UploadReceipt {
    std::uint64_t ordinal = 0;
    std::uint64_t sequence = 0;
    std::uint64_t offset = 0;
    std::uint64_t received_unix_micros = 0;
    std::uint32_t byte_length = 0;  // a plain JSON number, not a decimal string
    std::string sha256;

    friend bool operator==(const UploadReceipt&, const UploadReceipt&) = default;
};

struct BatchReply {
    std::vector<UploadReceipt> receipts;

    friend bool operator==(const BatchReply&, const BatchReply&) = default;
};

struct Cancellation {
    bool cancelled = false;

    friend bool operator==(const Cancellation&, const Cancellation&) = default;
};

inline constexpr std::string_view kReleaseNotConfirmedText =
    "The service did not confirm download-job release. It will expire automatically.";

// One receipt at the cursor, object or array form.
WireRead<UploadReceipt> deserialize_upload_receipt(WireReader& reader);
// A JSON array of receipts.
WireRead<std::vector<UploadReceipt>> deserialize_upload_receipt_list(WireReader& reader);

WireRead<BatchReply> decode_batch_reply(std::string_view body);
WireRead<Cancellation> decode_cancellation(std::string_view body);

// Why a release's answer does not complete it; none when the service cancelled the job.
std::optional<std::string_view> cancellation_refusal(const Cancellation& cancellation);

}  // namespace morvel
