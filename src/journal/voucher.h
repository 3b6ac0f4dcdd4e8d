#pragma once
// The A4 voucher of one booking: heading block, one row per line with debit and credit
// columns, the totals and a generation stamp. A booking with more lines than one page holds
// continues on further pages, each with the heading block; the totals over all lines stand
// below the last row.

#include <string>
#include <string_view>
#include <vector>

#include "journal/transaction.h"
#include "pdf/document.h"

namespace korvanta::journal {

// `generated_at` is the stamp's local date and time as "%Y-%m-%d %H:%M".
std::vector<pdf::Page> voucher_pages(const Transaction& booking, std::string_view company_name,
                                std::string_view generated_at);
core::Result<std::string> render_voucher(const Transaction& booking, std::string_view company_name,
                                         std::string_view generated_at);

// Amounts with two decimals and a full stop: 5 gives "5.00", 12.5 gives "12.50".
std::string voucher_amount(const core::Decimal& amount);
// At most `max_bytes` bytes, never ending inside a UTF-8 character.
std::string cut_utf8(std::string_view text, std::size_t max_bytes);

}  // namespace korvanta::journal
