/*
 * Checks that an identifier is taken out of an optional JSON slot, which is left empty, so a
 * second call on the same slot reports a missing value. A filled slot must hold a string, and that
 * string must then pass the identifier check.
 */
#include "app/wire/require_wire_value.hpp"

#include <gtest/gtest.h>

namespace morvel {
namespace {

TEST(RequireWireValue, TakesTheIdentifierOutOfItsSlot) {
    std::optional<nlohmann::json> slot = nlohmann::json("0123456789abcdef0123456789abcdef");
    EXPECT_EQ(require_wire_value(slot).value(), "0123456789abcdef0123456789abcdef");
    EXPECT_FALSE(slot.has_value());
    // Taken already: missing.
    EXPECT_EQ(require_wire_value(slot).error().message, "value is missing");
}

TEST(RequireWireValue, Refusals) {
    std::optional<nlohmann::json> upper = nlohmann::json("0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(require_wire_value(upper).error().message,
              "The service returned an invalid resource identifier.");

    std::optional<nlohmann::json> number = nlohmann::json(7);
    const std::string type_error = require_wire_value(number).error().message;
    // Only part of the text is compared, as the JSON library words the rest.
    EXPECT_NE(type_error.find("type must be string"), std::string::npos) << type_error;

    // A slot holding JSON null is filled, so this is a type error and not a missing value.
    std::optional<nlohmann::json> null = nlohmann::json(nullptr);
    EXPECT_NE(require_wire_value(null).error().message.find("type must be string"),
              std::string::npos);
}

}  // namespace
}  // namespace morvel
