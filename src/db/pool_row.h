#pragma once
// Shared by the typed reads of Row (pool_row.cpp, pool_row_decimal.cpp).

#include <string>

#include "db/pool.h"

namespace korvanta::db::row_detail {

std::string column_label(const std::shared_ptr<const std::vector<std::string>>& names,
                         std::size_t i);
DbError decode_error(const std::shared_ptr<const std::vector<std::string>>& names, std::size_t i,
                     std::string_view what);
const char* storage_class(const Row::Value& v);

}  // namespace korvanta::db::row_detail
