#pragma once
// The MT940 reader: the tagged statement text of a bank into statements, one per "{4:" block
// (the whole text as one block when it has none).

#include <string>
#include <string_view>
#include <vector>

#include "bank/statement.h"
#include "core/error.h"

namespace korvanta::bank::mt940 {

// The blocks of a text that holds "{4:": each piece after a "{4:", trailing "-}" and "}" cut.
std::vector<std::string_view> split_blocks(std::string_view text);

// The amount of a balance line (the text after ":60F:" and the like); a D mark makes it negative.
core::Result<core::Decimal> parse_balance(std::string_view field);

core::Result<BankStatementFile> parse_mt940(std::string_view text);

}  // namespace korvanta::bank::mt940
