// One port under two names: a link and the device it leads to are the same port for the
// ownership check, the command destination and auto-detect's choice of monitor.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/session/command_destination.hpp"
#include "app/session/monitor_set_fixture.hpp"
#include "platform/serial_port_pty.hpp"
#include "platform/temp_folder.hpp"

namespace morvel {
namespace {

using namespace morvel::testing;

TEST(PortOwner, ALinkAndItsDeviceAreOnePortForEveryCheck) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    TempFolder links;
    const std::string link = (links / "usb-Board_A1-if00").string();
    std::filesystem::create_symlink(pty.path(), link);

    MonitorSetFixture set;
    set.opened();
    ASSERT_TRUE(add_monitor_session(set.manager));
    set.monitor(1).port_name = link;
    set.monitor(2).port_name = pty.path();
    set.monitor(2).capture_port_name = pty.path();

    EXPECT_EQ(find_other_session_on_port(set.manager.monitors, 1), 2u);
    EXPECT_FALSE(describe_command_destination(set.manager, 1)->can_connect);

    // Auto-detect finds the device under its own name while a monitor holds it by its link.
    const UsbDeviceId device{0x0403, 0x6001, "A1"};
    set.monitor(2).capture_port_name.reset();
    set.monitor(2).port_name.clear();
    EXPECT_EQ(find_monitor_for_port(set.manager, device, pty.path()), std::nullopt);
    set.monitor(1).port_name.clear();
    set.monitor(1).capture_port_name = link;
    EXPECT_EQ(find_monitor_for_port(set.manager, device, pty.path()), std::nullopt);
    set.monitor(1).capture_port_name.reset();
    auto target = find_monitor_for_port(set.manager, device, pty.path());
    ASSERT_TRUE(target);
    EXPECT_EQ(target->monitor_id, 1u);

    // A pending auto-detect open of the device blocks a connect through the link.
    set.monitor(1).port_name = link;
    set.manager.pending_auto_detect = PendingAutoDetect{2, pty.path()};
    EXPECT_FALSE(describe_command_destination(set.manager, 1)->can_connect);
}

}  // namespace
}  // namespace morvel
