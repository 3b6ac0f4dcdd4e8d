#pragma once
// Paging and sorting of a list call, and the page it answers; shared by every paged list.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvanta::db {

// Pages count from 1; each list maps sort_by through its own whitelist.
struct ListParams {
  std::optional<std::string> sort_by = std::nullopt;
  std::optional<std::string> sort_dir = std::nullopt;
  std::uint32_t page = 1;
  std::uint32_t per_page = 50;
};

template <class T>
struct PaginatedResult {
  std::vector<T> items;
  std::int64_t total = 0;
  std::uint32_t page = 1;
  std::uint32_t per_page = 50;
};

// The row offset of a page, worked out so that nothing wraps: page 0 is read as page 1, and an
// offset past the signed 64-bit range is clamped to it (the page is then empty).
std::int64_t page_offset(const ListParams& params);

}  // namespace korvanta::db
