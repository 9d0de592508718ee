// morvel-updater: started by the program as it ends, with the MORVEL_OTA_ variables in its
// environment. Installs the verified update and reports a failure to the operator; the exit
// code is 0 after an update and 1 after a failure.
#include <string>

#include "platform/folders.hpp"
#include "platform/message_box.hpp"
#include "support/text_helpers.hpp"
#include "updater/updater_install.hpp"

int main() {
    using namespace morvel;
    const platform::EnvironmentLookup environment = platform::read_environment_variable;
    auto fail = [](const std::string& text) {
        platform::show_error_message(updater::kUpdaterCaption, as_sentence(text));
        return 1;
    };
    auto request = updater::read_updater_request(environment);
    if (!request)
        return fail(request.error());
    const auto lock = updater::updater_lock_path(environment);
    if (!lock)
        return fail("Could not take the update lock: no folder for it is available.");
    auto installed = updater::install_update(*request, updater::system_updater(*lock));
    if (!installed)
        return fail(installed.error());
    return 0;
}
