// Crash-state replay of the small named outputs written through the publish helper: the raw
// fragment save and the export of unsaved autosave payloads. Each file is absent or whole in
// every state, present once it was reported saved, and no temporary stands under a visible
// name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/session/autosave/autosave_export.hpp"
#include "domain/journal/journal_status.hpp"
#include "domain/journal/raw_fragment_save.hpp"
#include "durability/replay_harness.hpp"

namespace morvel::durability {
namespace {

constexpr char kFragmentName[] = "Morvel-pending-raw.bin";
constexpr char kRecoveryName[] = "Morvel-recovery.json";

std::vector<std::uint8_t> fragment() {
    std::vector<std::uint8_t> bytes(5000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    }
    return bytes;
}

// Saves pending raw bytes; marks "saved" once the status records the saved fragment.
int child_raw_fragment(const fs::path& folder) {
    SharedJournalStatus status = make_journal_status();
    save_raw_fragment(RawFragmentSaveJob{folder / kFragmentName, fragment(), status});
    if (!snapshot_journal_status(*status).saved_fragment_path) {
        return 2;
    }
    mark("saved");
    return 0;
}

// Exports three unsaved payloads; marks "saved".
int child_autosave_export(const fs::path& folder) {
    std::vector<UnsavedPayload> payloads;
    for (std::uint64_t i = 1; i <= 3; ++i) {
        payloads.push_back(
            {AutosaveWrite{std::string(700 * i, static_cast<char>('a' + i)) + "\n", i},
             i == 1 ? 300u : 0u});
    }
    if (!write_unsaved_export(folder / kRecoveryName, payloads)) {
        return 2;
    }
    mark("saved");
    return 0;
}

[[maybe_unused]] const bool kNamedOutputChildren =
    register_traced_child("raw-fragment", child_raw_fragment) &&
    register_traced_child("autosave-export", child_autosave_export);

TEST(CrashReplay, ASavedRawFragmentIsAbsentOrWholeAndStaysOnceReported) {
    check_named_output("raw-fragment", kFragmentName);
}

TEST(CrashReplay, AnUnsavedPayloadExportIsAbsentOrWholeAndStaysOnceReported) {
    check_named_output("autosave-export", kRecoveryName);
}

}  // namespace
}  // namespace morvel::durability
