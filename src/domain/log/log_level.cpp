/*
 * Converts log levels to and from their stored names and three-letter tags. The tables are indexed
 * by the numeric value of LogLevel, so their order has to follow the enum. Lookups by level go
 * through `index_of`, while `level_named` searches the other way and `read_log_level_name` builds
 * on it for JSON input. Failures come back as an error text, or as an empty optional from
 * `level_named`.
 */
#include "domain/log/log_level.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace morvel {

namespace {

constexpr std::array<std::string_view, 6> kNames = {"Error", "Warn",    "Info",
                                                    "Debug", "Verbose", "Log"};
constexpr std::array<std::string_view, 6> kTags = {"ERR", "WRN", "INF", "DBG", "VRB", "LOG"};

// `level_named` packs a name into one 64-bit word, so a longer name would not fit; the longest
// now, "Verbose", takes 7 bytes.
static_assert(std::ranges::all_of(kNames, [](std::string_view name) { return name.size() <= 8; }));

constexpr std::string_view kExpectedNames =
    "expected one of \"Error\", \"Warn\", \"Info\", \"Debug\", \"Verbose\", \"Log\"";

// A value outside the enum, such as a cast 6, counts as Log, which keeps the table lookups in
// range.
std::size_t index_of(LogLevel level) {
    const auto i = static_cast<std::size_t>(level);
    return i < kNames.size() ? i : static_cast<std::size_t>(LogLevel::Log);
}

// The value as JSON text, with invalid UTF-8 replaced, for an error message.
std::string quoted(const nlohmann::json& value) {
    // The default handler would throw on invalid UTF-8, turning an error report into an exception.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string unknown_name(const nlohmann::json& name) {
    std::string text = "unknown log level " + quoted(name) + ", ";
    text += kExpectedNames;
    return text;
}

}  // namespace

std::optional<LogLevel> level_named(std::string_view name) {
    // Every name fits in eight bytes, so each is compared as one word (its size apart): a
    // session's records each name their level, and this is read once per record.
    static constexpr std::array<std::uint64_t, kNames.size()> kWords = [] {
        std::array<std::uint64_t, kNames.size()> words{};
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            for (std::size_t k = 0; k < kNames[i].size(); ++k)
                words[i] |= std::uint64_t{static_cast<unsigned char>(kNames[i][k])} << (8 * k);
        }
        return words;
    }();
    // Past eight bytes the shift below would reach 64, which is undefined for a 64-bit word.
    if (name.size() > sizeof(std::uint64_t))
        return std::nullopt;
    // The first character lands in the lowest byte: "Log" (4C 6F 67) becomes 0x676F4C.
    std::uint64_t word = 0;
    for (std::size_t k = 0; k < name.size(); ++k)
        word |= std::uint64_t{static_cast<unsigned char>(name[k])} << (8 * k);
    for (std::size_t i = 0; i < kWords.size(); ++i) {
        // The size must match too, since "Log" followed by a zero byte packs to the same word as
        // "Log".
        if (kWords[i] == word && kNames[i].size() == name.size())
            return static_cast<LogLevel>(i);
    }
    return std::nullopt;
}

std::string_view log_level_name(LogLevel level) {
    return kNames[index_of(level)];
}

std::string_view log_level_tag(LogLevel level) {
    return kTags[index_of(level)];
}

std::string format_level_set_tags(LogLevelSet set) {
    std::string text;
    // Walking the levels rather than the bits fixes the order and ignores bits above the sixth:
    // 0x05 gives "ERR, INF".
    for (const LogLevel level : kLogLevels) {
        if (!set.contains(level))
            continue;
        if (!text.empty())
            text += ", ";
        text += log_level_tag(level);
    }
    return text;
}

Result<LogLevel, std::string> read_log_level_name(const nlohmann::json& value) {
    if (value.is_string()) {
        const auto& name = value.get_ref<const std::string&>();
        if (auto level = level_named(name))
            return *level;
        return err(unknown_name(value));
    }
    if (value.is_object() && value.size() == 1) {
        const auto entry = value.items().begin();
        const auto level = level_named(entry.key());
        // The key is checked before its value, so {"Foo": 1} is reported as an unknown name and
        // {"Warn": 1} as a level that takes no value.
        if (!level)
            return err(unknown_name(nlohmann::json(entry.key())));
        if (!entry.value().is_null()) {
            return err("log level " + quoted(nlohmann::json(entry.key())) +
                       " takes no value, found " + std::string(entry.value().type_name()));
        }
        return *level;
    }
    // Reached by other JSON types and by objects with no key or several; the error gives the type
    // only, not the content.
    std::string text = "invalid log level of type " + std::string(value.type_name()) + ", ";
    text += kExpectedNames;
    return err(std::move(text));
}

}  // namespace morvel
