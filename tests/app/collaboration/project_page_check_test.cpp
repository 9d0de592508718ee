/*
 * Feeds hand-built pages to validate_project_page and checks which ones it accepts. page_of makes
 * well-formed pages, and the tests then vary the size, one name, the cursor or the order of the
 * projects. Most refusals are compared with kRefused, while the name cases compare only ok(). The
 * last test shows that an accepted page comes back equal to the one passed in.
 */
#include "app/collaboration/project_page_check.hpp"

#include <gtest/gtest.h>

#include <string>

namespace morvel {
namespace {

const ServiceError kRefused =
    ServiceError::invalid("The service returned an invalid project page.");

// Ids "000…0001", "000…0002", … in ascending order.
Projects page_of(std::size_t count, bool has_more = false) {
    Projects page;
    page.has_more = has_more;
    for (std::size_t i = 1; i <= count; ++i) {
        std::string id = std::to_string(i);
        // Padding to 32 characters makes string order follow number order; unpadded, "10" would
        // sort before "2".
        id.insert(0, 32 - id.size(), '0');
        page.projects.push_back({id, "0123456789abcdef0123456789abcdef", "Project", false});
    }
    return page;
}

TEST(ProjectPageCheck, PageSize) {
    // 64 projects is the largest accepted page; 65 is already refused.
    EXPECT_TRUE(validate_project_page(std::nullopt, page_of(64, true)).ok());
    EXPECT_EQ(validate_project_page(std::nullopt, page_of(65)).error(), kRefused);
    EXPECT_TRUE(validate_project_page(std::nullopt, page_of(0)).ok());
    EXPECT_EQ(validate_project_page(std::nullopt, page_of(0, true)).error(), kRefused);
    // An empty last page is accepted whatever the cursor.
    EXPECT_TRUE(validate_project_page("ffffffffffffffffffffffffffffffff", page_of(0)).ok());
}

TEST(ProjectPageCheck, Names) {
    struct Case {
        std::string name;
        bool ok;
    };
    std::string long_name;
    for (int i = 0; i < 120; ++i)
        long_name += "\xC3\xA9";  // 120 characters, 240 bytes
    // substr(2) drops one two-byte character and substr(4) drops two, so the padded names have 1 +
    // 119 + 1 = 121 and 1 + 118 + 1 = 120 characters.
    const Case cases[] = {
        {long_name, true},
        {long_name + "x", false},
        {" " + long_name.substr(2) + " ", false},  // spaces count: 121 characters
        {" " + long_name.substr(4) + " ", true},
        {"  spaced  ", true},
        {"   ", false},
        {"", false},
        {"tab\there", false},
        {"\xC2\x85", false},        // U+0085
        {"bad \xFF utf-8", false},  // not UTF-8
        {"em \xE2\x80\x94 dash", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Projects page = page_of(3);
        // The name goes into the middle project, so a check of only the first or last one would
        // not pass this test.
        page.projects[1].name = c.name;
        EXPECT_EQ(validate_project_page(std::nullopt, page).ok(), c.ok);
    }
}

TEST(ProjectPageCheck, IdsSortStrictlyAfterTheCursor) {
    const Projects page = page_of(3);
    const std::string first = page.projects[0].id;
    EXPECT_EQ(validate_project_page(first, page).error(), kRefused);
    // 31 zeros sort before the 32-character id they begin, so the first project still lies
    // strictly after this cursor; an equal id, as above, does not.
    EXPECT_TRUE(validate_project_page(first.substr(0, 31), page).ok());  // a proper prefix
    EXPECT_TRUE(validate_project_page("", page).ok());
    // The order among the projects is not checked.
    Projects reversed = page;
    std::swap(reversed.projects[0], reversed.projects[2]);
    EXPECT_TRUE(validate_project_page(std::nullopt, reversed).ok());
    EXPECT_TRUE(validate_project_page("00", reversed).ok());
    // The last project sorts before the cursor.
    EXPECT_EQ(validate_project_page(page.projects[1].id, reversed).error(), kRefused);
}

TEST(ProjectPageCheck, ValidPageIsReturnedUnchanged) {
    const Projects page = page_of(2, true);
    EXPECT_EQ(validate_project_page(std::nullopt, page).value(), page);
}

}  // namespace
}  // namespace morvel
