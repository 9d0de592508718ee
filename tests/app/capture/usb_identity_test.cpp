/*
 * Checks which USB serial ports may carry a serial number. A key is built from vendor id, product
 * id and serial, a walk up the device tree finds the USB device behind a port, and the enumeration
 * keeps a serial only where that walk confirms the listed port. MemoryTree plays the device tree
 * and counts its calls, while lister() supplies the port listing, so each test sets up the two
 * sides separately. The last test runs both sides together over a fake sysfs.
 */
#include "app/capture/usb_identity.hpp"

#include <gtest/gtest.h>

#include <map>
#include <variant>

#include "platform/serial_ports_fake_sysfs.hpp"

namespace morvel {
namespace {

using platform::DeviceNode;
using platform::kDeviceCapabilityUniqueId;
using platform::SerialInterface;
using platform::UsbDeviceDescriptors;
using platform::UsbPortInfo;

// A device tree in memory that counts what it is asked.
class MemoryTree : public platform::DeviceTree {
  public:
    Result<std::vector<SerialInterface>, std::string> serial_interfaces() override {
        ++queries;
        if (query_error)
            return err(*query_error);
        return interfaces;
    }
    Result<DeviceNode, std::string> device(std::string_view id) override {
        ++lookups;
        // An id that was never added, or was erased, gives an error, which is how a test makes one
        // lookup fail.
        auto it = nodes.find(std::string(id));
        if (it == nodes.end())
            return err(std::string("no device"));
        return it->second;
    }

    void port(std::string name, std::optional<std::string> id) {
        interfaces.push_back({std::move(name), std::move(id)});
    }
    // A node without USB descriptors: the walk goes through it to its parent, or ends there when
    // the parent is nullopt.
    void node(const std::string& id, std::optional<std::string> parent) {
        nodes[id] = DeviceNode{std::move(parent), 0, std::nullopt};
    }
    void usb(const std::string& id, std::uint16_t vid, std::uint16_t pid,
             std::optional<std::string> serial, bool unique = true) {
        // The parent is fixed as "hub", so a test can place a node of that name above the device
        // and see whether the walk goes too far. Adding an id again replaces its node.
        nodes[id] = DeviceNode{"hub", unique ? kDeviceCapabilityUniqueId : 0u,
                               UsbDeviceDescriptors{vid, pid, std::move(serial)}};
    }

