/*
 * Builds the title and text pairs that auto-detect shows, with one local helper putting each pair
 * together. Texts that end in words from elsewhere, such as a system error or a failure reason, go
 * through as_sentence, while texts written out whole are used as they stand.
 */
#include "app/capture/usb_auto_detect_notices.hpp"

#include <utility>

#include "support/text_helpers.hpp"

namespace morvel {

namespace {

AutoDetectNotice notice(std::string_view title, std::string text) {
    // The title is copied out of its view, so the notice owns both strings.
    return {std::string(title), std::move(text)};
}

}  // namespace

AutoDetectNotice auto_detect_start_failed_notice(std::string_view spawn_error) {
    return notice(kAutoDetectStartFailedTitle,
                  as_sentence("Could not start USB auto-detect: " + std::string(spawn_error)));
}

AutoDetectNotice auto_connect_skipped_notice(std::string_view port_name) {
    return notice(kAutoConnectSkippedTitle,
                  "Device auto-detect skipped " + std::string(port_name) +
                      ": the port is in use or there is no unused monitor. Connect manually "
                      "when ready.");
}

AutoDetectNotice auto_connect_failed_notice(std::string_view port_name, std::string_view reason) {
    return notice(kAutoConnectFailedTitle,
                  as_sentence("Device auto-detect on " + std::string(port_name) + ": " +
                              std::string(reason)));
}

AutoDetectNotice usb_worker_stopped_notice() {
    return notice(kUsbWorkerStoppedTitle, std::string(kUsbWorkerStoppedText));
}

}  // namespace morvel
