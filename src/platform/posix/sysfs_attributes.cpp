/*
 * Reads small sysfs attributes and turns sysfs links into canonical folders, with every system
 * call going through DeviceFiles. list_serial_ttys drives most of it: it filters the entries of
 * class/tty by name, "device" link and type, then passes each remaining one to tty_hardware, which
 * asks the PortScanMemory before it walks the path with resolve. The memory holds two generations
 * of results, so a scan starts with begin_scan and then recalls or remembers. Its methods take no
 * lock themselves: the caller holds the memory's mutex throughout.
 */
#include "platform/posix/sysfs_attributes.hpp"

#include <algorithm>
#include <utility>

#include "support/hex.hpp"

namespace morvel::platform {

// A link already met in this scan is answered from used_ alone, even when its texts differ, so an
// older result cannot stand in for a newer one. A match in earlier_ moves to used_, which carries
// it past the next begin_scan; a mismatch stays behind and is dropped then.
std::optional<std::filesystem::path> PortScanMemory::recall(const std::filesystem::path& link,
                                                            const std::vector<std::string>& texts) {
    const std::string key = link.string();
    if (auto used = used_.find(key); used != used_.end())
        return used->second.texts == texts ? std::optional(used->second.resolved) : std::nullopt;
    auto earlier = earlier_.find(key);
    if (earlier == earlier_.end() || earlier->second.texts != texts)
        return std::nullopt;
    // Copied first, because extract takes the node out of the map and the iterator is no longer
    // usable for it.
    std::filesystem::path resolved = earlier->second.resolved;
    used_.insert(earlier_.extract(earlier));
    return resolved;
}

void PortScanMemory::remember(const std::filesystem::path& link, std::vector<std::string> texts,
                              std::filesystem::path resolved) {
    // Replaces what this scan held for the link. An outdated entry may remain in earlier_, but
    // recall looks in used_ first and so does not reach it.
    used_[link.string()] = Resolution{std::move(texts), std::move(resolved)};
}

void PortScanMemory::begin_scan() {
    // The exchange leaves used_ empty and the assignment drops the old earlier_. Two calls with
    // nothing recalled or remembered between them therefore empty the whole memory.
    earlier_ = std::exchange(used_, {});
}

std::shared_ptr<PortScanMemory> make_port_scan_memory() {
    return std::make_shared<PortScanMemory>();
}

}  // namespace morvel::platform

namespace morvel::platform::sysfs {

namespace fs = std::filesystem;

std::optional<std::string> read_attribute(const DeviceFiles& files, const fs::path& file) {
    std::optional<std::string> text = files.read_file(file, kAttributeLimit);
    if (text && !text->empty() && text->back() == '\n')
        text->pop_back();
    return text;
}

bool is_usb_device_folder(const DeviceFiles& files, const fs::path& folder) {
    return files.is_regular_file(folder / "idVendor");
}

std::optional<UsbIds> read_usb_ids(const DeviceFiles& files, const fs::path& folder) {
    auto vendor = read_attribute(files, folder / "idVendor");
    auto product = read_attribute(files, folder / "idProduct");
    // Both ids must be present and parse as hexadecimal; one alone gives none, not a half-filled
    // pair.
    if (!vendor || !product)
        return std::nullopt;
    auto vid = decode_hex_u16(*vendor);
    auto pid = decode_hex_u16(*product);
    if (!vid || !pid)
        return std::nullopt;
    return UsbIds{*vid, *pid};
}

std::string subsystem_name(const DeviceFiles& files, const fs::path& folder) {
    const LinkReading link = files.read_link(folder / "subsystem");
    if (link.kind != LinkReading::Kind::Link)
        return {};
    // The target's text is enough, without resolving it: "../../../bus/usb" gives "usb".
    return fs::path(link.target).filename().string();
}

namespace {

// Links followed in one resolution before it gives up, as the system does.
constexpr int kMostLinksFollowed = 40;

// The parts of `path` still to resolve go on `pending` so that the first part is taken first.
void push_parts(std::vector<std::string>& pending, const fs::path& path) {
    // relative_path drops the root, so the caller itself must restart at "/" for an absolute
    // target. The parts are appended in reverse because pending is taken from its back: "a/b" is
    // stored as b, a and yields a first, ahead of everything that was already waiting.
    std::vector<std::string> parts;
    for (const fs::path& part : path.relative_path())
        parts.push_back(part.string());
    pending.insert(pending.end(), parts.rbegin(), parts.rend());
}

}  // namespace

// Keeps `resolved` free of links while parts are taken off `pending`. For /a/l/x, where l links to
// ../b, it reaches /a, puts ".." and "b" ahead of x, steps back to / and ends at /b/x.
std::optional<fs::path> resolve(const DeviceFiles& files, const fs::path& path) {
    if (path.empty())
        return std::nullopt;
    std::error_code ec;
    const fs::path absolute = path.is_absolute() ? path : fs::absolute(path, ec);
    if (ec)
        return std::nullopt;
    std::vector<std::string> pending;
    push_parts(pending, absolute);
    fs::path resolved = "/";
    int links = 0;
    while (!pending.empty()) {
        const std::string part = std::move(pending.back());
        pending.pop_back();
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // Right only because `resolved` holds no links, so its textual parent is the real one.
            // The parent of "/" is "/" itself.
            resolved = resolved.parent_path();
            continue;
        }
        fs::path candidate = resolved / part;
        const LinkReading reading = files.read_link(candidate);
        switch (reading.kind) {
            case LinkReading::Kind::Missing:
                return std::nullopt;
            case LinkReading::Kind::NotLink:
                resolved = std::move(candidate);
                break;
            case LinkReading::Kind::Link: {
                // The limit ends link cycles: the 40th link is still followed, the 41st gives
                // none.
                if (++links > kMostLinksFollowed || reading.target.empty())
                    return std::nullopt;
                const fs::path target(reading.target);
                // A relative target continues from the folder holding the link, since `resolved`
                // has not moved on to the candidate.
                if (target.is_absolute())
                    resolved = "/";
                push_parts(pending, target);
                break;
            }
        }
    }
    return resolved;
}

