/*
 * Maps a recovery outcome to its stored name, title and detail text, and a stored name back to the
 * outcome. Both directions use one constant table whose row number is the enumerator's numeric
 * value, so a name read back gives the outcome it was written from.
 */
#include "domain/journal/recovery_outcome.hpp"

#include <array>

namespace morvel {

namespace {

struct OutcomeTexts {
    std::string_view name;
    std::string_view title;
    std::string_view detail;
};

// Rows must stay in enumerator order, as nothing else ties them together: ReadFailed is 5 and
// takes the sixth row. Rewording a name makes its old spelling unknown to the lookup by name.
constexpr std::array<OutcomeTexts, 8> kOutcomes = {{
    {"clean", "Raw capture recovered", "Clean final marker validated"},
    {"interrupted", "Interrupted capture recovered",
     "Incomplete capture: interrupted final marker"},
    {"unfinished", "Unfinished capture recovered", "Incomplete capture: no final marker"},
    {"truncated", "Capture tail truncated",
     "Incomplete capture: truncated tail; stopped at the valid prefix"},
    {"corrupt", "Capture tail corrupt",
     "Incomplete capture: corrupt tail; stopped at the valid prefix"},
    {"read_failed", "Recovery read failed",
     "Incomplete inspection: source read failed; stopped at the valid prefix"},
    {"limited", "Recovery limit reached",
     "View limited by the record/byte history budget; the rest of the source was not "
     "inspected"},
    {"incomplete", "Recovery incomplete", "Incomplete inspection: no final recovery outcome"},
}};

// Needs a declared enumerator, because the index is not checked against the eight rows.
const OutcomeTexts& texts(RecoveryOutcome outcome) {
    return kOutcomes[static_cast<std::size_t>(outcome)];
}

}  // namespace

std::string_view recovery_outcome_name(RecoveryOutcome outcome) {
    return texts(outcome).name;
}

// The match is exact, case included; an unknown name gives nullopt and no default outcome.
std::optional<RecoveryOutcome> recovery_outcome_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kOutcomes.size(); ++i) {
        if (kOutcomes[i].name == name) {
            return static_cast<RecoveryOutcome>(i);
        }
    }
    return std::nullopt;
}

std::string_view recovery_outcome_title(RecoveryOutcome outcome) {
    return texts(outcome).title;
}

std::string_view recovery_outcome_detail(RecoveryOutcome outcome) {
    return texts(outcome).detail;
}

}  // namespace morvel
