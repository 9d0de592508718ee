// Whether two spellings name the same path, for the places that compare folders and journal
// paths the operator or a snapshot gives.
#pragma once

#include <filesystem>

namespace morvel {

// Paths compared component by component under the Windows rules: "/" and "\" both separate,
// doubled and trailing separators and "." parts make no difference, letter case does. A
// path that begins with one separator differs from one that begins with two (a network
// share) and from a relative one.
bool same_path_components(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace morvel
