// Reads a raw journal back with the program's own reader: every raw byte it holds, in order,
// and how it ended.
#pragma once

#include <filesystem>
#include <string>

#include "domain/journal/journal_reader.hpp"
#include "platform/file.hpp"

namespace morvel::testing {

struct JournalContents {
    std::string bytes;
    JournalEndState end = JournalEndState::Reading;
    bool readable = false;
};

inline JournalContents read_journal_contents(const std::filesystem::path& path) {
    JournalContents out;
    auto file = platform::open_file(path, platform::FileAccess::Read);
    if (!file)
        return out;
    auto reader = read_journal_header(std::move(*file));
    if (!reader)
        return out;
    out.readable = true;
    for (;;) {
        auto block = read_journal_frame(*reader);
        if (!block || !*block)
            break;
        out.bytes.append((*block)->data.begin(), (*block)->data.end());
    }
    out.end = reader->end_state();
    return out;
}

}  // namespace morvel::testing
