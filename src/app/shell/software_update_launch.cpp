/*
 * Starts the updater for a received hand-off and decides who deletes the package at each point.
 * launch_updater runs the steps in order and reaches the system only through the functions in
 * UpdaterLaunchSystem, which system_updater_launch fills with the platform's calls. The time
 * helpers feed its expiry check, and updater_environment turns the hand-off into text for the new
 * process. The script encoding stands apart from that path.
 */
#include "app/shell/software_update_launch.hpp"

#include <system_error>

#include "platform/child_process.hpp"
#include "platform/file.hpp"
#include "platform/message_box.hpp"
#include "platform/process_id.hpp"
#include "support/base64.hpp"
#include "support/text_helpers.hpp"
#include "support/utf8.hpp"

namespace morvel {

std::uint64_t ticks_since_1601(platform::WallTime time) {
    const std::int64_t ns = time.time_since_epoch().count();
    std::int64_t ticks = ns / 100;
    // Division truncates toward zero, so negative remainders need one more step down: -150 ns
    // gives -1 with remainder -50, then -2.
    if (ns % 100 < 0)
        --ticks;  // rounded down, also before 1970
    const std::int64_t since_1601 = ticks + static_cast<std::int64_t>(kTicksFrom1601To1970);
    // Without the clamp a negative count would turn into a huge unsigned one. The 0 is below the
    // 1970 offset, so unix_seconds_from_ticks refuses it.
    return since_1601 < 0 ? 0 : static_cast<std::uint64_t>(since_1601);
}

Result<std::uint64_t, std::string> unix_seconds_from_ticks(std::uint64_t ticks) {
    // Must come before the subtraction, which is unsigned and would wrap. An offset of 25,000,000
    // ticks past 1970 gives 2 seconds.
    if (ticks < kTicksFrom1601To1970)
        return err(std::string(kClockBefore1970Text));
    return (ticks - kTicksFrom1601To1970) / 10'000'000ULL;
}

EnvironmentAdditions updater_environment(const UpdateHandoff& handoff, std::uint64_t process_id) {
    return {
        {"MORVEL_OTA_SOURCE", handoff.package.path().string()},
        {"MORVEL_OTA_DEST", handoff.destination_path.string()},
        {"MORVEL_OTA_BASE", format_release_version(handoff.base_version)},
        {"MORVEL_OTA_VERSION", format_release_version(handoff.new_version)},
        {"MORVEL_OTA_HASH", handoff.sha256},
        {"MORVEL_OTA_EXPIRES", std::to_string(handoff.expires_unix_seconds)},
        {"MORVEL_OTA_PACKAGE",
         handoff.kind == UpdatePackageKind::Portable ? "portable" : "installer"},
        {"MORVEL_OTA_PARENT", std::to_string(process_id)},
    };
}

std::vector<std::uint8_t> utf16le_bytes(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    // Enough for valid UTF-8: one to three bytes become one two-byte unit, and four bytes become
    // two units.
    bytes.reserve(text.size() * 2);
    auto unit = [&bytes](std::uint16_t u) {
        bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Nothing else in the loop moves pos, so its end depends on this call advancing it.
        const char32_t cp = decode_utf8_at(text, pos);
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600 here: the upper bits 0x3D give 0xD83D, the lower ten bits
            // 0x200 give 0xDE00.
            const char32_t v = cp - 0x10000;
            unit(static_cast<std::uint16_t>(0xD800 + (v >> 10)));
            unit(static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            unit(static_cast<std::uint16_t>(cp));
        }
    }
    return bytes;
}

std::string encoded_updater_command(std::string_view script) {
    std::string command(script);
    // No line break is put in between, so the script has to end its own last line.
    command += kUpdaterTryLine;
    return encode_base64(utf16le_bytes(command));
}

UpdaterLaunchSystem system_updater_launch() {
    UpdaterLaunchSystem system;
    system.process_id = platform::current_process_id();
    system.updater_program = []() -> Result<std::filesystem::path, std::string> {
        auto self = platform::own_executable_path();
        if (!self)
            return err(self.error().text);
        return self->parent_path() / kUpdaterProgramName;
    };
    system.start = [](const std::filesystem::path& program,
                      const EnvironmentAdditions& environment) -> Result<void, std::string> {
        auto pid = platform::spawn_detached_process(program, {}, environment);
        if (!pid)
            return err(pid.error().text);
        platform::reap_child_in_background(*pid);
        return {};
    };
    // Only checks the file and changes nothing; launch_updater marks the package as kept
    // afterwards.
    system.retain = [](const std::filesystem::path& package) -> Result<void, std::string> {
        auto attributes = platform::read_path_attributes(package);
        if (!attributes)
            return err(attributes.error().text);
        if (attributes->kind != platform::PathKind::Regular)
            return err(std::string("the package is not a regular file"));
        return {};
    };
    system.remove = [](const std::filesystem::path& package) -> Result<void, std::string> {
        if (auto removed = platform::remove_file(package); !removed)
            return err(removed.error().text);
        return {};
    };
    system.show_failure = [](std::string_view text) {
        platform::show_error_message(kUpdateCaption, text);
    };
    return system;
}

void launch_updater(UpdateHandoff handoff, const UpdaterLaunchSystem& system) {
    // For failures before keep() only. After it, release() would just forget the path and leave
    // the file on disk.
    auto fail = [&](std::string text) {
        // Before the package is kept, releasing the hand-off deletes it.
        handoff.package.release();
        system.show_failure(as_sentence(std::move(text)));
    };
    // 1, 2. The clock, and the expiry.
    auto now = unix_seconds_from_ticks(ticks_since_1601(system.clock->wall_now()));
    if (!now)
        return fail(std::move(now).error());
    if (release_expired(handoff.expires_unix_seconds, *now))
        return fail(std::string(kDownloadExpiredText));
    // 3. The updater program.
    auto program = system.updater_program();
    if (!program)
        return fail(std::string(kStartFailedPrefix) + program.error());
    // 4. Keep the package: from here on only a failed start deletes it.
    if (auto retained = system.retain(handoff.package.path()); !retained)
        return fail(std::string(kRetainFailedPrefix) + retained.error());
    // Has to precede the start: otherwise the destructor of handoff would delete the file on
    // return, while the updater may still need it. The path stays readable for the environment and
    // for step 8.
    handoff.package.keep();
    // 5, 6, 7. Start it and let it go.
    const EnvironmentAdditions environment = updater_environment(handoff, system.process_id);
    auto started = system.start(*program, environment);
    if (started)
        return;
    // 8. It did not start: the download goes.
    std::string text = std::string(kStartFailedPrefix) + started.error();
    // The package is kept by now, so its destructor no longer deletes it and the removal is
    // explicit. If that fails too, both reasons go into one message.
    if (auto removed = system.remove(handoff.package.path()); !removed)
        text += std::string(kClearFailedInfix) + removed.error();
    system.show_failure(as_sentence(std::move(text)));
}

}  // namespace morvel