    std::vector<SerialInterface> interfaces;
    std::map<std::string, DeviceNode> nodes;
    std::optional<std::string> query_error;
    int queries = 0;
    int lookups = 0;
};

// No tree here holds the serial "LIBRARY", so finding it after an enumeration would mean that an
// unverified serial got through.
SerialPortListing usb_listing(std::string name, std::uint16_t vid, std::uint16_t pid,
                              std::optional<std::string> serial = "LIBRARY") {
    return {std::move(name), UsbPortInfo{vid, pid, std::move(serial), std::nullopt, std::nullopt}};
}

SerialPortLister lister(std::vector<SerialPortListing> ports) {
    return [ports] { return Result<std::vector<SerialPortListing>, std::string>(ports); };
}

// std::get throws for a port that is not USB, so callers must pass USB listings only.
std::optional<std::string> serial_of(const SerialPortListing& listing) {
    return std::get<UsbPortInfo>(listing.kind).serial_number;
}

TEST(UsbDeviceKey, AppliesTheStoredSerialRules) {
    // Surrounding spaces are part of the serial and stay in the key; they are not trimmed.
    EXPECT_EQ(usb_device_key(0x0403, 0x6001, " A5 "), (UsbDeviceId{0x0403, 0x6001, " A5 "}));
    // The length limit lies between these cases: 256 bytes pass, 257 do not.
    EXPECT_TRUE(usb_device_key(1, 2, std::string(256, 'x')));
    // Besides length, a serial fails when it is blank, holds a control character (a tab, or U+0085
    // written as two UTF-8 bytes), or is not valid UTF-8.
    for (const std::string& bad :
         {std::string(257, 'x'), std::string("   "), std::string(), std::string("A\tB"),
          std::string("A\xC2\x85"), std::string("\xFF\xFE")}) {
        EXPECT_FALSE(usb_device_key(1, 2, bad)) << bad;
    }
}

TEST(PortNameKey, UpperCasesAsciiOnly) {
    // The last two bytes are a non-ASCII letter in UTF-8 and must come out unchanged.
    EXPECT_EQ(port_name_key("com3/dev/ttyUSB0\xC3\xA9"), "COM3/DEV/TTYUSB0\xC3\xA9");
}

TEST(ResolveUsbIdentity, WalksToTheNearestUsbDevice) {
    MemoryTree tree;
    tree.node("port", "interface");
    tree.node("interface", "device");
    tree.usb("device", 0x0403, 0x6001, "A50285BI");
    EXPECT_EQ(resolve_usb_identity(tree, "port"), (UsbDeviceId{0x0403, 0x6001, "A50285BI"}));

    // Without the unique-id capability the walk stops at the device with nothing.
    tree.usb("device", 0x1A86, 0x7523, "5&2B2E5B7&0&1", false);
    // The hub has a serial and the unique-id capability, so a walk that went on past the device
    // would return the hub's identity instead of nothing.
    tree.usb("hub", 0x1D6B, 0x0002, "0000:00:14.0");
    EXPECT_FALSE(resolve_usb_identity(tree, "port"));

    // A device without a serial ends the walk too: the hub is still in the tree, and its serial
    // must not be used.
    tree.usb("device", 0x0403, 0x6001, std::nullopt);
    EXPECT_FALSE(resolve_usb_identity(tree, "port"));
    tree.nodes.erase("device");  // a failed lookup
    EXPECT_FALSE(resolve_usb_identity(tree, "port"));
    tree.node("interface", std::nullopt);  // no parent
    EXPECT_FALSE(resolve_usb_identity(tree, "port"));
}

TEST(ResolveUsbIdentity, MakesAtMostEightLookups) {
    MemoryTree tree;
    // Builds the chain n1 to n8, each node naming the next as its parent; n8 is then replaced by
    // the USB device.
    for (int level = 1; level < 9; ++level) {
        tree.node("n" + std::to_string(level), "n" + std::to_string(level + 1));
    }
    tree.usb("n8", 1, 2, "S");
    EXPECT_TRUE(resolve_usb_identity(tree, "n1"));  // the device is the eighth lookup
    tree.lookups = 0;
    EXPECT_TRUE(resolve_usb_identity(tree, "n1"));
    EXPECT_EQ(tree.lookups, 8);

    // Now n8 is a plain node and the device is n9, which would need a ninth lookup, so the walk
    // gives up.
    tree.node("n8", "n9");
    tree.usb("n9", 1, 2, "S");
    EXPECT_FALSE(resolve_usb_identity(tree, "n1"));
}

TEST(EnumerateSerialPorts, WithoutUsbPortsAsksNothingOfTheTree) {
    MemoryTree tree;
    auto result = enumerate_serial_ports(
        lister({{"/dev/ttyS0", platform::PciPort{}}, {"/dev/ttyS1", platform::UnknownPort{}}}),
        tree);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->ports.size(), 2u);
    EXPECT_FALSE(result->identity_error);
    // Neither counter can be negative, so a sum of 0 means that both are 0.
    EXPECT_EQ(tree.queries + tree.lookups, 0);
}

TEST(EnumerateSerialPorts, PassesTheListingFailureOn) {
    MemoryTree tree;
    SerialPortLister failing = [] {
        return Result<std::vector<SerialPortListing>, std::string>(err(std::string("boom")));
    };
    auto result = enumerate_serial_ports(failing, tree);
    ASSERT_FALSE(result.ok());
    // A failed listing fails the whole call with its text unchanged, whereas a failed tree query
    // still returns the ports.
    EXPECT_EQ(result.error(), "boom");
}

TEST(EnumerateSerialPorts, KeepsOnlySerialsTheTreeVerifies) {
    MemoryTree tree;
    tree.port("COM7", "ftdi-port");
    tree.node("ftdi-port", "ftdi");
    tree.usb("ftdi", 0x0403, 0x6001, "A50285BI");
    tree.port("COM8", "other");  // the tree's device has another product id
    tree.usb("other", 0x0403, 0x6015, "B1");
    // Both names give the key COM3 but lead to serials T1 and T2, so the port is ambiguous and
    // gets neither.
    tree.port("COM3", "twin-a");  // a port name reported twice
    tree.port("com3", "twin-b");
    tree.usb("twin-a", 0x0403, 0x6001, "T1");
    tree.usb("twin-b", 0x0403, 0x6001, "T2");
    tree.port("COM9", std::nullopt);  // no device instance id
    tree.port("COM10", "bad-serial");
    // The ids match, but the tab makes the serial unfit for a key.
    tree.usb("bad-serial", 0x0403, 0x6001, "A\tB");

    auto result = enumerate_serial_ports(
        lister({usb_listing("com7", 0x0403, 0x6001),
                usb_listing("COM8", 0x0403, 0x6001),
                usb_listing("COM3", 0x0403, 0x6001),
                usb_listing("COM9", 0x0403, 0x6001),
                usb_listing("COM10", 0x0403, 0x6001),
                usb_listing("COM11", 0x0403, 0x6001),  // not in the tree at all
                {"COM1", platform::PciPort{}}}),
        tree);
    ASSERT_TRUE(result.ok());
    EXPECT_FALSE(result->identity_error);
    const auto& ports = result->ports;
    ASSERT_EQ(ports.size(), 7u);
    EXPECT_EQ(serial_of(ports[0]), "A50285BI");  // the key ignores ASCII case
    // Indexes 1 to 5 are the remaining USB ports. Index 6 is the PCI port, for which serial_of()
    // would throw.
    for (std::size_t i = 1; i < 6; ++i)
        EXPECT_FALSE(serial_of(ports[i])) << ports[i].port_name;
    // One query serves all six USB ports.
    EXPECT_EQ(tree.queries, 1);
}

TEST(EnumerateSerialPorts, TreeQueryFailureLeavesEveryUsbPortWithoutSerial) {
    MemoryTree tree;
    tree.query_error = "sysfs is gone";
    auto result = enumerate_serial_ports(
        lister({usb_listing("COM7", 1, 2), {"COM1", platform::PciPort{}}}), tree);
    ASSERT_TRUE(result.ok());
    // The tree's error text is put into a sentence, and the closing period is added there.
    EXPECT_EQ(result->identity_error,
              "The operating system could not verify USB device identities: sysfs is gone.");
    // The listed serial is removed as well, since nothing has confirmed it.
    EXPECT_FALSE(serial_of(result->ports[0]));
    EXPECT_EQ(result->ports[0].port_name, "COM7");
}

// The whole scan over a fake sysfs: listing and device tree together.
TEST(SystemSerialPortScanner, VerifiesSerialsFromAFakeSysfs) {
    morvel::testing::FakeSysfs sysfs;
    morvel::testing::add_host_controller(sysfs);
    using morvel::testing::add_usb_serial_adapter;
    add_usb_serial_adapter(sysfs, "1-1", "ttyUSB0", "0403", "6001", "A50285BI");
    add_usb_serial_adapter(sysfs, "1-2", "ttyUSB1", "0403", "6001", "SAME");  // twins share
    add_usb_serial_adapter(sysfs, "1-3", "ttyUSB2", "0403", "6001", "SAME");  // a serial
    add_usb_serial_adapter(sysfs, "1-4", "ttyUSB3", "1a86", "7523", std::nullopt);
    // The listing sees a serial, but the device is missing from the usb bus, so the tree
    // cannot tell whether it is unique.
    const std::string hidden = std::string(morvel::testing::kRootHub) + "/1-5";
    sysfs.attribute(hidden, "idVendor", "0403");
    sysfs.attribute(hidden, "idProduct", "6001");
    sysfs.attribute(hidden, "serial", "HIDDEN");
    sysfs.tty("ttyUSB4", hidden);

    auto result = system_serial_port_scanner(sysfs.roots())();
    ASSERT_TRUE(result.ok()) << result.error();
    // A device missing from the bus costs only its own port the serial; it does not count as a
    // failed query.
    EXPECT_FALSE(result->identity_error);
    std::vector<std::optional<std::string>> serials;
    for (const auto& port : result->ports)
        serials.push_back(serial_of(port));
    // Only ttyUSB0 has a serial that is both present and unique. The comparison also fixes the
    // order of the ports, ttyUSB0 to ttyUSB4.
    EXPECT_EQ(serials, (std::vector<std::optional<std::string>>{
                           "A50285BI", std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
}

}  // namespace
}  // namespace morvel
