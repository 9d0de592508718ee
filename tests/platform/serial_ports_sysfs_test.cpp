/*
 * Tests the serial port listing, the device tree and the link resolver on a fake sysfs in a
 * temporary folder. The fixture builds one machine with real ports, placeholders and virtual
 * terminals; tests then add, move or remove entries and look at what the code makes of them.
 * Listing gives each port's name and kind, while the tree starts from a port's hardware id and
 * follows parents up to the USB device that describes it. Both can share a scan memory, whose
 * results must match those of a fresh scan.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <variant>

#include "platform/device_tree.hpp"
#include "platform/posix/sysfs_attributes.hpp"
#include "platform/serial_ports.hpp"
#include "platform/serial_port_pty.hpp"
#include "platform/serial_ports_fake_sysfs.hpp"

namespace morvel::platform {
namespace {

using morvel::testing::FakeSysfs;
using morvel::testing::kRootHub;

// googletest makes a new fixture for each test, so changes to the tree in one test do not reach
// another.
class SerialPortsSysfs : public ::testing::Test {
  protected:
    void SetUp() override {
        morvel::testing::add_host_controller(sysfs);
        morvel::testing::add_usb_serial_adapter(sysfs, "1-2", "ttyUSB0", "0403", "6001", "A50285BI",
                                                "FT232R USB UART");
        // A CDC ACM device: the tty hangs directly off the interface.
        const std::string acm = std::string(kRootHub) + "/1-3";
        // The vendor id is in upper case and the product id in lower case on purpose: both must be
        // read as hexadecimal. With no serial and no manufacturer, those fields have to stay empty
        // in the listing.
        sysfs.usb_device(acm, "2E8A", "000a", std::nullopt, std::nullopt, "Pico");
        sysfs.usb_interface(acm + "/1-3:1.0");
        sysfs.tty("ttyACM0", acm + "/1-3:1.0");
        // A PCI serial card and a platform UART that is there (a 16550A, type 4).
        sysfs.subsystem("pci0000:00/0000:05:00.0", "pci");
        sysfs.tty("ttyS4", "pci0000:00/0000:05:00.0");
        sysfs.tty_attribute("ttyS4", "type", "4");
        // ttyS0 shares this hardware folder with the placeholders below, so the folder cannot tell
        // them apart; the type attribute has to.
        sysfs.subsystem("platform/serial8250", "platform");
        sysfs.tty("ttyS0", "platform/serial8250");
        sysfs.tty_attribute("ttyS0", "type", "4");
        // The kernel's placeholders for UARTs that are not there: the unknown port type.
        for (const char* placeholder : {"ttyS1", "ttyS2", "ttyS31"}) {
            sysfs.tty(placeholder, "platform/serial8250");
            sysfs.tty_attribute(placeholder, "type", "0");
        }
        // A Bluetooth serial port: a virtual tty.
        sysfs.virtual_tty("rfcomm0");
        // No hardware behind these.
        sysfs.virtual_tty("tty1");
        sysfs.virtual_tty("ptmx");
        sysfs.virtual_tty("console");
    }

    // Ports are named under the dev folder of the roots, although the fixture puts no device files
    // there: the listing of these ports rests on sysfs alone.
    std::string dev(const std::string& name) const { return (sysfs.roots().dev / name).string(); }

    FakeSysfs sysfs;
};

TEST_F(SerialPortsSysfs, ListsExactlyTheRealPortsWithTheirKindsInNameOrder) {
    auto listed = list_serial_ports(sysfs.roots());
    ASSERT_TRUE(listed.ok()) << listed.error();
    // Order is by full name, so rfcomm0 comes before the ttys. The placeholders, tty1, ptmx and
    // console must be absent. ttyS0 is listed although its kind is unknown, as a platform UART is
    // neither USB nor PCI.
    std::vector<SerialPortListing> expected{
        {dev("rfcomm0"), BluetoothPort{}},
        {dev("ttyACM0"), UsbPortInfo{0x2E8A, 0x000A, std::nullopt, std::nullopt, "Pico"}},
        {dev("ttyS0"), UnknownPort{}},
        {dev("ttyS4"), PciPort{}},
        {dev("ttyUSB0"), UsbPortInfo{0x0403, 0x6001, "A50285BI", "FTDI", "FT232R USB UART"}},
    };
    EXPECT_EQ(listed.value(), expected);
}

// A device simulator's link to its pseudo-terminal is a port under the link's name; links to
// other devices, a dangling link and the pseudo-terminal's own path are not.
TEST_F(SerialPortsSysfs, LinksToPseudoTerminalSlavesAreVirtualPorts) {
    morvel::testing::PseudoTerminal device;
    ASSERT_TRUE(device.ok());
    const std::filesystem::path folder = sysfs.roots().dev;
    std::filesystem::create_symlink(device.path(), folder / "ttyV0");
    std::filesystem::create_symlink("/dev/null", folder / "null-link");
    std::filesystem::create_symlink(folder / "gone", folder / "dangling");
    // A plain folder among the device files must neither be listed nor stop the scan.
    std::filesystem::create_directory(folder / "pts");
    auto listed = list_serial_ports(sysfs.roots());
    ASSERT_TRUE(listed.ok()) << listed.error();
    std::vector<std::string> names;
    for (const SerialPortListing& port : listed.value())
        names.push_back(port.port_name);
    EXPECT_EQ(names, (std::vector<std::string>{dev("rfcomm0"), dev("ttyACM0"), dev("ttyS0"),
                                               dev("ttyS4"), dev("ttyUSB0"), dev("ttyV0")}));
    // The names above are sorted with ttyV0 last, so back() is the linked port.
    EXPECT_EQ(listed.value().back().kind, SerialPortKind(UnknownPort{}));
}

TEST_F(SerialPortsSysfs, UsbDeviceWithUnreadableIdsIsOfUnknownKind) {
    // "403" has three digits where an id has four, so it does not count as an id even though it
    // would parse as a number. The port must still be listed, just without USB details.
    sysfs.usb_device(std::string(kRootHub) + "/1-4", "403", "6001", "X");
    sysfs.tty("ttyUSB9", std::string(kRootHub) + "/1-4");
    auto listed = list_serial_ports(sysfs.roots());
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(listed.value().back(), (SerialPortListing{dev("ttyUSB9"), UnknownPort{}}));
}

TEST(SerialPortsSysfsFailure, MissingTtyClassIsAnError) {
    DeviceRoots roots{"/nonexistent-morvel-sysfs", "/dev"};
    auto listed = list_serial_ports(roots);
    ASSERT_FALSE(listed.ok());
    // The message has to name the folder that was looked for, so a user can see which path is
    // missing.
    EXPECT_NE(listed.error().find("/nonexistent-morvel-sysfs/class/tty"), std::string::npos);
    // Opening a tree on missing roots still gives an object; the failure shows when the interfaces
    // are asked for.
    EXPECT_FALSE(open_sysfs_device_tree(roots)->serial_interfaces().ok());
}

TEST_F(SerialPortsSysfs, DeviceTreeNamesEachPortsHardwareAndWalksUp) {
    auto tree = open_sysfs_device_tree(sysfs.roots());
    auto interfaces = tree->serial_interfaces();
    ASSERT_TRUE(interfaces.ok()) << interfaces.error();
    ASSERT_EQ(interfaces.value().size(), 5u);
    EXPECT_EQ(interfaces.value()[0].port_name, dev("rfcomm0"));
    // A virtual tty has no device link, so there is no hardware to name.
    EXPECT_FALSE(interfaces.value()[0].device_instance_id);
    // Index 4 follows from the name order: rfcomm0, ttyACM0, ttyS0, ttyS4, ttyUSB0.
    const auto& usb0 = interfaces.value()[4];
    EXPECT_EQ(usb0.port_name, dev("ttyUSB0"));
    const std::string adapter = "devices/" + std::string(kRootHub) + "/1-2";
    // Ids are paths relative to the sysfs root. From here the walk goes ttyUSB0, then interface
    // 1-2:1.0, then device 1-2, and USB details appear only at that last step.
    EXPECT_EQ(usb0.device_instance_id, adapter + "/1-2:1.0/ttyUSB0");

    auto port = tree->device(*usb0.device_instance_id);
    ASSERT_TRUE(port.ok());
    EXPECT_EQ(port->parent, adapter + "/1-2:1.0");
    EXPECT_FALSE(port->usb_device);

    auto interface = tree->device(adapter + "/1-2:1.0");
    ASSERT_TRUE(interface.ok());
    EXPECT_FALSE(interface->usb_device);
    EXPECT_EQ(interface->parent, adapter);

    auto device = tree->device(adapter);
    ASSERT_TRUE(device.ok());
    ASSERT_TRUE(device->usb_device);
    EXPECT_EQ(device->usb_device->vendor_id, 0x0403);
    EXPECT_EQ(device->usb_device->product_id, 0x6001);
    EXPECT_EQ(device->usb_device->serial, "A50285BI");
    // The adapter has a serial and no twin so far, so the unique flag is set, and no other flag
    // is.
    EXPECT_EQ(device->capabilities, kDeviceCapabilityUniqueId);

    // This folder lies directly below devices, where the walk up ends. A caller can therefore
    // follow parents until there is none.
    auto top = tree->device("devices/pci0000:00");
    ASSERT_TRUE(top.ok());
    EXPECT_FALSE(top->parent);
}

TEST_F(SerialPortsSysfs, UniqueCapabilityNeedsASerialNoTwinShares) {
    // The same tree object is asked before and after adapters are added, so the answers must
    // reflect the devices present at the time of the call.
    auto tree = open_sysfs_device_tree(sysfs.roots());
    const std::string hub = "devices/" + std::string(kRootHub);
    // No serial at all.
    EXPECT_EQ(tree->device(hub + "/1-3")->capabilities, 0u);
    // A second adapter with the same vendor, product and serial makes both ambiguous; the
    // same serial under another product id does not.
    morvel::testing::add_usb_serial_adapter(sysfs, "1-5", "ttyUSB1", "0403", "6015", "A50285BI");
    EXPECT_EQ(tree->device(hub + "/1-2")->capabilities, kDeviceCapabilityUniqueId);
    morvel::testing::add_usb_serial_adapter(sysfs, "1-6", "ttyUSB2", "0403", "6001", "A50285BI");
    // The twin takes the flag from both sides: 1-2 loses it although nothing in its own folder
    // changed.
    EXPECT_EQ(tree->device(hub + "/1-2")->capabilities, 0u);
    EXPECT_EQ(tree->device(hub + "/1-6")->capabilities, 0u);
}

TEST_F(SerialPortsSysfs, DeviceTreeRefusesIdsOutsideTheDeviceFolders) {
    auto tree = open_sysfs_device_tree(sysfs.roots());
    const std::string hub = "devices/" + std::string(kRootHub);
    // Several of these lead to folders that exist: "/../usb1" is the hub again and "/./1-2" is the
    // adapter. They are refused for their form, so a device cannot be reached under a second
    // spelling, and a link such as subsystem cannot lead out of the device folders.
    for (const std::string& id :
         {std::string(), std::string("devices"), std::string("class/tty/ttyUSB0"), hub + "/../usb1",
          hub + "/./1-2", hub + "/1-2/", (sysfs.sys() / hub).string(), hub + "/1-2/subsystem",
          std::string("devices/no-such-device")}) {
        EXPECT_FALSE(tree->device(id).ok()) << id;
    }
}

// The listing with a memory of the scans before gives what a listing without one gives, while
// ports stay, come, go and move to other hardware; the device tree then takes the listing's
// ttys instead of listing them again.
TEST_F(SerialPortsSysfs, AListingWithAMemoryGivesWhatAFreshOneGives) {
    auto memory = make_port_scan_memory();
    // The remembered listing runs before the tree is opened on the same memory, because the tree
    // takes its ttys from that listing. A failed ASSERT in here leaves the lambda and not the
    // test, so later rounds still run.
    const auto same_as_fresh = [&] {
        auto remembered = list_serial_ports(sysfs.roots(), memory.get());
        auto fresh = list_serial_ports(sysfs.roots());
        ASSERT_TRUE(remembered.ok() && fresh.ok());
        EXPECT_EQ(remembered.value(), fresh.value());
        auto from_memory = open_sysfs_device_tree(sysfs.roots(), memory.get())->serial_interfaces();
        auto listed_again = open_sysfs_device_tree(sysfs.roots())->serial_interfaces();
        ASSERT_TRUE(from_memory.ok() && listed_again.ok());
        ASSERT_EQ(from_memory->size(), listed_again->size());
        for (std::size_t i = 0; i < from_memory->size(); ++i) {
            EXPECT_EQ((*from_memory)[i].port_name, (*listed_again)[i].port_name);
            EXPECT_EQ((*from_memory)[i].device_instance_id, (*listed_again)[i].device_instance_id);
        }
    };
    // The first round fills an empty memory; the second runs with nothing changed and so tests
    // what was remembered.
    same_as_fresh();
    same_as_fresh();
    // The adapter moves to another socket and becomes another product; a port comes.
    std::filesystem::remove(sysfs.sys() / "class" / "tty" / "ttyUSB0");
    std::filesystem::remove_all(sysfs.device(std::string(kRootHub) + "/1-2"));
    morvel::testing::add_usb_serial_adapter(sysfs, "1-7", "ttyUSB0", "10c4", "ea60", "0001",
                                            "CP2102");
    morvel::testing::add_usb_serial_adapter(sysfs, "1-8", "ttyUSB1", "0403", "6001", "B1");
    same_as_fresh();
    // A placeholder becomes a UART, a port goes.
    sysfs.tty_attribute("ttyS1", "type", "4");
    // Just the class link goes, while the hardware folder of ttyACM0 stays.
    std::filesystem::remove(sysfs.sys() / "class" / "tty" / "ttyACM0");
    same_as_fresh();
}

// Resolving through the device files gives what the system's canonical form gives.
TEST(SysfsResolve, GivesTheCanonicalForm) {
    morvel::testing::FakeSysfs tree;
    const std::filesystem::path base = tree.sys();
    std::filesystem::create_directories(base / "a" / "b" / "c");
    std::ofstream(base / "a" / "file") << "x";
    FakeSysfs::link(base / "up", base / "a" / "b");                     // relative
    std::filesystem::create_symlink(base / "a" / "b" / "c", base / "abs");  // absolute
    FakeSysfs::link(base / "a" / "b" / "back", base / "a");
    FakeSysfs::link(base / "chain", base / "up");                       // a link to a link
    FakeSysfs::link(base / "dangling", base / "gone");
    // These two point at each other, so resolving either must give up instead of following links
    // for ever.
    std::filesystem::create_symlink("loop2", base / "loop1");
    std::filesystem::create_symlink("loop1", base / "loop2");
    // Links must be followed before ".." is applied: "abs/../.." goes to a/b/c, then a/b, then a,
    // whereas cutting the text would end at the parent of base. "chain/back/b/back/file" passes
    // four links and ends at a/file. The last two cases use a file as a folder and a name that
    // does not exist.
    const std::filesystem::path cases[] = {
        base / "up",          base / "up" / "c",          base / "abs" / ".." / "..",
        base / "chain" / "back" / "b" / "back" / "file",  base / "a" / "." / "b" / "..",
        base / "dangling",    base / "loop1",             base / "a" / "file" / "c",
        base / "a" / "missing",
    };
    const DeviceFiles& files = *system_device_files();
    for (const std::filesystem::path& path : cases) {
        std::error_code ec;
        const std::filesystem::path canonical = std::filesystem::canonical(path, ec);
        const std::optional<std::filesystem::path> resolved = sysfs::resolve(files, path);
        // The standard library is the judge of failure too: where canonical reports an error,
        // resolve has to return nothing rather than a partly resolved path.
        if (ec)
            EXPECT_FALSE(resolved) << path;
        else
            EXPECT_EQ(resolved, canonical) << path;
    }
}

}  // namespace
}  // namespace morvel::platform
