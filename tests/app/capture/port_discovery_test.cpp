/*
 * Puts background serial port discovery through its steps, from one shared cell up to the running
 * worker thread. A scanner's result is folded into a discovery state, the state is published to
 * the cell as an immutable snapshot, and readers take that snapshot whenever they like. Tests pass
 * in scanners made of lambdas or a fake device tree, and often a sleeper too, which turns the
 * pause between two scans into a place to inspect the cell or end the run. The worker body has no
 * count of rounds: it goes on until the cell refuses a snapshot after poison or stop, or until the
 * scanner throws.
 */
#include "app/capture/port_discovery.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/device_files.hpp"
#include "platform/serial_ports_fake_sysfs.hpp"
#include "support/channel.hpp"

namespace morvel {
namespace {

using namespace std::chrono_literals;
using platform::SerialPortListing;
using platform::UsbPortInfo;

constexpr auto kDeadline = 10s;  // only reached when the worker is broken

// A listing can succeed while the check of USB identities fails, so both travel in one value. With
// identity_error set the ports are still usable for display; listing_failure below is the other
// case, in which there are no ports at all.
SerialPortEnumeration ports(std::vector<SerialPortListing> list,
                            std::optional<std::string> identity_error = std::nullopt) {
    return SerialPortScan{std::move(list), std::move(identity_error)};
}
SerialPortEnumeration listing_failure(std::string text) {
    return err(std::move(text));
}

// The serial is what makes the adapter identifiable. Passing nullopt gives a port that is still
// listed and labelled but adds no device to the table.
SerialPortListing discovery_adapter_on(std::string port, std::optional<std::string> serial = "A5") {
    return {std::move(port), UsbPortInfo{0x0403, 0x6001, std::move(serial), "FTDI", std::nullopt}};
}

TEST(PortDiscoveryCell, StartsEmptyAndReportsAStoppedWorker) {
    PortDiscoveryCell cell;
    EXPECT_EQ(*cell.snapshot(), UsbDiscoveryState{});

    UsbDiscoveryState published;
    published.sequence = 5;
    EXPECT_TRUE(cell.publish(std::make_shared<const UsbDiscoveryState>(published)));
    // Taken before the second publish, which swaps the state in the cell and leaves the one behind
    // this pointer alone. That is why a reader can go on using its snapshot without a lock.
    auto held = cell.snapshot();
    EXPECT_TRUE(cell.publish(std::make_shared<const UsbDiscoveryState>()));
    EXPECT_EQ(held->sequence, 5u);  // a reader keeps the copy it took

    cell.poison();
    // The refused state carries sequence 5, and the comparison below expects sequence 0 with only
    // the error set, so a late publish leaves no trace in what readers see.
    EXPECT_FALSE(cell.publish(std::make_shared<const UsbDiscoveryState>(published)));
    UsbDiscoveryState stopped;
    stopped.error = "Serial device discovery stopped unexpectedly.";
    EXPECT_EQ(*cell.snapshot(), stopped);
}

TEST(ApplyPortEnumeration, IdentityFailureRelabelsPortsButKeepsTheTable) {
    UsbDiscoveryState state;
    apply_port_enumeration(state, ports({discovery_adapter_on("COM7")}));
    // A copy, since the same state object goes through two more scans below and has to be compared
    // with how it was after the first.
    const auto devices = state.devices;
    ASSERT_EQ(devices.size(), 1u);

    const std::string error = "The operating system could not verify USB device identities: x";
    // This listing shows the adapter without a serial on another port. The port list follows it to
    // COM8, but the device table still says COM7 and the sequence stays 1: a scan that could not
    // verify identities must not look as if a device had left or moved.
    apply_port_enumeration(
        state,
        ports({discovery_adapter_on("COM8", std::nullopt), {"COM1", platform::PciPort{}}}, error));
    EXPECT_EQ(state.detected_ports,
              (std::vector<DetectedPort>{{"COM8 (FTDI)", "COM8"}, {"COM1 (PCI)", "COM1"}}));
    EXPECT_EQ(state.error, error);
    EXPECT_EQ(state.devices, devices);
    EXPECT_EQ(state.sequence, 1u);

    // A failed listing brings no ports, so the two from the scan before remain and only the error
    // text is replaced.
    apply_port_enumeration(state, listing_failure("listing failed"));
    EXPECT_EQ(state.error, "listing failed.");  // said as a sentence
    EXPECT_EQ(state.detected_ports.size(), 2u);
    EXPECT_EQ(state.sequence, 1u);
}

// The worker body on the test thread: every sleep is a point where the test looks at what
// was published, and it stops the body by poisoning the cell.
TEST(RunPortDiscovery, PublishesAfterEveryScanAndStopsOnPoison) {
    auto cell = std::make_shared<PortDiscoveryCell>();
    // One result per scan, used in order. When the script is used up the scanner returns an empty
    // list, which only the fourth scan reaches.
    std::vector<SerialPortEnumeration> script;
    script.push_back(ports({discovery_adapter_on("COM7")}));
    script.push_back(listing_failure("listing failed"));
    script.push_back(ports({discovery_adapter_on("COM7")}));
    std::size_t scans = 0;
    std::vector<UsbDiscoverySnapshot> seen_by_scan;
    SerialPortScanner scanner = [&]() -> SerialPortEnumeration {
        // Records what a reader would see while this scan is under way, which is the result of the
        // round before it.
        seen_by_scan.push_back(cell->snapshot());
        return scans < script.size() ? std::move(script[scans++]) : ports({});
    };
    std::vector<UsbDiscoverySnapshot> published;
    std::vector<std::chrono::milliseconds> periods;
    DiscoverySleeper sleeper = [&](std::chrono::milliseconds period) {
        periods.push_back(period);
        published.push_back(cell->snapshot());
        // Poisoning inside the third sleep does not stop the body there. It wakes, scans a fourth
        // time, finds the publish refused and returns, which gives three periods but four scans.
        if (published.size() == 3)
            cell->poison();
    };

    // Runs on this thread and returns only through the refused publish, so the plain locals
    // captured by reference above need no locking.
    run_port_discovery(cell, scanner, sleeper);

    EXPECT_EQ(*seen_by_scan.at(0), UsbDiscoveryState{});  // the empty first snapshot
    ASSERT_EQ(published.size(), 3u);
    EXPECT_EQ(published[0]->sequence, 1u);
    EXPECT_FALSE(published[0]->error);
    // A failed listing is published for its error but takes no sequence number, so the three
    // rounds read 1, 1, 2.
    EXPECT_EQ(published[1]->sequence, 1u);
    EXPECT_EQ(published[1]->error, "listing failed.");
    EXPECT_EQ(published[1]->devices, published[0]->devices);
    EXPECT_EQ(published[2]->sequence, 2u);
    // The adapter was on COM7 in both good scans, yet its binding dates from scan 2 and not 1,
    // because the failure between them broke the chain of sightings.
    EXPECT_EQ(published[2]->devices.begin()->second.bound_since, 2u);
    EXPECT_EQ(periods, std::vector<std::chrono::milliseconds>(3, 1000ms));
    EXPECT_EQ(seen_by_scan.size(), 4u);  // the scan after the poison is never published
}

TEST(StartPortDiscovery, ShowsAnEmptySnapshotUntilTheFirstScan) {
    // Three channels put the worker in step with the test: gate holds back the first scan, slept
    // reports that a round has been published, and wake ends the sleep after it.
    auto [gate_tx, gate_rx] = make_channel<int>(1);
    auto [slept_tx, slept_rx] = make_channel<int>(4);
    auto [wake_tx, wake_rx] = make_channel<int>(1);
    // The scanner lambda is not mutable, so the flag and the receiver sit behind shared pointers
    // through which it can still change them.
    auto first = std::make_shared<bool>(true);
    auto gate = std::make_shared<Receiver<int>>(std::move(gate_rx));
    SerialPortScanner scanner = [gate, first] {
        if (*first) {
            *first = false;
            int token;
            gate->recv(token);
        }
        return ports({discovery_adapter_on("/dev/ttyUSB0")});
    };
    auto wake = std::make_shared<Receiver<int>>(std::move(wake_rx));
    DiscoverySleeper sleeper = [slept = std::move(slept_tx),
                                wake](std::chrono::milliseconds) mutable {
        // The sleeper runs after the publish, so this token tells the test that the snapshot is
        // there to be read.
        slept.try_send(1);
        int token;
        wake->recv(token);
    };

    PortDiscovery discovery = start_port_discovery(std::move(scanner), std::move(sleeper));
    ASSERT_FALSE(discovery.start_error);
    EXPECT_EQ(discovery.worker.name(), "morvel-port-discovery");
    // No race here: the worker cannot publish before the gate token is sent below, however early
    // its thread starts.
    EXPECT_EQ(*discovery.cell->snapshot(), UsbDiscoveryState{});

    gate_tx.try_send(1);
    int token;
    ASSERT_EQ(slept_rx.recv_for(kDeadline, token), RecvStatus::Received);
    auto snapshot = discovery.cell->snapshot();
    EXPECT_EQ(snapshot->sequence, 1u);
    EXPECT_EQ(snapshot->detected_ports,
              (std::vector<DetectedPort>{{"/dev/ttyUSB0 (FTDI)", "/dev/ttyUSB0"}}));

    // Poison has to come before the wake token. In the other order the worker could publish once
    // more and enter a second sleep, for which no token is sent, and join would wait forever.
    discovery.cell->poison();
    wake_tx.try_send(1);
    ASSERT_TRUE(discovery.worker.join());
}

TEST(StartPortDiscovery, AFailingScanPoisonsTheCell) {
    PortDiscovery discovery = start_port_discovery(
        []() -> SerialPortEnumeration { throw std::runtime_error("scan broke"); },
        [](std::chrono::milliseconds) {});
    // The exception ends the worker, and join reports that as false. Readers get the fixed
    // sentence and not the exception's own text.
    EXPECT_FALSE(discovery.worker.join());  // stopped unexpectedly
    EXPECT_TRUE(discovery.cell->poisoned());
    EXPECT_EQ(discovery.cell->snapshot()->error, "Serial device discovery stopped unexpectedly.");
}

// The application's end stops the worker between two scans without waiting out the period
// (the process's exit waits for it), and readers keep the last ports.
TEST(StartPortDiscovery, StopEndsTheWorkerAtOnce) {
    // The scanner uses try_send into a roomy channel so that it cannot block, even though the test
    // takes only one token.
    auto [scanned_tx, scanned_rx] = make_channel<int>(64);
    // No sleeper is passed, so the default one is in use; this test is about stop being able to
    // interrupt it.
    PortDiscovery discovery = start_port_discovery([scanned = std::move(scanned_tx)]() mutable {
        scanned.try_send(1);
        return ports({discovery_adapter_on("/dev/ttyUSB0")});
    });
    ASSERT_FALSE(discovery.start_error);
    int token;
    ASSERT_EQ(scanned_rx.recv_for(kDeadline, token), RecvStatus::Received);
    const auto published = std::chrono::steady_clock::now() + kDeadline;
    // The token is sent before the scanner returns, so the snapshot may still be on its way.
    // Polling waits for the ports to show up and gives up at the deadline.
    while (discovery.cell->snapshot()->detected_ports.empty() &&
           std::chrono::steady_clock::now() < published)
        std::this_thread::sleep_for(1ms);

    const auto stopping = std::chrono::steady_clock::now();
    discovery.cell->stop();
    EXPECT_TRUE(discovery.worker.join());
    // The worker has only just gone to sleep, so one that slept out its period would need nearly
    // all of it. Staying under half shows that stop woke it.
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, kPortDiscoveryPeriod / 2);
    // Stop and poison both refuse later publishes, but stop leaves the last snapshot in place and
    // sets no error.
    EXPECT_FALSE(discovery.cell->poisoned());
    EXPECT_EQ(discovery.cell->snapshot()->detected_ports.size(), 1u);
    EXPECT_FALSE(discovery.cell->publish(std::make_shared<const UsbDiscoveryState>()));
}

// The system's device files, each call counted.
class CountedDeviceFiles final : public platform::DeviceFiles {
  public:
    // Reads and clears in one atomic step. Called once in each sleep, it yields the calls made
    // since the sleep before, which are those of a single scan.
    std::size_t take_count() { return calls_.exchange(0); }

