/*
 * Hands the commands over in list order, repeats included, so duplicates are not merged.
 */
#include "app/session/sent_command_usage.hpp"

namespace morvel {

void count_sent_commands(PreferencesStoreState& store, const std::vector<SentCommand>& sent) {
    for (const SentCommand& command : sent) {
        record_command_use(store, command.device_key, command.command);
    }
}

}  // namespace morvel
