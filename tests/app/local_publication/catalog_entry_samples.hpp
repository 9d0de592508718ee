// Sample catalog entries for tests: a new publication, one with receipts, a sealed one, and
// numbered ones that can live side by side.
#pragma once

#include <cstdio>
#include <string>

#include "app/local_publication/catalog_entry.hpp"

namespace morvel {

inline const std::string kId = "0123456789abcdef0123456789abcdef";

// A new publication: nothing acknowledged beyond its boundary.
inline CatalogEntry new_entry() {
    CatalogEntry e;
    e.id = kId;
    e.revision = 1;
    e.account = {"https://collab.example.test", "https://id.example.test", "operator-7",
                 std::string(32, 'a')};
    e.target.organization = std::string(32, 'b');
    e.target.project = std::string(32, 'c');
    e.target.project_name = "Boiler room";
    e.target.title = "Night run";
    e.target.restricted = true;
    for (std::uint8_t i = 0; i < 16; ++i) {
        e.target.identity.recording[i] = static_cast<std::uint8_t>(i + 1);
        e.target.identity.stream[i] = static_cast<std::uint8_t>(255 - i);
    }
    e.target.identity.epoch = 4;
    e.target.first = {2, 100};
    e.original_source = "Morvel-20261214-0100.mvlraw";
    e.source = e.original_source;
    e.proof.position = {10, 2000};
    e.proof.file_bytes = 2500;
    e.proof.sha256.fill(7);
    e.acknowledged = e.target.first;
    return e;
}

// Registered, three blocks acknowledged past the boundary.
inline CatalogEntry receipted_entry() {
    CatalogEntry e = new_entry();
    e.registered = true;
    e.acknowledged = {5, 700};
    e.receipt = SavedReceipt{3, 5, 600, 1765670400000000, 100, std::string(64, 'e')};
    return e;
}

// Everything proven is acknowledged and the manifest is kept.
inline CatalogEntry complete_entry() {
    CatalogEntry e = receipted_entry();
    e.acknowledged = e.proof.position;
    e.receipt = SavedReceipt{8, 10, 1900, 1765670400000001, 100, std::string(64, 'f')};
    e.proof.final_clean = true;
    e.manifest = SavedManifest{8, 10, 1900, std::string(64, 'd'), true};
    e.state = SavedUploadState::Complete;
    return e;
}

// The sample entry under another id and journal recording, so many can live side by side.
inline CatalogEntry numbered_entry(std::size_t n) {
    CatalogEntry e = new_entry();
    char id[33];
    std::snprintf(id, sizeof id, "%032zx", n);
    e.id = id;
    e.target.identity.recording[14] = static_cast<std::uint8_t>(n >> 8);
    e.target.identity.recording[15] = static_cast<std::uint8_t>(n);
    return e;
}

// numbered_entry(n), complete as complete_entry() is.
inline CatalogEntry numbered_complete_entry(std::size_t n) {
    CatalogEntry e = complete_entry();
    const CatalogEntry numbered = numbered_entry(n);
    e.id = numbered.id;
    e.target.identity = numbered.target.identity;
    return e;
}

}  // namespace morvel
