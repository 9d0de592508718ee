/*
 * Checks how the configuration and data folders are derived from environment variables. The
 * variables come from a map behind an injected lookup, so the real environment of the test run has
 * no influence.
 */
#include "platform/folders.hpp"

#include <gtest/gtest.h>

#include <map>

namespace morvel::platform {
namespace {

// The lookup owns its map, so it may outlive the caller's. An absent name gives nullopt and a
// variable set to nothing gives "", which keeps the two cases distinct for the code under test.
EnvironmentLookup folder_environment(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) -> std::optional<std::string> {
        auto found = values.find(name);
        if (found == values.end()) {
            return std::nullopt;
        }
        return found->second;
    };
}

TEST(UserFolders, XdgVariablesThenHome) {
    const struct {
        std::map<std::string, std::string> env;
        std::optional<std::string> configuration;
        std::optional<std::string> local_data;
    } cases[] = {
        {{{"HOME", "/home/ana"}},
         "/home/ana/.config/Morvel/config",
         "/home/ana/.local/share/Morvel/data"},
        {{{"HOME", "/home/ana"}, {"XDG_CONFIG_HOME", "/cfg"}, {"XDG_DATA_HOME", "/data"}},
         "/cfg/Morvel/config",
         "/data/Morvel/data"},
        // Empty or relative variables are ignored.
        {{{"HOME", "/home/ana"}, {"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", "rel"}},
         "/home/ana/.config/Morvel/config",
         "/home/ana/.local/share/Morvel/data"},
        {{{"XDG_CONFIG_HOME", "/cfg"}, {"XDG_DATA_HOME", "/data"}},
         "/cfg/Morvel/config",
         "/data/Morvel/data"},
        // Either folder missing: no folders at all.
        {{{"XDG_CONFIG_HOME", "/cfg"}}, std::nullopt, std::nullopt},
        {{}, std::nullopt, std::nullopt},
        {{{"HOME", ""}}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto folders = find_user_folders(folder_environment(c.env));
        // Only `configuration` decides whether folders are expected. A row must therefore set both
        // optionals or neither, or the dereference of `local_data` below would read an empty one.
        ASSERT_EQ(folders.has_value(), c.configuration.has_value());
        if (folders) {
            EXPECT_EQ(folders->configuration, *c.configuration);
            EXPECT_EQ(folders->local_data, *c.local_data);
        }
    }
}

}  // namespace
}  // namespace morvel::platform
