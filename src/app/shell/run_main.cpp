#include "app/shell/run_main.hpp"

namespace morvel {

Result<void, std::string> run_main() {
    return err(std::string("this build has no window runner"));
}

}  // namespace morvel
