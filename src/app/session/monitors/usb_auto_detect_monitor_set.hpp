// The monitor set as USB auto-detect sees it: the controller's view of SessionManager,
// with capture start for detected devices.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/capture/usb_auto_detect.hpp"
#include "app/session/monitors/capture_start.hpp"
#include "app/session/monitors/monitor_set.hpp"

namespace morvel {

// The lookup's target in the controller's terms: the port is opened at the port name.
AutoDetectTarget auto_detect_target(const MonitorPortTarget& target);

class SessionAutoDetectMonitors final : public AutoDetectMonitorSet {
  public:
    explicit SessionAutoDetectMonitors(SessionManager& manager, CaptureStartSystem system = {})
        : manager_(manager), system_(std::move(system)) {}

    bool window_closing() const override;
    bool has_monitors() const override;
    bool has_monitor(std::uint64_t monitor_id) const override;
    std::optional<AutoDetectTarget> find_monitor_for_port(
        const UsbDeviceId& device, std::string_view port_name) const override;
    Result<void, std::string> start_detected_device_capture(
        std::uint64_t monitor_id, const UsbDeviceId& device, const std::string& port_name,
        std::unique_ptr<HandedOverPort> port) override;
    // The new monitor takes the next id (which is then used up, whatever the start gives) and
    // joins the set, after the monitors already open, only when its capture started.
    Result<void, std::string> start_detected_device_capture_on_new_monitor(
        const UsbDeviceId& device, const std::string& port_name,
        std::unique_ptr<HandedOverPort> port) override;
    void set_auto_detect_marker(std::uint64_t monitor_id, const std::string& port_name) override;
    void clear_auto_detect_marker() override;
    bool auto_detect_closing() const override;
    void set_notice(AutoDetectNotice notice) override;

  private:
    SessionManager& manager_;
    CaptureStartSystem system_;
};

}  // namespace morvel
