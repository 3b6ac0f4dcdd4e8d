#pragma once
// Shared by the typed reads of Row (pool_row.cpp, pool_row_decimal.cpp).

#include <string>

#include "db/pool.h"

namespace korvanta::db::row_detail {

DbError decode_error(const std::shared_ptr<const std::vector<std::string>>& names, std::size_t i,
                     std::string_view what);
DbError out_of_range(std::size_t size, std::size_t i);
// A NULL or a value of another storage class where `expected` was wanted.
DbError mismatch(const std::shared_ptr<const std::vector<std::string>>& names, std::size_t i,
                 const char* expected, const Row::Value& v);

}  // namespace korvanta::db::row_detail
