/*
 * Checks the records that carry recorded bytes: download jobs, chunks, upload batches, receipts,
 * chunk pages and the reply to a cancellation. The writer tests compare exact text and then read
 * it back, so the two directions are held together, and one test grows a batch until the transport
 * refuses it. The reader tests keep large coordinates as decimal texts and byte counts as plain
 * numbers, and refuse one in place of the other.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/collaboration/service_transport.hpp"
#include "app/wire/chunk.hpp"
#include "app/wire/decimal_coordinate.hpp"
#include "app/wire/upload.hpp"
#include "wire_record_fixtures.hpp"

namespace morvel {
namespace {

using namespace wire_fixtures;

// The coordinates are texts that hold decimal numbers, while the two flags are real booleans. The
// sha256 value is no digest, which shows that this reader keeps whatever text it gets.
JsonMembers job_members() {
    return {
        {"id", text_of(kIdA)},
        {"recording_id", text_of(kIdB)},
        {"through_ordinal", text_of("12")},
        {"total_bytes", text_of("49152")},
        {"sha256", text_of("not checked here")},
        {"complete", "true"},
        {"clean", "true"},
        {"expires_unix_seconds", text_of("1700000600")},
    };
}

TEST(DownloadJobRecord, ReadsBothFormsAndTheOptionalClean) {
    DownloadJob want{kIdA, kIdB, 12, 49152, "not checked here", true, true, 1700000600};
    EXPECT_EQ(*decode_download_job(object(job_members())), want);
    EXPECT_EQ(*decode_download_job(array(job_members())), want);
    // From here on clean is expected to be empty. In an object, null and a missing key both give
    // that. In an array the null must be there, because seven values are refused below.
    want.clean.reset();
    EXPECT_EQ(*decode_download_job(object(with(job_members(), "clean", "null"))), want);
    EXPECT_EQ(*decode_download_job(object(with(job_members(), "clean", ""))), want);
    EXPECT_EQ(*decode_download_job(array(with(job_members(), "clean", "null"))), want);

    // The refusals cover a flag sent as text, a coordinate sent as a bare number, a null for the
    // required complete, a number for a text, and a missing expiry.
    const std::string refused[] = {
        object(with(job_members(), "clean", text_of("true"))),
        object(with(job_members(), "through_ordinal", "12")),
        object(with(job_members(), "complete", "null")),
        object(with(job_members(), "sha256", "1")),
        object(with(job_members(), "expires_unix_seconds", "")),
        array(with(job_members(), "clean", "")),  // seven values
    };
    for (const auto& body : refused) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(decode_download_job(body).ok());
    }
    EXPECT_EQ(decode_download_job(object(with(job_members(), "expires_unix_seconds", "")))
                  .error()
                  .message,
              "missing field `expires_unix_seconds`");
}

TEST(DownloadJobRecord, LabelFollowsCompleteAndClean) {
    // Both flags must be true for the clean label. A reported clean of false gives the interrupted
    // label whether or not the extent is complete. If clean is absent, or is true while complete
    // is false, the flags do not settle the matter and the label says unknown.
    const struct {
        bool complete;
        std::optional<bool> clean;
        std::string_view label;
    } cases[] = {
        {true, true, kCleanCaptureLabel},
        // A complete extent that the service reports as not clean is not a clean capture.
        {true, false, kInterruptedPrefixLabel},
        {false, false, kInterruptedPrefixLabel},
        {true, std::nullopt, kCompletionUnknownLabel},
        {false, true, kCompletionUnknownLabel},
        {false, std::nullopt, kCompletionUnknownLabel},
    };
    for (const auto& c : cases) {
        DownloadJob job;
        job.complete = c.complete;
        job.clean = c.clean;
        EXPECT_EQ(download_label(job), c.label) << c.complete << " " << c.clean.has_value();
    }
    // The two escaped bytes are the UTF-8 form of a middle dot. The space after them also ends the
    // hex escape, which would otherwise take in a following letter such as c.
    EXPECT_EQ(kCompletionUnknownLabel, "frozen prefix \xC2\xB7 completion unknown");
}

Chunk example_chunk() {
    return Chunk{7, 4096, 1700000000000000, kSha, {13, 10}};
}

TEST(ChunkWriter, WritesTheCompactObjectByteForByte) {
    // The writer appends to the string it is given, so what was there before must still stand in
    // front.
    std::string out = "prefix:";
    serialize_upload_chunk(example_chunk(), out);
    EXPECT_EQ(out, R"(prefix:{"sequence":"7","offset":"4096","received_unix_micros":)"
                   R"("1700000000000000","sha256":")" +
                       kSha + R"(","bytes":[13,10]})");

    // The first case has nothing but zeros and empty values. The second has the largest 64-bit
    // number, a quote, a backslash and a newline to escape, and byte values on both sides of each
    // change in digit count: 9 and 10, 99 and 100. The expected texts are raw strings, so their
    // backslashes are part of the JSON.
    const struct {
        Chunk chunk;
        std::string text;
    } cases[] = {
        {Chunk{0, 0, 0, "", {}},
         R"({"sequence":"0","offset":"0","received_unix_micros":"0","sha256":"","bytes":[]})"},
        {Chunk{18446744073709551615ULL, 10, 100, "a\"b\\\n", {0, 9, 10, 99, 100, 255}},
         R"({"sequence":"18446744073709551615","offset":"10","received_unix_micros":"100",)"
         R"("sha256":"a\"b\\\n","bytes":[0,9,10,99,100,255]})"},
    };
    for (const auto& c : cases) {
        std::string text;
        serialize_upload_chunk(c.chunk, text);
        EXPECT_EQ(text, c.text);
        // The size is computed apart from the writing, so a change to the written form has to be
        // made in both places.
        EXPECT_EQ(upload_chunk_json_size(c.chunk), c.text.size());
    }
}

TEST(ChunkWriter, WrittenChunksReadBack) {
    // One chunk holds each byte value from 0 to 255 once, so a mistake in writing or reading a
    // single value shows up.
    std::vector<std::uint8_t> all(256);
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i] = static_cast<std::uint8_t>(i);
    }
    // The largest sequence here is kDecimalCoordinateMax, while the writing test above goes up to
    // 18446744073709551615. The tab in the hash text has to be escaped and restored.
    for (const Chunk& chunk : {example_chunk(), Chunk{0, 0, 0, "", {}},
                               Chunk{kDecimalCoordinateMax, 1, 2, "x\ty", all}}) {
        std::string text;
        serialize_upload_chunk(chunk, text);
        auto read = decode_chunk(text);
        ASSERT_TRUE(read.ok()) << read.error().message;
        EXPECT_EQ(*read, chunk);
    }
}

TEST(ChunkWriter, BatchBodyAndItsBound) {
    EXPECT_EQ(serialize_upload_batch(3, std::vector<Chunk>{Chunk{0, 0, 0, "h", {1}}}),
              R"({"first_ordinal":"3","chunks":[{"sequence":"0","offset":"0",)"
              R"("received_unix_micros":"0","sha256":"h","bytes":[1]}]})");

    // Full chunks of 4,096 bytes of 255 with realistic coordinates: the largest batch that the
    // transport sends, and one chunk more, which it refuses before sending.
    std::vector<Chunk> chunks;
    // This holds the last batch that still fitted, so the check after the loop sees that one and
    // not the oversized one.
    std::string body;
    for (std::uint64_t i = 0;; ++i) {
        // 255 is the costliest byte value, with three digits. A chunk's byte list takes 4096 times
        // 3 digits, 4095 commas and 2 brackets, 16385 characters in all. Starting the coordinates
        // high keeps their digit counts the same from chunk to chunk.
        chunks.push_back(Chunk{1000000 + i, 4096 * (1000000 + i), 1700000000000000 + i, kSha,
                               std::vector<std::uint8_t>(4096, 255)});
        std::string next = serialize_upload_batch(1000000, chunks);
        if (next.size() > kServiceBatchBodyLimit) {
            // The limit must not be passed by the very first chunk, or there would be no fitting
            // batch to compare with.
            ASSERT_FALSE(body.empty());
            const ServicePath path{"v1", "recordings", kIdA, "batch"};
            // The limit belongs to the path, so this confirms that the batch path gets the one the
            // loop tests against.
            EXPECT_EQ(service_request_body_limit(path), kServiceBatchBodyLimit);
            const ServiceCall call{};
            auto sent = send_encoded_json(call, ServiceMethod::Post, path, next);
            ASSERT_FALSE(sent.ok());
            EXPECT_EQ(sent.error(),
                      ServiceError::invalid("The service request exceeds its bounded size."));
            break;
        }
        body = std::move(next);
    }
    // The last chunk added is the one that went over the limit, so it is not counted.
    EXPECT_EQ(chunks.size() - 1, 31u);
    EXPECT_LE(body.size(), kServiceBatchBodyLimit);
}

TEST(ChunkRecord, ReadsBytesStrictly) {
    const JsonMembers members = {
        {"sequence", text_of("7")},
        {"offset", text_of("4096")},
        {"received_unix_micros", text_of("1700000000000000")},
        {"sha256", text_of(kSha)},
        {"bytes", "[13,10]"},
    };
    EXPECT_EQ(*decode_chunk(object(members)), example_chunk());
    EXPECT_EQ(*decode_chunk(array(members)), example_chunk());
    EXPECT_TRUE(decode_chunk(object(with(members, "bytes", "[]")))->bytes.empty());
    // A byte must be a whole number from 0 to 255. 256, -1 and 1.5 are refused rather than cut to
    // fit, and neither null nor a Base64 text stands for a byte list.
    for (const std::string bytes : {"[256]", "[-1]", "[1.5]", "null", "\"AQ==\""}) {
        SCOPED_TRACE(bytes);
        EXPECT_FALSE(decode_chunk(object(with(members, "bytes", bytes))).ok());
    }
    EXPECT_FALSE(decode_chunk(object(with(members, "offset", "4096"))).ok());
}

JsonMembers chunk_page_members() {
    // There are two inline byte arrays but only one receipt. The recording and the receipt each
    // carry an unknown key with a nested value, which must be skipped at that depth too.
    return {
        {"bytes", "[[1,2],[]]"},
        {"recording", object(with(recording_members(), "extra", "{\"x\":[1]}"))},
        {"chunks", "[" + object(with(receipt_members(), "extra", "[{}]")) + "]"},
        {"next_after", text_of("1")},
        {"has_more", "false"},
    };
}

TEST(ChunkPageRecord, ReadsInlineBytesRecordingAndReceipts) {
    auto page = decode_chunk_page(object(chunk_page_members()));
    ASSERT_TRUE(page.ok()) << page.error().message;
    EXPECT_EQ(page->bytes, (std::vector<std::vector<std::uint8_t>>{{1, 2}, {}}));
    EXPECT_EQ(page->recording.id, kIdA);
    ASSERT_EQ(page->chunks.size(), 1u);
    EXPECT_EQ(page->chunks[0].byte_length, 2u);
    EXPECT_EQ(page->next_after, 1u);
    EXPECT_FALSE(page->has_more);
    // Comparing with the page read from the object holds the array form to each field, not just
    // the ones checked above.
    EXPECT_EQ(*decode_chunk_page(array(chunk_page_members())), *page);

    // The decoder does not pair the inline arrays with the receipts.
    EXPECT_EQ(decode_chunk_page(object(with(chunk_page_members(), "bytes", "[]")))->bytes,
              std::vector<std::vector<std::uint8_t>>{});
    // A null or missing bytes key means that no inline bytes were sent, which differs from the
    // empty list checked just before.
    EXPECT_EQ(decode_chunk_page(object(with(chunk_page_members(), "bytes", "null")))->bytes,
              std::nullopt);
    EXPECT_EQ(decode_chunk_page(object(with(chunk_page_members(), "bytes", "")))->bytes,
              std::nullopt);

    // Recording now stands in the place of bytes. An object would accept that order, but the array
    // form would read the recording as byte arrays.
    JsonMembers recording_first = chunk_page_members();
    std::swap(recording_first[0], recording_first[1]);
    // next_after is required here and must be a text, unlike on the administration page, where it
    // may be left out. A fault in a nested record, such as a recording without id or a receipt
    // without sha256, refuses the whole page.
    const std::string refused[] = {
        object(with(chunk_page_members(), "next_after", "")),
        object(with(chunk_page_members(), "next_after", "1")),
        object(with(chunk_page_members(), "chunks", "null")),
        object(
            with(chunk_page_members(), "recording", object(with(recording_members(), "id", "")))),
        object(with(chunk_page_members(), "chunks",
                    "[" + object(with(receipt_members(), "sha256", "")) + "]")),
        object(with(chunk_page_members(), "bytes", "[null]")),
        array(recording_first),
    };
    for (const auto& body : refused) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(decode_chunk_page(body).ok());
    }
    EXPECT_EQ(
        decode_chunk_page(object(with(chunk_page_members(), "next_after", ""))).error().message,
        "missing field `next_after`");
}

TEST(UploadReceiptRecord, ByteLengthIsAPlainNumber) {
    auto read = [](const std::string& body) {
        return decode_wire_reply(body, deserialize_upload_receipt);
    };
    // Five of the six values are read from texts. Only the fifth, the byte length of 2, comes as a
    // JSON number.
    const UploadReceipt want{1, 7, 4096, 1700000000000000, 2, kSha};
    const JsonMembers members = receipt_members();
    const JsonMembers reordered(members.rbegin(), members.rend());
    EXPECT_EQ(*read(object(receipt_members())), want);
    EXPECT_EQ(*read(object(with(reordered, "extra", "1"))), want);
    EXPECT_EQ(*read(array(receipt_members())), want);
    // 4294967295 is the largest unsigned 32-bit value and is accepted. The next number,
    // 4294967296, is among the refused bodies below.
    EXPECT_EQ(read(object(with(receipt_members(), "byte_length", "4294967295")))->byte_length,
              4294967295u);

    // A receipt has six values, so this array is one too long. Dropping sha256 further down makes
    // one that is too short.
    JsonMembers seven = receipt_members();
    seven.emplace_back("x", "1");
    // The length is refused as a text and the ordinal as a number, so the two kinds cannot be
    // swapped. 2.0 is refused although its value is whole.
    const std::string refused[] = {
        object(with(receipt_members(), "byte_length", text_of("4096"))),
        object(with(receipt_members(), "byte_length", "4294967296")),
        object(with(receipt_members(), "byte_length", "-1")),
        object(with(receipt_members(), "byte_length", "2.0")),
        object(with(receipt_members(), "byte_length", "null")),
        object(with(receipt_members(), "ordinal", "1")),
        object(with(receipt_members(), "sha256", "")),
        array(seven),
        array(with(receipt_members(), "sha256", "")),
    };
    for (const auto& body : refused) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(read(body).ok());
    }
}

TEST(BatchReplyAndCancellation, ReadTheirOneKey) {
    EXPECT_TRUE(decode_batch_reply(R"({"receipts":[]})")->receipts.empty());
    // The outer brackets are the reply in array form and the inner ones its only value, the list
    // of receipts.
    EXPECT_EQ(decode_batch_reply("[[" + object(receipt_members()) + "]]")->receipts.size(), 1u);
    EXPECT_EQ(decode_batch_reply("{}").error().message, "missing field `receipts`");
    EXPECT_FALSE(decode_batch_reply(R"({"receipts":null})").ok());
    EXPECT_FALSE(decode_batch_reply(R"({"receipts":[],"receipts":[]})").ok());

    // A confirmed cancellation gives no message. A false is still a valid reply, so it decodes and
    // is turned into a notice afterwards, while the bodies below fail in the decoder.
    EXPECT_EQ(cancellation_refusal(*decode_cancellation(R"({"cancelled":true})")), std::nullopt);
    EXPECT_EQ(cancellation_refusal(*decode_cancellation(R"({"other":1,"cancelled":false})")),
              "The service did not confirm download-job release. It will expire automatically.");
    EXPECT_TRUE(decode_cancellation("[true]")->cancelled);
    // The flag must be sent as a boolean, and the array form must hold exactly one value, so both
    // the empty and the two-value array are refused.
    for (const std::string body :
         {"{}", R"({"cancelled":null})", R"({"cancelled":"true"})", "[]", "[true,true]"}) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(decode_cancellation(body).ok());
    }
}

}  // namespace
}  // namespace morvel
