/*
 * Pins the exact wording of session file errors: a table of errors, some built from a kind and
 * others from a message, is formatted one by one and compared with the full expected text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/session/session_file_error.hpp"

namespace morvel {
namespace {

using Kind = SessionFileError::Kind;

TEST(SessionFileErrorText, PositionThenWhatWentWrong) {
    // The byte positions run from 0 to 18446744073709551615, the largest unsigned 64-bit value, so
    // a formatter that narrowed or signed the position would fail here.
    const std::vector<std::pair<SessionFileError, std::string>> cases = {
        {SessionFileError::io(12, "No space left on device"),
         "Session error after byte 12: No space left on device"},
        {SessionFileError::of(Kind::Header, 0), "Session error after byte 0: Header"},
        {SessionFileError::of(Kind::Truncated, 7), "Session error after byte 7: Truncated"},
        {SessionFileError::of(Kind::Length, 120), "Session error after byte 120: Length"},
        {SessionFileError::of(Kind::Checksum, 1036), "Session error after byte 1036: Checksum"},
        {SessionFileError::payload(0, "missing field `level`"),
         "Session error after byte 0: invalid record: missing field `level`"},
        {SessionFileError::of(Kind::IdRange, 18446744073709551615u),
         "Session error after byte 18446744073709551615: IdRange"},
        {SessionFileError::of(Kind::Poisoned, 3), "Session error after byte 3: Poisoned"},
    };
    for (const auto& [error, text] : cases)
        EXPECT_EQ(format_session_error_text(error), text);
}

}  // namespace
}  // namespace morvel
