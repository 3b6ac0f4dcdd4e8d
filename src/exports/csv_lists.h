#pragma once
// The master-data lists as semicolon-separated files: relations, VAT codes, booking templates
// and fiscal periods of a company, and the shared currencies and exchange rates. Values go out
// as stored (the lists are read back by the master-data imports), quoted only where a
// semicolon, a double quote or a line break demands it.

#include <string>
#include <string_view>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::exports {

// The number of elements of a JSON array text; 0 for anything else.
std::size_t template_line_count(std::string_view lines_json);

struct CsvList {
  std::string file_name;
  std::string body;  // the header row and the lines, without the byte-order mark
};

// `list`: "relations", "vat-codes", "templates", "exchange-rates", "currencies", "periods".
core::Result<CsvList> csv_list(db::Executor& ex, std::string_view list,
                               std::string_view company_id);

}  // namespace korvanta::exports
