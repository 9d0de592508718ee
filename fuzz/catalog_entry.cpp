// Feeds arbitrary bytes to the catalog entry reader as one catalog row. Every refusal must be
// one of the reader's own errors; an accepted entry must pass the consistency check, write back
// (unless its written form passes the size bound), read again to an equal entry, and write the
// same bytes twice.
//
// An input that begins with a line "<row id> <row revision>" gives the row's columns and the
// rest is the document; any other input is the whole document of the row
// ("0123456789abcdef0123456789abcdef", 1).
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/local_publication/catalog_entry.hpp"
#include "fuzz_counters.hpp"

namespace {

using namespace morvel;

struct Row {
    std::string_view id = "0123456789abcdef0123456789abcdef";
    std::int64_t revision = 1;
    std::string_view document;
};

Row row_of(std::string_view bytes) {
    Row row;
    row.document = bytes;
    const auto line_end = bytes.find('\n');
    const auto space = bytes.find(' ');
    if (line_end == std::string_view::npos || space == std::string_view::npos || space > line_end) {
        return row;
    }
    std::int64_t revision = 0;
    const char* first = bytes.data() + space + 1;
    const char* last = bytes.data() + line_end;
    const auto parsed = std::from_chars(first, last, revision);
    if (parsed.ec != std::errc() || parsed.ptr != last) {
        return row;
    }
    row.id = bytes.substr(0, space);
    row.revision = revision;
    row.document = bytes.substr(line_end + 1);
    return row;
}

bool is_reader_error(const CatalogError& error) {
    using Kind = CatalogError::Kind;
    switch (error.kind) {
        case Kind::Message:
            return error.detail == kCatalogCorruptText || error.detail == kCatalogInconsistentText;
        case Kind::Conflict:
        case Kind::StorageLimit:
            return error.detail.empty();
        default:
            return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_counters::input();
    const Row row = row_of(std::string_view(reinterpret_cast<const char*>(data), size));
    auto read = read_catalog_entry(row.id, row.revision, row.document);
    if (!read.ok()) {
        if (!is_reader_error(read.error()))
            std::abort();
        return 0;
    }
    const CatalogEntry& entry = read.value();
    if (!check_catalog_entry(entry).ok())
        std::abort();
    auto written = write_catalog_entry(entry);
    if (!written.ok()) {
        // Records read from their array forms may be written longer than the bound.
        if (written.error() != CatalogError::of(CatalogError::Kind::StorageLimit))
            std::abort();
        return 0;
    }
    auto again = read_catalog_entry(entry.id, static_cast<std::int64_t>(entry.revision), *written);
    if (!again.ok() || !(*again == entry))
        std::abort();
    auto rewritten = write_catalog_entry(*again);
    if (!rewritten.ok() || *rewritten != *written)
        std::abort();
    fuzz_counters::deep();
    return 0;
}
