// Feeds arbitrary bytes to the preferences reader. Whatever it accepts must be written
// without error and read back to the same document and the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/preferences/preferences_document.hpp"
#include "fuzz_counters.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morvel;
    fuzz_counters::input();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto read = parse_preferences_document(bytes);
    if (!read.ok()) {
        // Every refusal names a place inside the text.
        if (read.error().description.empty() || read.error().line == 0) std::abort();
        return 0;
    }
    auto written = write_preferences_document(*read);
    if (!written.ok()) std::abort();
    auto again = parse_preferences_document(*written);
    if (!again.ok() || !(*again == *read)) std::abort();
    auto rewritten = write_preferences_document(*again);
    if (!rewritten.ok() || *rewritten != *written) std::abort();
    fuzz_counters::deep();
    return 0;
}
