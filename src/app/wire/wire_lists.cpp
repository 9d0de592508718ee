/*
 * Reads arrays of small integers and of level names by handing deserialize_wire_list a lambda that
 * consumes one element or refuses it, while the template opens and closes the array.
 */
#include "app/wire/wire_lists.hpp"

#include <array>
#include <string_view>

#include "domain/log/log_level.hpp"

namespace morvel {

WireRead<std::vector<std::uint8_t>> deserialize_byte_list(WireReader& reader) {
    return deserialize_wire_list(reader, [](WireReader& r) -> WireRead<std::uint8_t> {
        JsonCursor& cursor = r.cursor();
        // The event is only peeked at until it is known to fit, so read_wire_unsigned below can
        // still consume it: 256 fails this test and is refused there.
        if (cursor.peek() == JsonEvent::Unsigned && cursor.unsigned_value() <= 255) {
            cursor.next();
            return static_cast<std::uint8_t>(cursor.unsigned_value());
        }
        // Every other value is refused, with the message of the unsigned reader.
        auto refused = read_wire_unsigned(r, 255, "u8");
        return err(std::move(refused).error());
    });
}

WireRead<std::vector<LogLevel>> deserialize_level_list(WireReader& reader) {
    // Built once, in the order of kLogLevels, so that the index of a matched name also picks its
    // level below.
    static const std::array<std::string_view, kLogLevels.size()> names = [] {
        std::array<std::string_view, kLogLevels.size()> out{};
        for (std::size_t i = 0; i < kLogLevels.size(); ++i) {
            out[i] = log_level_name(kLogLevels[i]);
        }
        return out;
    }();
    return deserialize_wire_list(reader, [](WireReader& r) -> WireRead<LogLevel> {
        auto index = read_wire_variant(r, WireVariantRule{"LogLevel", names});
        if (!index) {
            return err(std::move(index).error());
        }
        return kLogLevels[index.value()];
    });
}

}  // namespace morvel
