/*
 * Tests both ends of an access change: the JSON body sent for proposed permissions and the receipt
 * that answers it. Body cases compare the exact text, and receipt cases tie the reply to the
 * mutation id and the revision the change expected.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "app/collaboration/administration/access_change.hpp"
#include "app/collaboration/administration/event_page_check.hpp"

namespace morvel {
namespace {

const std::string kMutation = "0123456789abcdef0123456789abcdef";

TEST(AccessChangeBody, KeysInAscendingByteOrder) {
    // Of the keys used here mutation_id sorts last, after the flags and expected_revision, so the
    // cases can share it as their tail.
    const std::string m = R"("mutation_id":")" + kMutation + R"("})";
    const struct {
        GrantPermissions proposed;
        std::uint64_t expected;
        std::string body;
    } cases[] = {
        {OrganizationMembership{true, false}, 7,
         R"({"active":true,"can_manage":false,"expected_revision":"7",)" + m},
        {ProjectGrant{true, false, true, false}, 0,
         R"({"can_download":true,"can_manage":false,"can_publish":true,"can_view":false,)"
         R"("expected_revision":"0",)" +
             m},
        {RecordingGrant{true, false}, 9223372036854775807ULL,
         R"({"can_download":false,"can_view":true,"expected_revision":"9223372036854775807",)" + m},
        {PresenterGrant{true}, 12, R"({"can_present":true,"expected_revision":"12",)" + m},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(access_change_body(c.proposed, kMutation, c.expected).dump(), c.body);
    }
}

TEST(AccessChangeReceipt, EchoesTheMutationAndTheNextRevision) {
    EXPECT_TRUE(check_applied_receipt({kMutation, 8, true}, kMutation, 7).ok());
    // A receipt that reports no change is still accepted, provided its revision is 7 + 1.
    EXPECT_EQ(check_applied_receipt({kMutation, 8, false}, kMutation, 7)->changed, false);
    std::string upper = kMutation;
    // Index 10 holds 'a', so the two ids differ in letter case only.
    upper[10] = 'A';
    const struct {
        Applied receipt;
        std::uint64_t expected;
    } refused[] = {
        {{kMutation, 7, true}, 7},
        {{kMutation, 9, true}, 7},
        {{upper, 8, true}, 7},
        {{kMutation, 0, true}, 18446744073709551615ULL},
    };
    // In the last case the expected revision is the largest 64-bit value; adding 1 would wrap to
    // 0, and a receipt with revision 0 must not pass for it.
    for (const auto& c : refused) {
        EXPECT_EQ(check_applied_receipt(c.receipt, kMutation, c.expected).error(),
                  kAdministrationPageError);
    }
}

}  // namespace
}  // namespace morvel
