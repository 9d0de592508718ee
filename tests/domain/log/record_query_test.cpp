#include "domain/log/record_query.hpp"

#include <gtest/gtest.h>

#include <string>

#include "domain/log/log_record.hpp"

namespace morvel {
namespace {

// A record matches when its line or else its message, lower-cased, holds the query, whether
// its message is a piece of the line (most lines) or a text of its own (colour codes cut out).
TEST(RecordMatchesQuery, TheLineOrElseTheMessageHoldsTheQuery) {
    struct Case {
        std::string line;
        std::string query;
        bool matches;
    };
    const Case cases[] = {
        {"[12:00][main] Boot done", "boot", true},
        {"[12:00][main] Boot done", "main] boot", true},
        {"[12:00][main] motor ok", "boot", false},
        {"[main] bo\x1b[31mot\x1b[0m done", "boot", true},  // only the message holds it
        {"[main] bo\x1b[31mot\x1b[0m done", "[31m", true},  // only the line holds it
        {"[main] bo\x1b[31mot\x1b[0m done", "bolt", false},
        {"[main] TEMPÉRATURE élevée", "température", true},
        {"[main] TEMPÉRATURE élevée", "pression", false},
        {"\xff[main] BOOT", "boot", true},
        {"", "boot", false},
    };
    for (const Case& c : cases) {
        const LogRecord record = build_log_record(1, c.line);
        EXPECT_EQ(record_matches_query(record, c.query), c.matches) << c.line << " / " << c.query;
    }
}

}  // namespace
}  // namespace morvel
