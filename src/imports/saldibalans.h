#pragma once
// The trial-balance ("saldibalans", "brugstaat") reader: finds the header row, the amount
// columns and the account column of a workbook's first sheet by their texts, and lists one
// row per account. A pure function of the bytes; failures are Dutch texts for the client.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xlsx/workbook.h"

namespace korvanta::imports {

enum class HeaderKind { Correctie, Vjp, Jaarrekening, Interne };

struct ColumnMapping {
  std::optional<std::uint32_t> account_col, interne_col, correctie_begin_col, vjp_col,
      jaarrekening_col, header_row;
  bool operator==(const ColumnMapping&) const = default;
};

struct AccountRow {
  std::uint32_t source_row = 0;  // grid position + 1
  std::string account_id, description;
  std::optional<std::string> interne, correctie_begin, vjp, jaarrekening;  // decimal texts
  bool operator==(const AccountRow&) const = default;
};

struct ParsedSheet {
  ColumnMapping columns;
  std::vector<AccountRow> rows;
  std::vector<std::string> warnings;
  std::optional<std::int32_t> fiscal_year;
};

std::expected<ParsedSheet, std::string> read_workbook(std::string_view bytes);
std::expected<ParsedSheet, std::string> analyse_sheet(const std::vector<std::vector<xlsx::Cell>>& rows);
std::optional<HeaderKind> classify_header(std::string_view lower_text);
std::optional<std::pair<std::string, std::string>> parse_account_cell(std::string_view text);
std::optional<std::string> parse_amount(const xlsx::Cell* cell);
// The text of a cell: none for dates, errors and empty cells.
std::optional<std::string> cell_text(const xlsx::Cell& cell);

}  // namespace korvanta::imports
