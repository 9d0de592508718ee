/*
 * Checks which recording records are accepted as consistent, and which fields decide that two
 * records describe the same source. Both tests start from a three chunk recording, or from a
 * sealed or empty variant of it, and apply one small change to a fresh copy. The first test
 * expects validation to accept or refuse the result, with one shared error for every refusal. The
 * second expects equality to ignore whatever may change during a recording's life and to notice a
 * change in its identity or starting point.
 */
#include "app/collaboration/recording_metadata.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/collaboration/read_samples.hpp"

namespace morvel {
namespace {

// An open recording of three chunks, 10 bytes from offset 100.
Recording open_recording() {
    return three_chunk_recording();
}

// Sealing adds a digest and a clean flag together; the cases below remove or spoil one at a time.
// The flag's value is free, but it has to be present.
Recording sealed_recording() {
    Recording r = open_recording();
    r.state = "sealed";
    r.final_sha256 = std::string(64, 'a');
    r.final_clean = true;
    return r;
}

// Empty means that the ends meet the starts, not that they are zero: sequence 7 to 7, offset 100
// to 100, and no committed chunks.
Recording empty_recording() {
    Recording r = open_recording();
    r.next_sequence = r.first_sequence;
    r.next_offset = r.first_offset;
    r.committed_ordinal = 0;
    return r;
}

TEST(RecordingMetadata, Rules) {
    struct Case {
        const char* what;
        // A function and not a stored record, so each case changes a newly built one.
        Recording (*base)();
        std::function<void(Recording&)> change;
        bool ok;
    };
    // Each character here takes two bytes in UTF-8, so the title is 240 bytes long and still
    // accepted: the limit of 120 counts characters. One more "x" makes 121 and is refused.
    std::string title_120;
    for (int i = 0; i < 120; ++i)
        title_120 += "\xC3\xA9";
    // The base spans sequences 7 to 10 (end excluded) and offsets 100 to 110, and its committed
    // count must be 10 - 7 = 3. Counts of 2 and 4 therefore fail on either side, next sequence 6
    // and next offset 99 fall before their starts, and a range of sequences without bytes, or of
    // bytes without sequences, is refused too.
    const Case cases[] = {
        {"open", open_recording, [](Recording&) {}, true},
        {"sealed", sealed_recording, [](Recording&) {}, true},
        {"sealed, not clean", sealed_recording, [](Recording& r) { r.final_clean = false; }, true},
        {"empty", empty_recording, [](Recording&) {}, true},
        {"title of 120 characters", open_recording, [&](Recording& r) { r.title = title_120; },
         true},
        {"title of 121 characters", open_recording,
         [&](Recording& r) { r.title = title_120 + "x"; }, false},
        {"blank title", open_recording, [](Recording& r) { r.title = "   "; }, false},
        {"empty title", open_recording, [](Recording& r) { r.title = ""; }, false},
        {"tab in title", open_recording, [](Recording& r) { r.title = "a\tb"; }, false},
        {"U+007F in title", open_recording, [](Recording& r) { r.title = "a\x7F"; }, false},
        {"U+009F in title", open_recording, [](Recording& r) { r.title = "a\xC2\x9F"; }, false},
        {"first sequence 0, empty", empty_recording,
         [](Recording& r) { r.first_sequence = r.next_sequence = 0; }, false},
        {"sequence range backwards", open_recording,
         [](Recording& r) { r.next_sequence = 6; r.committed_ordinal = 0; }, false},
        {"byte range backwards", open_recording, [](Recording& r) { r.next_offset = 99; }, false},
        {"committed count short", open_recording, [](Recording& r) { r.committed_ordinal = 2; },
         false},
        {"committed count long", open_recording, [](Recording& r) { r.committed_ordinal = 4; },
         false},
        {"empty sequence range, bytes", empty_recording, [](Recording& r) { r.next_offset = 101; },
         false},
        {"sequences, empty byte range", open_recording, [](Recording& r) { r.next_offset = 100; },
         false},
        {"open with a digest", open_recording,
         [](Recording& r) { r.final_sha256 = std::string(64, 'a'); }, false},
        {"open, clean true", open_recording, [](Recording& r) { r.final_clean = true; }, false},
        {"open, clean false", open_recording, [](Recording& r) { r.final_clean = false; }, false},
        {"sealed without clean flag", sealed_recording,
         [](Recording& r) { r.final_clean.reset(); }, false},
        {"sealed without digest", sealed_recording, [](Recording& r) { r.final_sha256.reset(); },
         false},
        {"sealed, uppercase digest", sealed_recording,
         [](Recording& r) { r.final_sha256 = std::string(64, 'A'); }, false},
        {"sealed, 63 digits", sealed_recording,
         [](Recording& r) { r.final_sha256 = std::string(63, 'a'); }, false},
        {"sealed, 65 digits", sealed_recording,
         [](Recording& r) { r.final_sha256 = std::string(65, 'a'); }, false},
        {"sealed, not hex", sealed_recording,
         [](Recording& r) { r.final_sha256 = std::string(63, 'a') + "g"; }, false},
        {"Sealed", sealed_recording, [](Recording& r) { r.state = "Sealed"; }, false},
        {"other state", open_recording, [](Recording& r) { r.state = "closed"; }, false},
        {"empty state", open_recording, [](Recording& r) { r.state = ""; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recording r = c.base();
        c.change(r);
        const auto checked = validate_recording_metadata(r);
        EXPECT_EQ(checked.ok(), c.ok);
        if (!checked.ok()) {
            EXPECT_EQ(checked.error(), kUnsupportedRecordingMetadata);
        }
    }
}

TEST(RecordingMetadata, EqualityComparesTheSourceOnly) {
    const Recording base = open_recording();
    // The third change moves only the end of the range and keeps the count in step: 99 - 7 = 92.
    // The second goes from open to sealed, so state, digest and clean flag do not count either.
    const std::function<void(Recording&)> same[] = {
        [](Recording& r) { r.title = "Renamed"; },
        [](Recording& r) { r = sealed_recording(); },
        [](Recording& r) { r.next_sequence = 99; r.next_offset = 9999; r.committed_ordinal = 92; },
        [](Recording& r) { r.can_view = false; r.restricted = true; },
    };
    for (const auto& change : same) {
        Recording r = base;
        change(r);
        EXPECT_TRUE(recording_metadata_equals(base, r));
    }
    // The base ids begin with 0, 1, 2 and 3, so writing 'f' over the first digit really changes
    // each of them. The numbers move from epoch 4, first sequence 7 and first offset 100.
    const std::function<void(Recording&)> different[] = {
        [](Recording& r) { r.id[0] = 'f'; },
        [](Recording& r) { r.organization_id[0] = 'f'; },
        [](Recording& r) { r.project_id[0] = 'f'; },
        [](Recording& r) { r.stream_id[0] = 'f'; },
        [](Recording& r) { r.epoch = 5; },
        [](Recording& r) { r.first_sequence = 8; },
        [](Recording& r) { r.first_offset = 0; },
    };
    for (const auto& change : different) {
        Recording r = base;
        change(r);
        EXPECT_FALSE(recording_metadata_equals(base, r));
    }
}

}  // namespace
}  // namespace morvel