    platform::LinkReading read_link(const std::filesystem::path& path) const override {
        ++calls_;
        return system_->read_link(path);
    }
    std::optional<std::string> read_file(const std::filesystem::path& path,
                                         std::size_t limit) const override {
        ++calls_;
        return system_->read_file(path, limit);
    }
    bool is_regular_file(const std::filesystem::path& path) const override {
        ++calls_;
        return system_->is_regular_file(path);
    }
    bool is_folder(const std::filesystem::path& path) const override {
        ++calls_;
        return system_->is_folder(path);
    }
    Result<std::vector<platform::FolderEntry>, std::string> list_folder(
        const std::filesystem::path& path) const override {
        ++calls_;
        return system_->list_folder(path);
    }
    std::optional<platform::NodeStatus> node_status(
        const std::filesystem::path& path) const override {
        ++calls_;
        return system_->node_status(path);
    }

  private:
    std::shared_ptr<const platform::DeviceFiles> system_ = platform::system_device_files();
    // Mutable because the interface's methods are const and each of them has to count its call
    // before it forwards it.
    mutable std::atomic<std::size_t> calls_{0};
};

// At rest a scan asks the system about one thing per tty, however deep the folders behind the
// ports lie: what an earlier scan resolved is taken from the scanner's memory while the links
// read the same. A port that moved to other hardware is seen as it is now at the next scan.
TEST(PortDiscoveryAtRest, EachScanCostsAboutOneCallPerTty) {
    using morvel::testing::add_usb_serial_adapter;
    morvel::testing::FakeSysfs sysfs;
    morvel::testing::add_host_controller(sysfs);
    add_usb_serial_adapter(sysfs, "1-2", "ttyUSB0", "0403", "6001", "A5", "FT232R USB UART");
    // A machine's ttys: a UART, the kernel's placeholders, virtual consoles.
    sysfs.subsystem("platform/serial8250", "platform");
    for (int i = 0; i < 32; ++i) {
        const std::string name = "ttyS" + std::to_string(i);
        sysfs.tty(name, "platform/serial8250");
        // Only ttyS0 gets a type other than 0. The 31 others stand for placeholders and must not
        // be listed, which is why the last snapshot holds just two ports.
        sysfs.tty_attribute(name, "type", i == 0 ? "4" : "0");
    }
    for (int i = 0; i < 64; ++i)
        sysfs.virtual_tty("tty" + std::to_string(i));
    sysfs.virtual_tty("console");
    sysfs.virtual_tty("ptmx");
    // One USB adapter, 32 UART names, 64 consoles, and console with ptmx make 99, the base of the
    // call limits below.
    constexpr std::size_t kTtys = 1 + 32 + 64 + 2;

    auto files = std::make_shared<CountedDeviceFiles>();
    platform::DeviceRoots roots = sysfs.roots();
    roots.files = files;
    const std::string usb0 = (roots.dev / "ttyUSB0").string();
    const auto label_of_usb0 = [&](const UsbDiscoverySnapshot& snapshot) {
        for (const DetectedPort& port : snapshot->detected_ports)
            if (port.port_name == usb0)
                return port.label;
        return std::string("not listed");
    };

    auto cell = std::make_shared<PortDiscoveryCell>();
    std::vector<std::size_t> calls;
    std::vector<UsbDiscoverySnapshot> published;
    // The callback runs after each publish, so index i in both vectors belongs to the same scan,
    // counted from 0.
    run_port_discovery(cell, system_serial_port_scanner(roots), [&](std::chrono::milliseconds) {
        calls.push_back(files->take_count());
        published.push_back(cell->snapshot());
        if (published.size() == 3) {
            // The adapter moves to another socket of the hub and shows another product text.
            const std::string hub = morvel::testing::kRootHub;
            // The old links and folder go first because the new adapter reuses the tty name and
            // the serial. Only its place and product text differ, so a scanner that trusted its
            // memory by name would go on showing the old label.
            std::filesystem::remove(sysfs.sys() / "class" / "tty" / "ttyUSB0");
            std::filesystem::remove(sysfs.sys() / "bus" / "usb" / "devices" / "1-2");
            std::filesystem::remove(sysfs.sys() / "bus" / "usb" / "devices" / "1-2:1.0");
            std::filesystem::remove_all(sysfs.device(hub + "/1-2"));
            add_usb_serial_adapter(sysfs, "1-3", "ttyUSB0", "0403", "6001", "A5",
                                   "CP2102 USB to UART");
        }
        if (published.size() == 5)
            cell->poison();
    });

    ASSERT_EQ(published.size(), 5u);
    EXPECT_EQ(label_of_usb0(published[2]), usb0 + " (FT232R USB UART)");
    EXPECT_EQ(label_of_usb0(published[3]), usb0 + " (CP2102 USB to UART)");
    EXPECT_EQ(published[4]->detected_ports.size(), 2u);  // ttyS0 and ttyUSB0
    // Its identity is verified at either place.
    for (const std::size_t scan : {2, 3}) {
        ASSERT_EQ(published[scan]->devices.size(), 1u);
        const auto& [identity, entry] = *published[scan]->devices.begin();
        EXPECT_EQ(identity.serial, "A5");
        // A missing binding becomes an empty name, so it fails the comparison instead of reading
        // an empty optional.
        EXPECT_EQ(entry.binding ? entry.binding->port_name : "", usb0);
    }
    // The first scan resolves every port, and so does the one after the move for the moved
    // one; every other costs about a call per tty and a few per port.
    ASSERT_EQ(calls.size(), 5u);
    // Scan 0 is left out because it has nothing remembered yet. For the others the limit is 2 * 99
    // + 40 = 238 calls, and the scan after the move gets 298 for resolving one port afresh.
    for (const std::size_t scan : {1, 2, 4})
        EXPECT_LE(calls[scan], 2 * kTtys + 40) << "scan " << scan << " of " << kTtys << " ttys";
    EXPECT_LE(calls[3], 2 * kTtys + 100) << "the scan after the move";
}

}  // namespace
}  // namespace morvel
