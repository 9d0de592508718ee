// Feeds arbitrary UTF-8 text to the command CSV reader. Every accepted list must keep the
// rules of a device's command library, and written back as CSV with every field quoted it
// must read back to the same list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "app/preferences/device_profiles/command_import.hpp"
#include "fuzz_counters.hpp"
#include "support/text_rules.hpp"
#include "support/utf8.hpp"

namespace {

void check_text(const std::string& text, std::size_t max_chars) {
    const std::size_t chars = morvel::utf8_char_count(text);
    if (chars == 0 || chars > max_chars)
        std::abort();
    if (morvel::has_control_character(text))
        std::abort();
    if (morvel::trim_unicode_white_space(text).size() != text.size())
        std::abort();
}

std::string quoted(const std::string& field) {
    std::string out = "\"";
    for (char ch : field) {
        out += ch;
        if (ch == '"')
            out += '"';
    }
    return out + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morvel;
    fuzz_counters::input();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!is_valid_utf8(text))
        return 0;
    auto parsed = parse_command_csv(text);
    if (!parsed.ok()) {
        if (parsed.error().empty() || parsed.error().back() != '.')
            std::abort();
        return 0;
    }
    if (parsed->empty() || parsed->size() > kMaxCommandsPerDevice)
        std::abort();
    std::set<std::string> commands;
    std::string again = "name,command\r\n";
    for (const auto& command : *parsed) {
        check_text(command.name, 64);
        check_text(command.command, 4094);
        if (command.command.size() > 4094)
            std::abort();
        if (!commands.insert(command.command).second)
            std::abort();
        again += quoted(command.name) + "," + quoted(command.command) + "\r\n";
    }
    auto reread = parse_command_csv(again);
    if (!reread.ok() || *reread != *parsed)
        std::abort();
    fuzz_counters::deep();
    return 0;
}
