#pragma once
// The monthly profit-and-loss mail: one fiscal period of a company, netted per profit-and-loss
// account, split into revenue and costs, written as Dutch plain text and sent through
// smtp::send_email. The amount text is shared with the other mails of this folder.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "core/error.h"
#include "db/pool.h"
#include "master_key/secret_settings.h"

namespace korvanta::email {

// One account of the statement; amount is never negative.
struct PlLine {
  std::string account_id;
  std::string description;
  core::Decimal amount;
};

struct MonthlyPl {
  std::string company_id;
  std::vector<PlLine> revenue_lines;  // credit surplus, ascending by account id (bytes)
  std::vector<PlLine> cost_lines;     // debit surplus, likewise
  core::Decimal total_revenue;
  core::Decimal total_costs;
  core::Decimal result;  // total_revenue - total_costs
  std::int32_t year = 0;
  std::uint8_t month = 0;  // the period number
};

// Two decimals cut off toward zero, thousands grouped with ".", "," before the decimals:
// 1234567.891 -> "1.234.567,89", -1234.5 -> "-1.234,50", 0 -> "0,00".
std::string format_amount_nl(const core::Decimal& value);
// More than 40 characters (code points): the first 39 and "…"; otherwise unchanged.
std::string shorten_description(std::string_view text);
using core::dutch_month_name;
// The first `count` code points of valid UTF-8.
std::string_view utf8_prefix(std::string_view text, std::size_t count);
// Left-aligned in `width` code points; a longer text is kept whole.
std::string pad_right(std::string_view text, std::size_t width);
// Right-aligned in `width` code points; a longer text is kept whole.
std::string pad_left(std::string_view text, std::size_t width);

// The pseudo-company that holds installation rows: it has no figures and is never mailed.
inline bool is_pseudo_company_system(std::string_view company_id) {
  return company_id == "system";
}

// (subject, body).
std::pair<std::string, std::string> monthly_pl_text(const MonthlyPl& pl,
                                                    std::string_view company_name);

// The figures of period `month` of the fiscal year, held bookings included and opening
// journals left out. Validation "error.invalid_month|month={}" outside 1 to 12.
core::Result<MonthlyPl> monthly_pl_figures(db::Executor& ex, std::string_view company_id,
                                           std::int32_t year, unsigned month);

inline constexpr std::string_view kNoAccountantEmail = "accountant_email is not configured";

// The recipient of the statement: `to` when given and not empty, else the accountant_email that
// holds for the company (its own row, else company default's); none when neither is there (the
// pseudo-company system has none).
std::optional<std::string> monthly_recipient(const db::Pool& pool, std::string_view company_id,
                                             std::optional<std::string_view> to);

// Sends the statement to `to` (when given and not empty) or to the company's
// accountant_email; answers the recipient. Errors: Internal kNoAccountantEmail, the figures'
// error, or smtp::send_email's.
core::Result<std::string> deliver_monthly_pl(
    db::Pool& pool, const master_key::Key& key, std::string_view company_id,
    std::int32_t year, unsigned month, std::optional<std::string_view> to);

}  // namespace korvanta::email
