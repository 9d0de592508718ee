/*
 * Writes, finds and judges the identity record inside a program file. release_marker_text and
 * parse_record are the two directions of one text format. read_release_marker scans an open file
 * for the magic, hands the bytes at each hit to parse_record and returns the first record that
 * reads completely. checked_release_version then decides whether such an identity fits the role
 * the caller expects and hands back its version. read_release_marker moves the read position of
 * the file it is given; the other functions work on their arguments alone.
 */
#include "updater/release_marker.hpp"

#include <charconv>
#include <optional>
#include <vector>

#include <unistd.h>

#include "support/text_case.hpp"

namespace morvel::updater {

Result<ReleaseVersion, std::string> parse_version(std::string_view text) {
    ReleaseVersion version{};
    std::size_t part = 0;
    std::size_t pos = 0;
    while (true) {
        const std::size_t dot = text.find('.', pos);
        const std::string_view number = text.substr(pos, dot == std::string_view::npos
                                                             ? std::string_view::npos
                                                             : dot - pos);
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
        // The part count is tested here so that the write below stays inside the array. Comparing
        // end with the end of the piece refuses trailing characters such as "3b", and the 0xFFFF
        // limit keeps the cast from cutting a value: 70000 fits an unsigned but not 16 bits.
        if (part >= version.size() || number.empty() || ec != std::errc() ||
            end != number.data() + number.size() || value > 0xFFFF)
            return err(std::string("not a four-part version: ") + std::string(text));
        version[part++] = static_cast<std::uint16_t>(value);
        if (dot == std::string_view::npos)
            break;
        pos = dot + 1;
    }
    if (part != version.size())
        return err(std::string("not a four-part version: ") + std::string(text));
    return version;
}

// Values go in unescaped, so they must hold no line end and no NUL, and the whole record must fit
// kReleaseMarkerMaxBytes, or parse_record will not read it back.
std::string release_marker_text(const ReleaseIdentity& identity) {
    std::string text(kReleaseMarkerMagic);
    text += "product=" + identity.product + "\n";
    text += "name=" + identity.name + "\n";
    text += "description=" + identity.description + "\n";
    text += "comments=" + identity.comments + "\n";
    text += "version=" + format_release_version(identity.version) + "\n";
    // Appended as a single character: the literal "\0" would count as an empty C string and add
    // nothing.
    text += '\0';
    return text;
}

namespace {

// One record that starts at the beginning of `bytes` (the magic included), or nothing when
// it does not read completely.
std::optional<ReleaseIdentity> parse_record(std::string_view bytes) {
    const std::size_t end = bytes.find('\0');
    if (end == std::string_view::npos)
        return std::nullopt;
    // Relies on the caller passing bytes that begin with the magic. The magic holds no NUL, so the
    // one found lies behind it and the subtraction cannot wrap.
    std::string_view body = bytes.substr(kReleaseMarkerMagic.size(),
                                         end - kReleaseMarkerMagic.size());
    ReleaseIdentity identity;
    bool seen[5] = {};
    static constexpr std::string_view kKeys[5] = {"product", "name", "description", "comments",
                                                  "version"};
    while (!body.empty()) {
        const std::size_t line_end = body.find('\n');
        if (line_end == std::string_view::npos)
            return std::nullopt;  // every line ends with a line end
        const std::string_view line = body.substr(0, line_end);
        body.remove_prefix(line_end + 1);
        // Only the first '=' separates, so a value may contain further ones.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            return std::nullopt;
        const std::string_view key = line.substr(0, eq);
        const std::string_view value = line.substr(eq + 1);
        std::size_t k = 0;
        while (k < 5 && kKeys[k] != key)
            ++k;
        // k is 5 when no key matched. An unknown key or a repeated one spoils the whole record,
        // and the scan goes on behind it.
        if (k == 5 || seen[k])
            return std::nullopt;
        seen[k] = true;
        switch (k) {
        case 0: identity.product = value; break;
        case 1: identity.name = value; break;
        case 2: identity.description = value; break;
        case 3: identity.comments = value; break;
        case 4: {
            auto version = parse_version(value);
            if (!version)
                return std::nullopt;
            identity.version = *version;
            break;
        }
        }
    }
    if (!seen[0] || !seen[4])
        return std::nullopt;
    return identity;
}

}  // namespace

// Reads the file in 64 KiB chunks, so its size does not matter for memory, and searches a window
// made of the new chunk and a short tail of the one before.
Result<ReleaseIdentity, std::string> read_release_marker(platform::File& file) {
    constexpr std::size_t kChunk = 1 << 16;
    // One byte less than the magic: enough to complete a magic split between two chunks, too
    // little to hold a whole one, so no hit is found twice.
    const std::size_t overlap = kReleaseMarkerMagic.size() - 1;
    std::vector<std::uint8_t> chunk(kChunk);
    std::string window;  // the tail of the previous chunk, then this one
    std::uint64_t window_offset = 0;
    if (auto at = file.seek(0, platform::SeekFrom::Start); !at)
        return err("the file cannot be read: " + at.error().text);
    while (true) {
        auto n = file.read_some(chunk);
        if (!n)
            return err("the file cannot be read: " + n.error().text);
        if (*n == 0)
            return err(std::string("the file carries no release marker"));
        window.append(reinterpret_cast<const char*>(chunk.data()), *n);
        std::size_t from = 0;
        while (true) {
            const std::size_t hit = window.find(kReleaseMarkerMagic, from);
            if (hit == std::string::npos)
                break;
            // The record may run past this chunk: read it where it lies.
            std::string record(kReleaseMarkerMaxBytes, '\0');
            // pread leaves the file's read position alone, so the chunk reading continues where it
            // was. Near the end of the file it returns fewer bytes, hence the resize.
            const ssize_t got = ::pread(file.descriptor(), record.data(), record.size(),
                                        static_cast<off_t>(window_offset + hit));
            if (got > 0) {
                record.resize(static_cast<std::size_t>(got));
                if (auto identity = parse_record(record))
                    return *identity;
            }
            // A hit that does not parse may be just the magic text among a program's constants, so
            // the search resumes one byte further on.
            from = hit + 1;
        }
        // window_offset stays the file position of window[0]. After a first full chunk of 65536
        // bytes the 23-byte tail is kept and the offset becomes 65513.
        if (window.size() > overlap) {
            window_offset += window.size() - overlap;
            window.erase(0, window.size() - overlap);
        }
    }
}

Result<ReleaseVersion, std::string> checked_release_version(const ReleaseIdentity& identity,
                                                     ReleaseFileKind kind) {
    if (identity.product != "Morvel")
        return err(std::string("The package product identity does not match Morvel."));
    const bool program_name = lowercase_text(identity.name) == "morvel";
    switch (kind) {
    case ReleaseFileKind::Installer: {
        const std::string description = lowercase_text(identity.description);
        // 11 is the six letters of "morvel" plus the five of "setup", so "MorvelSetup" is the
        // shortest description that passes.
        if (description.size() < 11 || !description.starts_with("morvel") ||
            !description.ends_with("setup"))
            return err(std::string("The package is not a Morvel setup program."));
        break;
    }
    case ReleaseFileKind::Portable:
        if (!program_name || identity.comments != "Morvel portable")
            return err(std::string(
                "This release does not identify itself as a portable Morvel desktop build."));
        break;
    case ReleaseFileKind::Installed:
        // Wider than the Portable case: an installed program may also carry empty comments.
        if (!program_name ||
            !(identity.comments.empty() || identity.comments == "Morvel portable"))
            return err(
                std::string("The existing executable is not a portable Morvel installation."));
        break;
    }
    return identity.version;
}

}  // namespace morvel::updater
