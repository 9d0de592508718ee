// CatalogError: the one error of the publication catalog, its documents and its worker.
#pragma once

#include <cstdint>
#include <string>

namespace morvel {

struct CatalogError {
    enum class Kind : std::uint8_t {
        Message,      // a fixed sentence, in `detail`
        Storage,      // an input/output failure; `detail` is the system's text
        Transaction,  // a database or statement failure; `detail` is the database's text
        Conflict,
        Busy,
        StorageLimit,
        WorkerStopped,
    };
    Kind kind = Kind::Message;
    std::string detail;

    static CatalogError message(std::string text) { return {Kind::Message, std::move(text)}; }
    static CatalogError of(Kind kind) { return {kind, {}}; }

    friend bool operator==(const CatalogError&, const CatalogError&) = default;
};

// The sentence shown to the operator.
std::string format_catalog_error(const CatalogError& error);

}  // namespace morvel
