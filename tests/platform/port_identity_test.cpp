/*
 * Checks when two port names count as the same port. Names that lead to a device are compared by
 * what they resolve to, tried here with a pseudo-terminal and symbolic links to it; other names
 * stand for themselves and are compared as text, ignoring ASCII case.
 */
#include "platform/port_identity.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/serial_port_pty.hpp"
#include "platform/temp_folder.hpp"

namespace morvel::platform {
namespace {

using morvel::testing::PseudoTerminal;
using morvel::testing::TempFolder;

TEST(PortIdentity, NamesThatDoNotResolveCompareIgnoringAsciiCase) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"COM3", "com3", true},
        {"COM3", "COM33", false},
        {"COM3", "COM4", false},
        {"", "", true},
        {"/nonexistent/ttyUSB0", "/NONEXISTENT/TTYUSB0", true},
        // Only ASCII letters fold: "É" and "é" differ.
        {"port\xC3\x89", "port\xC3\xA9", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(same_port(c.a, c.b), c.same) << c.a << " / " << c.b;
        // Each pair is tried in both orders, since the comparison must be symmetric.
        EXPECT_EQ(same_port(c.b, c.a), c.same) << c.b << " / " << c.a;
    }
}

TEST(PortIdentity, ALinkAndTheDeviceItNamesAreOnePort) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    TempFolder folder;
    const auto link = folder / "usb-Device_A1-if00-port0";
    const auto chain = folder / "chain";
    std::filesystem::create_symlink(pty.path(), link);
    // Two hops, chain to link to terminal, so resolving only one link would not be enough for the
    // check on `chain` below.
    std::filesystem::create_symlink(link, chain);

    EXPECT_EQ(resolve_port_node(link.string()), pty.path());
    EXPECT_TRUE(same_port(link.string(), pty.path()));
    EXPECT_TRUE(same_port(pty.path(), chain.string()));

    // Another terminal, and a link that leads nowhere, are other ports.
    PseudoTerminal other;
    ASSERT_TRUE(other.ok());
    EXPECT_FALSE(same_port(link.string(), other.path()));
    const auto dangling = folder / "dangling";
    std::filesystem::create_symlink(folder / "missing", dangling);
    // A link without a target gives back its own name, not the path of the missing file it points
    // to.
    EXPECT_EQ(resolve_port_node(dangling.string()), dangling.string());
    EXPECT_FALSE(same_port(dangling.string(), pty.path()));
}

TEST(PortIdentity, UnresolvableNamesStandForThemselves) {
    EXPECT_EQ(resolve_port_node(""), "");
    EXPECT_EQ(resolve_port_node("COM3"), "COM3");
    // The explicit length keeps the embedded NUL. Handed to a C path function, the name would end
    // after "a" and could match some other file, so it has to come back whole.
    EXPECT_EQ(resolve_port_node(std::string_view("a\0b", 3)), std::string("a\0b", 3));
}

}  // namespace
}  // namespace morvel::platform
