// The check of a project list page answered by the collaboration service.
#pragma once

#include <optional>
#include <string_view>

#include "app/collaboration/service_error.hpp"
#include "app/wire/project.hpp"
#include "support/result.hpp"

namespace morvel {

inline constexpr std::size_t kMaxProjectsPerPage = 64;
inline constexpr std::uint64_t kMaxProjectNameChars = 120;

// The page unchanged, or ServiceError Invalid "The service returned an invalid project page.".
// With a cursor (the project id the page starts after), every project id must sort strictly
// after it, bytewise.
Result<Projects, ServiceError> validate_project_page(std::optional<std::string_view> cursor,
                                                     Projects page);

}  // namespace morvel
