/*
 * Feeds scans one after another into a plain discovery state and checks the device table that
 * results, without threads or hardware. Each accepted scan takes the next sequence number, and an
 * entry keeps the number at which its device appeared and the one at which its present binding, or
 * lack of one, began. The expected numbers therefore follow from the order of the scans within a
 * test. Refused and failed scans report an error and leave the table alone.
 */
#include "app/capture/usb_device_table.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace morvel {
namespace {

using platform::SerialPortListing;
using platform::UsbPortInfo;

const UsbDeviceId kAdapter{0x0403, 0x6001, "A50285BI"};

SerialPortListing table_adapter_on(std::string port) {
    return {std::move(port), UsbPortInfo{0x0403, 0x6001, "A50285BI", "FTDI", std::nullopt}};
}
// The same adapter as above but without a serial, as when the system lists a port and cannot say
// which device is behind it.
SerialPortListing unidentified_on(std::string port) {
    return {std::move(port), UsbPortInfo{0x0403, 0x6001, std::nullopt, "FTDI", std::nullopt}};
}

void scan(UsbDiscoveryState& state, std::vector<SerialPortListing> ports) {
    apply_usb_discovery_scan(state, UsbDiscoveryScan(std::move(ports)));
}

UsbDeviceEntry entry(std::optional<UsbBinding> binding, std::uint64_t present, std::uint64_t bound,
                     std::set<std::string> ports) {
    return {std::move(binding), present, bound, std::move(ports)};
}

TEST(UsbDeviceTable, FirstScanBindsALoneAdapter) {
    UsbDiscoveryState state;
    state.error = "old failure";
    scan(state, {table_adapter_on("COM7"), {"COM1", platform::PciPort{}}});
    EXPECT_EQ(state.sequence, 1u);
    EXPECT_FALSE(state.error);
    EXPECT_EQ(state.detected_ports,
              (std::vector<DetectedPort>{{"COM7 (FTDI)", "COM7"}, {"COM1 (PCI)", "COM1"}}));
    ASSERT_EQ(state.devices.size(), 1u);
    // The binding keeps the port name as listed, while the set holds its lower-case key. Ports are
    // compared by key, but names are shown and bound as spelled.
    EXPECT_EQ(state.devices.at(kAdapter), entry(UsbBinding{"COM7 (FTDI)", "COM7"}, 1, 1, {"com7"}));
}

TEST(UsbDeviceTable, BoundSinceFollowsThePortNameExactly) {
    UsbDiscoveryState state;
    scan(state, {table_adapter_on("COM7")});
    scan(state, {table_adapter_on("COM7")});
    EXPECT_EQ(state.sequence, 2u);
    EXPECT_EQ(state.devices.at(kAdapter).present_since, 1u);
    EXPECT_EQ(state.devices.at(kAdapter).bound_since, 1u);

    // The third scan, so the new binding gets 3. The device never left, and present_since stays 1.
    scan(state, {table_adapter_on("COM8")});  // moved
    EXPECT_EQ(state.devices.at(kAdapter), entry(UsbBinding{"COM8 (FTDI)", "COM8"}, 1, 3, {"com8"}));

    scan(state, {table_adapter_on("com8")});  // same key, another spelling: a new binding
    EXPECT_EQ(state.devices.at(kAdapter).bound_since, 4u);
    EXPECT_EQ(state.devices.at(kAdapter).present_since, 1u);

    // This is scan 5 and the return is scan 6, so present_since becomes 6 even though the port is
    // the same one as before.
    scan(state, {});  // gone: dropped, and a return counts as new
    EXPECT_TRUE(state.devices.empty());
    scan(state, {table_adapter_on("com8")});
    EXPECT_EQ(state.devices.at(kAdapter).present_since, 6u);
}

TEST(UsbDeviceTable, AmbiguousPortsAndDevicesHaveNoBinding) {
    UsbDiscoveryState twin_names;
    // The two names differ only in case and share the key com7, so neither can be trusted to mean
    // the adapter's port. Both stay in the port list.
    scan(twin_names, {table_adapter_on("COM7"), {"com7", platform::UnknownPort{}}});
    EXPECT_EQ(twin_names.devices.at(kAdapter), entry(std::nullopt, 1, 1, {"com7"}));
    EXPECT_EQ(twin_names.detected_ports.size(), 2u);

    UsbDiscoveryState twin_devices;
    // One identity seen twice makes a single entry with both keys and no binding, since nothing
    // tells which port is meant.
    scan(twin_devices, {table_adapter_on("COM7"), table_adapter_on("COM8")});
    ASSERT_EQ(twin_devices.devices.size(), 1u);
    EXPECT_EQ(twin_devices.devices.at(kAdapter), entry(std::nullopt, 1, 1, {"com7", "com8"}));
}

TEST(UsbDeviceTable, UnusableSerialsIdentifyNothing) {
    UsbDiscoveryState state;
    // A serial of blanks counts as no serial. The port can still be listed and picked by hand.
    SerialPortListing blank{"COM7", UsbPortInfo{0x0403, 0x6001, "   ", std::nullopt, std::nullopt}};
    scan(state, {blank});
    EXPECT_TRUE(state.devices.empty());
    EXPECT_EQ(state.detected_ports.size(), 1u);
}

TEST(UsbDeviceTable, PortListedWithoutIdentityCarriesTheDeviceOver) {
    UsbDiscoveryState state;
    scan(state, {table_adapter_on("COM7")});
    // Losing the binding counts as a change of its own and moves bound_since to 2, while
    // present_since shows that the device is taken to be still there.
    scan(state, {unidentified_on("COM7")});
    EXPECT_EQ(state.devices.at(kAdapter), entry(std::nullopt, 1, 2, {"com7"}));

    // Seen identified again on the same port: bound anew, since it had no binding.
    scan(state, {table_adapter_on("COM7")});
    EXPECT_EQ(state.devices.at(kAdapter), entry(UsbBinding{"COM7 (FTDI)", "COM7"}, 1, 3, {"com7"}));

    // Identified elsewhere while its old port is listed without identity: known, unbound.
    scan(state, {table_adapter_on("COM8"), unidentified_on("COM7")});
    EXPECT_EQ(state.devices.at(kAdapter), entry(std::nullopt, 1, 4, {"com7", "com8"}));

    // Once its old port is gone the carried-over key goes with it.
    scan(state, {table_adapter_on("COM8")});
    EXPECT_EQ(state.devices.at(kAdapter), entry(UsbBinding{"COM8 (FTDI)", "COM8"}, 1, 5, {"com8"}));
}

TEST(UsbDeviceTable, FailedScanKeepsTheTableAndRestartsBindings) {
    UsbDiscoveryState state;
    scan(state, {table_adapter_on("COM7")});
    // A full copy, so that all parts except the error can be compared after the failure.
    const UsbDiscoveryState before = state;
    apply_usb_discovery_scan(state, UsbScanFailure{"listing failed"});
    EXPECT_EQ(state.error, "listing failed.");  // said as a sentence
    EXPECT_EQ(state.sequence, before.sequence);
    EXPECT_EQ(state.devices, before.devices);
    EXPECT_EQ(state.detected_ports, before.detected_ports);

    // The failed scan took no number, so this one is 2. The port is unchanged, yet bound_since
    // moves from 1 to 2, because nobody can say what happened during the failure.
    scan(state, {table_adapter_on("COM7")});
    EXPECT_FALSE(state.error);
    EXPECT_EQ(state.devices.at(kAdapter), entry(UsbBinding{"COM7 (FTDI)", "COM7"}, 1, 2, {"com7"}));
}

TEST(UsbDeviceTable, ExhaustedSequenceRefusesEveryScan) {
    UsbDiscoveryState state;
    scan(state, {table_adapter_on("COM7")});
    // One more step would wrap round to 0, and later events would then look older than earlier
    // ones. The scan is refused as a whole instead.
    state.sequence = std::numeric_limits<std::uint64_t>::max();
    UsbDiscoveryState expected = state;
    expected.error = "USB discovery sequence exhausted. Restart Morvel.";
    scan(state, {table_adapter_on("COM8")});
    EXPECT_EQ(state, expected);
    // An empty list is refused too. Otherwise it would drop the device, so this shows that the
    // table is frozen and not merely closed to new ports.
    scan(state, {});
    EXPECT_EQ(state, expected);
}

}  // namespace
}  // namespace morvel
