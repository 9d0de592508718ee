/*
 * Appends one sentence for each condition that holds, in a fixed order, and gives no text at all
 * when none does.
 */
#include "app/session/files/source_notes.hpp"

#include <string_view>

namespace morvel {

std::optional<std::string> source_notes_text(const SourceNotes& notes) {
    std::string text;
    auto add = [&text](std::string_view sentence) {
        // The line break goes before each sentence but the first, so the text has no empty line at
        // either end.
        if (!text.empty()) {
            text += '\n';
        }
        text += sentence;
    };
    // A recovery outcome alone adds nothing; the sentence also needs the mixed flag.
    if (notes.recovery && notes.mixed_with_capture) {
        add("Includes recovered rows. " + std::string(recovery_outcome_detail(*notes.recovery)) +
            ".");
    }
    if (notes.capture_interrupted) {
        add("Capture was interrupted. Device output may be missing.");
    }
    if (notes.preview_omitted_rows) {
        add("The history budget omitted rows from the saved preview.");
    }
    if (notes.saved_while_draining) {
        add("Saved while the capture was draining. Later rows may be absent.");
    }
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

}  // namespace morvel
