// A fake sysfs and /dev in a temporary folder, laid out like the real ones: device folders
// under devices/, class and bus entries as relative symbolic links into them.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/serial_ports.hpp"

namespace morvel::testing {

class FakeSysfs {
  public:
    FakeSysfs() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "morvel-sysfs-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        base_ = pattern;
        for (const char* folder : {"sys/class/tty", "sys/bus/usb/devices", "sys/bus/pci/devices",
                                   "sys/bus/platform", "sys/devices", "dev"}) {
            std::filesystem::create_directories(base_ / folder);
        }
    }
    ~FakeSysfs() {
        std::error_code ec;
        std::filesystem::remove_all(base_, ec);
    }
    FakeSysfs(const FakeSysfs&) = delete;
    FakeSysfs& operator=(const FakeSysfs&) = delete;

    platform::DeviceRoots roots() const { return {base_ / "sys", base_ / "dev"}; }
    std::filesystem::path sys() const { return base_ / "sys"; }
    std::filesystem::path device(const std::string& rel) const { return sys() / "devices" / rel; }

    // An attribute file with sysfs's trailing line feed.
    void attribute(const std::string& device_rel, const std::string& name,
                   const std::string& value) const {
        std::filesystem::create_directories(device(device_rel));
        std::ofstream(device(device_rel) / name, std::ios::binary) << value << '\n';
    }

    void subsystem(const std::string& device_rel, const std::string& bus) const {
        std::filesystem::create_directories(device(device_rel));
        link(device(device_rel) / "subsystem", sys() / "bus" / bus);
    }

    // A USB device folder with its descriptors, listed on the usb bus.
    void usb_device(const std::string& rel, const std::string& vid, const std::string& pid,
                    std::optional<std::string> serial = std::nullopt,
                    std::optional<std::string> manufacturer = std::nullopt,
                    std::optional<std::string> product = std::nullopt) const {
        attribute(rel, "idVendor", vid);
        attribute(rel, "idProduct", pid);
        if (serial)
            attribute(rel, "serial", *serial);
        if (manufacturer)
            attribute(rel, "manufacturer", *manufacturer);
        if (product)
            attribute(rel, "product", *product);
        subsystem(rel, "usb");
        link(sys() / "bus" / "usb" / "devices" / device(rel).filename(), device(rel));
    }

    // A USB interface folder (no ids of its own) on the usb bus.
    void usb_interface(const std::string& rel) const {
        attribute(rel, "bInterfaceNumber", "00");
        subsystem(rel, "usb");
        link(sys() / "bus" / "usb" / "devices" / device(rel).filename(), device(rel));
    }

    // A tty whose hardware is the given device folder.
    void tty(const std::string& name, const std::string& hardware_rel) const {
        const auto folder = device(hardware_rel) / "tty" / name;
        std::filesystem::create_directories(folder);
        link(folder / "device", device(hardware_rel));
        link(sys() / "class" / "tty" / name, folder);
    }

    // An attribute of the tty's own folder, such as a serial line's "type".
    void tty_attribute(const std::string& name, const std::string& attribute,
                       const std::string& value) const {
        std::ofstream(sys() / "class" / "tty" / name / attribute, std::ios::binary)
            << value << '\n';
    }

    // A tty without hardware behind it, like a virtual console or a Bluetooth serial port.
    void virtual_tty(const std::string& name) const {
        const auto folder = sys() / "devices" / "virtual" / "tty" / name;
        std::filesystem::create_directories(folder);
        link(sys() / "class" / "tty" / name, folder);
    }

    static void link(const std::filesystem::path& at, const std::filesystem::path& target) {
        std::filesystem::create_directories(at.parent_path());
        std::filesystem::create_symlink(target.lexically_relative(at.parent_path()), at);
    }

  private:
    std::filesystem::path base_;
};

// Folders of a typical machine: a USB host controller on PCI with its root hub.
inline constexpr const char* kHostController = "pci0000:00/0000:00:14.0";
inline constexpr const char* kRootHub = "pci0000:00/0000:00:14.0/usb1";

inline void add_host_controller(const FakeSysfs& sysfs) {
    sysfs.subsystem("pci0000:00/0000:00:14.0", "pci");
    sysfs.usb_device(kRootHub, "1d6b", "0002", "0000:00:14.0", "Linux xhci-hcd", "xHCI Host");
}

// A usb-serial adapter (like an FTDI chip): USB device, interface, usb-serial port, tty.
inline void add_usb_serial_adapter(const FakeSysfs& sysfs, const std::string& usb_name,
                                   const std::string& tty_name, const std::string& vid,
                                   const std::string& pid, std::optional<std::string> serial,
                                   std::optional<std::string> product = std::nullopt) {
    const std::string device = std::string(kRootHub) + "/" + usb_name;
    const std::string interface = device + "/" + usb_name + ":1.0";
    sysfs.usb_device(device, vid, pid, serial, "FTDI", product);
    sysfs.usb_interface(interface);
    sysfs.attribute(interface + "/" + tty_name, "port_number", "0");
    sysfs.tty(tty_name, interface + "/" + tty_name);
}

}  // namespace morvel::testing
