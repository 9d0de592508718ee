// The largest catalog entries, for the benchmarks of the catalog: texts at their character
// bounds in three-byte characters, the issuer as long as the 16,384-byte document bound
// allows, with receipt and manifest. Entry `index` has an id and a journal recording of its
// own.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "app/local_publication/catalog_entry.hpp"
#include "support/hex.hpp"

namespace morvel::bench {

constexpr std::size_t kEntries = 512;

inline std::string repeated(std::string_view piece, std::size_t count) {
    std::string out;
    out.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i) {
        out += piece;
    }
    return out;
}

inline CatalogEntry largest_entry(std::size_t index) {
    const std::string wide = "\xe2\x82\xac";  // €, three bytes
    CatalogEntry e;
    std::uint8_t id_bytes[16] = {};
    id_bytes[0] = static_cast<std::uint8_t>(index >> 8);
    id_bytes[1] = static_cast<std::uint8_t>(index);
    id_bytes[15] = 1;
    e.id = encode_hex_lower(std::span<const std::uint8_t>(id_bytes));
    e.revision = 9223372036854775807ull;
    e.account = {repeated(wide, 2048), {}, repeated(wide, 512), std::string(32, 'a')};
    e.target.organization = std::string(32, 'b');
    e.target.project = std::string(32, 'c');
    e.target.project_name = repeated(wide, 256);
    e.target.title = repeated(wide, 120);
    e.target.restricted = true;
    e.target.identity.recording.fill(255);
    e.target.identity.recording[0] = static_cast<std::uint8_t>(index >> 8);
    e.target.identity.recording[1] = static_cast<std::uint8_t>(index);
    e.target.identity.stream.fill(254);
    e.target.identity.epoch = 18446744073709551615ull;
    e.target.first = {1000000, 10000000};
    e.original_source = "Morvel-" + std::string(186, 'o') + ".mvlraw";
    e.source = "Morvel-" + std::string(186, 's') + ".mvlraw";
    e.proof.position = {2000000, 67108864};
    e.proof.file_bytes = 67108864;
    e.proof.sha256.fill(200);
    e.proof.final_clean = true;
    e.acknowledged = e.proof.position;
    e.registered = true;
    e.receipt = SavedReceipt{
        1000000, 2000000, 67104768, 9223372036854775807ull, 4096, std::string(64, 'e')};
    e.manifest = SavedManifest{1000000, 2000000, 57108864, std::string(64, 'f'), true};
    e.state = SavedUploadState::Complete;
    // The issuer takes what room is left below the document bound.
    std::size_t issuer_chars = 2048;
    do {
        e.account.issuer = repeated(wide, issuer_chars--);
    } while (!write_catalog_entry(e).ok() && issuer_chars > 0);
    return e;
}

}  // namespace morvel::bench
