/*
 * Checks that format_csv_line_error puts the line number before an unchanged message and keeps the
 * prefix when that is empty.
 */
#include <gtest/gtest.h>

#include "app/preferences/device_profiles/csv_line_error.hpp"

namespace morvel {
namespace {

TEST(CsvLineErrorText, PrefixesTheLineNumber) {
    EXPECT_EQ(format_csv_line_error(1, "expected the header name,command"),
              "CSV line 1: expected the header name,command");
    EXPECT_EQ(format_csv_line_error(129, ""), "CSV line 129: ");
}

}  // namespace
}  // namespace morvel