// Compares whole parts, not characters: /sys/devices2 is not inside /sys/devices, and a folder is
// not inside itself. The file system is not asked, hence the need for canonical paths.
bool is_strictly_inside(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (p == path.end() || *p != *f)
            return false;
    }
    return p != path.end();
}

std::string reading_text(const LinkReading& reading) {
    // The prefix keeps even a link with an empty target distinct from something that is no link.
    return reading.kind == LinkReading::Kind::Link ? "-> " + reading.target : std::string();
}

namespace {

// What `link` resolved to when its links read `texts`, while that is still a folder; else
// resolved anew and remembered under `texts`.
std::optional<fs::path> recall_or_resolve(const DeviceFiles& files, const fs::path& link,
                                          std::vector<std::string> texts, PortScanMemory& memory) {
    // Matching texts do not prove that the folder still exists, so it is checked before the
    // remembered path is used.
    if (auto recalled = memory.recall(link, texts); recalled && files.is_folder(*recalled))
        return recalled;
    auto resolved = resolve(files, link);
    // A failure is not remembered, so the next request tries again.
    if (resolved)
        memory.remember(link, std::move(texts), *resolved);
    return resolved;
}

}  // namespace

std::optional<fs::path> resolve_link(const DeviceFiles& files, const fs::path& link,
                                     PortScanMemory* memory) {
    if (memory == nullptr)
        return resolve(files, link);
    const LinkReading reading = files.read_link(link);
    // Without a link text there is nothing to compare later, so the path is resolved without the
    // memory.
    if (reading.kind != LinkReading::Kind::Link)
        return resolve(files, link);
    return recall_or_resolve(files, link, {reading_text(reading)}, *memory);
}

namespace {

bool has_prefix_and_number(std::string_view name, std::string_view prefix) {
    // Requires at least one character after the prefix, as all_of would accept an empty rest:
    // "ttyS0" passes, "ttyS" and "ttySAC0" do not.
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix)
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// The kernel's PORT_UNKNOWN: a serial line with no UART found behind it.
constexpr std::string_view kUnknownPortType = "0";

// The hardware folder behind the class entry `entry`, whose "device" entry read as `device`:
// through the memory, the two links' texts decide whether the last resolution holds.
std::optional<fs::path> tty_hardware(const DeviceFiles& files, const fs::path& entry,
                                     const LinkReading& device, PortScanMemory* memory) {
    const fs::path link = entry / "device";
    if (memory == nullptr)
        return resolve(files, link);
    // A relative "device" text can read the same for different hardware, so the class entry's own
    // link text is compared as well.
    return recall_or_resolve(files, link,
                             {reading_text(device), reading_text(files.read_link(entry))}, *memory);
}

}  // namespace

Result<std::vector<SerialTty>, std::string> list_serial_ttys(const DeviceFiles& files,
                                                            const fs::path& sysfs,
                                                            PortScanMemory* memory) {
    const fs::path class_folder = sysfs / "class" / "tty";
    auto entries = files.list_folder(class_folder);
    if (!entries)
        return err("could not read " + class_folder.string() + ": " + entries.error());
    std::vector<SerialTty> ttys;
    for (FolderEntry& entry : *entries) {
        std::string name = std::move(entry.name);
        // Decided before the "device" link is read, so these ports are listed whether or not they
        // have one.
        if (has_prefix_and_number(name, "rfcomm")) {
            ttys.push_back({std::move(name), std::nullopt, true});
            continue;
        }
        // Most ttys are virtual: without a "device" entry they cost this one call.
        const fs::path path = class_folder / name;
        const LinkReading device = files.read_link(path / "device");
        if (device.kind == LinkReading::Kind::Missing)
            continue;
        // Only ttyS names pay for this read. When the type cannot be read, the comparison is false
        // and the port stays in the list.
        if (has_prefix_and_number(name, "ttyS") &&
            read_attribute(files, path / "type") == kUnknownPortType)
            continue;  // a placeholder
        // An entry that no longer resolves, such as a device unplugged during the scan, is left
        // out without failing the listing.
        if (auto hardware = tty_hardware(files, path, device, memory))
            ttys.push_back({std::move(name), std::move(*hardware), false});
    }
    // Plain text order: ttyUSB10 comes before ttyUSB2.
    std::sort(ttys.begin(), ttys.end(),
              [](const SerialTty& a, const SerialTty& b) { return a.name < b.name; });
    return ttys;
}

}  // namespace morvel::platform::sysfs
