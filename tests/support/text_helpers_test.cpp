/*
 * Checks small helpers that prepare text for people to read: accepting a display text, choosing a
 * log file name and finishing an error message as a sentence. A display text is either returned as
 * given or refused, never repaired, while the sentence helper does change its input.
 */
#include "support/text_helpers.hpp"

#include <gtest/gtest.h>

namespace morvel {
namespace {

TEST(TextHelpers, UsableDisplayText) {
    struct Case {
        std::optional<std::string> text;
        bool usable;
    };
    std::string multibyte;
    // Each step adds two bytes, so the loop ends at exactly 256, the size of the longest plain
    // text accepted below.
    while (multibyte.size() < 256)
        multibyte += "\xC3\xA9";  // 128 × é: 256 bytes
    // "\xFF" stands apart from "Ada" because A is a hex digit and would be read as part of the
    // escape.
    const Case cases[] = {
        {std::nullopt, false},
        {std::string(256, 'a'), true},
        {std::string(257, 'a'), false},
        {multibyte, true},
        {"", false},
        {"    ", false},
        {"\xE3\x80\x80", false},  // U+3000 only: blank
        {"Ada\tLovelace", false},
        {"Ada\nLovelace", false},
        {"Ada\xC2\x85", false},  // U+0085 is a control character
        {"Ada\x7F", false},
        {"\xFF"
         "Ada",
         false},  // not UTF-8
        {"  Ada  ", true},
    };
    for (const Case& c : cases) {
        const auto result = usable_display_text(c.text);
        EXPECT_EQ(result.has_value(), c.usable) << c.text.value_or("<none>");
        if (c.usable) {
            EXPECT_EQ(result, c.text);  // returned unchanged, not trimmed
        }
    }
}

TEST(TextHelpers, LogFileNameAndPublishError) {
    EXPECT_EQ(log_file_name_or_default(std::nullopt), "Morvel.log");
    // Only an absent name gets the default; an empty one is returned empty.
    EXPECT_EQ(log_file_name_or_default(std::string()), "");
    EXPECT_EQ(log_file_name_or_default("bench.log"), "bench.log");
    EXPECT_EQ(take_io_error_text("File exists"), "Could not publish new file: File exists.");
}

TEST(TextHelpers, AsSentenceEndsTheLowerLayersWordsWithOneFullStop) {
    // White space at the end goes first, then a full stop is added unless the text already ends in
    // a full stop, question mark or exclamation mark. A text with nothing left stays empty and
    // does not become a lone full stop.
    const std::pair<const char*, const char*> cases[] = {
        {"Could not start capture: Permission denied",
         "Could not start capture: Permission denied."},
        {"Could not start capture: journal directory must not be a symlink or reparse point",
         "Could not start capture: journal directory must not be a symlink or reparse point."},
        {"Session open failed: the file is truncated.",
         "Session open failed: the file is truncated."},
        {"disk I/O error\n", "disk I/O error."},  // an engine's trailing line break goes
        {"Is the device attached?", "Is the device attached?"},
        {"Stop!", "Stop!"},
        {"", ""},
        {" \t", ""},
    };
    for (const auto& [text, sentence] : cases)
        EXPECT_EQ(as_sentence(text), sentence) << text;
}

}  // namespace
}  // namespace morvel
