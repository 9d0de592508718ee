// The e-mail rules of invitations: which addresses may be invited, and when the address that
// the service echoes names the requested mailbox.
#include <gtest/gtest.h>

#include <string>

#include "app/collaboration/administration/administration_input.hpp"
#include "app/collaboration/administration/team_operations.hpp"

namespace morvel {
namespace {

TEST(InvitationEmail, AddressesAreCheckedByTheirBounds) {
    // 63 and 64 bytes are the longest label and local part that pass; the rows that add one more
    // letter to each are refused.
    const std::string label63(63, 'd');
    const std::string local64(64, 'l');
    // 254 bytes in all: a 64-byte local part, "@", and labels of 63, 63, 61 bytes.
    const std::string longest =
        local64 + "@" + label63 + "." + label63 + "." + std::string(61, 'e');
    // Stops the test if the parts do not add up: 64 + 1 + 63 + 1 + 63 + 1 + 61 = 254. The last row
    // adds one byte to reach 255, and its last label then has 62 bytes, so only the total length
    // can refuse it.
    ASSERT_EQ(longest.size(), 254u);
    struct Case {
        std::string address;
        bool valid;
    };
    const Case cases[] = {
        {"ann@example.test", true},
        {"ann@localhost", true},  // one label
        {"Ann.O'Neil+tag@Example-1.TEST", true},
        {"@example.test", false},
        {"ann@", false},
        {"ann@example.test.", false},
        {"ann@example..test", false},
        {"ann@-example.test", false},
        {"ann@example-.test", false},
        {"ann@exa@mple.test", false},
        {"ann @example.test", false},
        {"ann@example.test\xc2\xa0", false},  // no-break space
        {"ann\x01@example.test", false},
        {"ann@exämple.test", false},
        {local64 + "@example.test", true},
        {local64 + "l@example.test", false},
        {"ann@" + label63 + ".test", true},
        {"ann@" + label63 + "d.test", false},
        {longest, true},
        {longest + "e", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_valid_email_address(c.address), c.valid) << c.address;
    }
}

// The domain is compared without regard to case, but the part before the @ must match exactly,
// except at gmail.com and googlemail.com, where its case is ignored too. Those two domains still
// do not stand for each other, and a text without an @ matches nothing, not even an equal text.
TEST(InvitationEmail, EchoedAddressMatchesTheRequestedMailbox) {
    struct Case {
        const char* echoed;
        const char* requested;
        bool matches;
    };
    const Case cases[] = {
        {"ann@example.test", "ann@example.test", true},
        {"ann@EXAMPLE.Test", "ann@example.test", true},
        {"Ann@example.test", "ann@example.test", false},
        {"ann@example.tests", "ann@example.test", false},
        {"ann@example.test", "anne@example.test", false},
        {"ANN@gmail.com", "ann@gmail.com", true},
        {"Ann@GoogleMail.com", "aNN@googlemail.com", true},
        {"Anne@gmail.com", "ann@gmail.com", false},
        {"ann@gmail.com", "ann@googlemail.com", false},
        {"ann.example.test", "ann.example.test", false},
        {"ann@example.test", "ann", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(invitation_email_matches(c.echoed, c.requested), c.matches)
            << c.echoed << " / " << c.requested;
    }
}

}  // namespace
}  // namespace morvel
