// Journeys against the collaboration test service: the program in the window and a teammate's
// application state run headless beside it, each signed in with a static token of the service.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/shell/app_frame.hpp"
#include "app/shell/startup_fixtures.hpp"
#include "e2e_program.hpp"
#include "journal_bytes.hpp"
#include "journey_secrets.hpp"
#include "static_sign_in.hpp"
#include "ui/collaboration/service_actor.hpp"
#include "ui/collaboration/signed_in_window.hpp"
#include "ui/frame_driver.hpp"

namespace morvel::testing {

// The last frame drew `text`.
inline bool shows(const ui::testing::FrameDriver& driver, std::string_view text) {
    return driver.text().find(text) != std::string::npos;
}

// How many requests of `method` to exactly `target` reached the service.
inline long count_requests(const CollaborationService& service, std::string_view method,
                           std::string_view target) {
    const auto log = service.request_log();
    return std::count_if(log.begin(), log.end(), [&](const nlohmann::json& entry) {
        return entry["method"] == method && entry["target"] == target;
    });
}

// Every byte the service holds for a recording, read page by page as `actor`; what was read
// so far when a page is refused (nothing before the recording is registered).
inline std::string stored_bytes(const ServiceActor& actor, const std::string& recording) {
    std::string stored;
    std::size_t after = 0;
    for (int page = 0; page < 10000; ++page) {
        nlohmann::json reply;
        try {
            reply = actor.read_chunks(recording, after);
        } catch (const std::exception&) {
            return stored;
        }
        for (const auto& chunk : reply.at("bytes"))
            for (const auto& byte : chunk)
                stored += static_cast<char>(byte.get<int>());
        if (!reply.at("has_more").get<bool>())
            break;
        after = std::stoull(reply.at("next_after").get<std::string>());
    }
    return stored;
}

// The window signed in with the operator's static token, which `secrets` watches, and its
// first monitor capturing the window's device through the connect section.
inline bool signed_in_and_capturing(SignedInWindow& window, SecretWatch& secrets) {
    secrets.watch(window.operator_actor().token());
    return window.sign_in_with_static_token() &&
           connect_through_window(window.driver(), window.device().port().string());
}

inline const MonitorSession& first_monitor(const AppState& app) {
    return app.monitor_set.monitors.front();
}

// Every raw byte the first monitor's capture journal holds.
inline std::string first_journal_bytes(const AppState& app) {
    const auto snapshot = snapshot_journal_status(*first_monitor(app).journal_status);
    return snapshot.journal_path ? read_journal_contents(*snapshot.journal_path).bytes
                                 : std::string();
}

}  // namespace morvel::testing
