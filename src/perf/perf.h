#pragma once
// Account totals: the one place where booking lines are summed per ledger account. Every report
// and service that needs the totals or balances of many accounts asks here; each call is one
// statement whose rows are folded as the statement steps, in exact decimals, and nothing is kept
// between calls. Beside the queries: the folds of rows a caller has already read, and the small
// amount and date helpers the reports share.
//
// A line's amount is COALESCE(base_amount, amount): the base-currency amount when the line has
// one. Two reading rules for amount texts:
//   as stored  the text unchanged; empty or unreadable counts 0 (the totals)
//   trimmed    white space removed first; empty or unreadable counts 0 (the net balances, folds)
// A sum that leaves the range of the decimal type (or would have to be rounded to fit) is the
// error amount_overflow(), never a rounded or wrapped figure.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::perf {

// The debit total and the credit total of one account.
struct AccountTotals {
  core::Decimal debit;
  core::Decimal credit;
  bool operator==(const AccountTotals&) const = default;
};

// Looked up by a string_view without building a string per row.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <class V>
using ByAccount = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;
template <class V>
using ByYear = std::unordered_map<std::int32_t, V>;

using TotalsByAccount = ByAccount<AccountTotals>;
using TotalsByAccountYear = ByAccount<ByYear<AccountTotals>>;
using NetByAccount = ByAccount<core::Decimal>;
using NetByAccountYear = ByAccount<ByYear<core::Decimal>>;

// None: every account; a list (even an empty one): only those accounts.
using AccountIds = std::optional<std::span<const std::string>>;

// Debit and credit totals of the posted lines of the year ("Debit" and "Credit" exactly; another
// side adds to neither). With a list, every listed account has an entry, zero when it has no
// lines; an empty list answers an empty map without a statement.
core::Result<TotalsByAccount> account_totals(db::Executor& ex, std::string_view company_id,
                                             std::int32_t fiscal_year, AccountIds ids = {});
// The same per year. Without a list an account has entries only for years with counted lines;
// with one, every listed account has an entry for every listed year.
core::Result<TotalsByAccountYear> account_totals_by_year(db::Executor& ex,
                                                         std::string_view company_id,
                                                         std::span<const std::int32_t> years,
                                                         AccountIds ids = {});
// Debit minus credit over every line of the year, held bookings included, amounts trimmed;
// any side other than "Debit" subtracts.
core::Result<NetByAccount> net_balances(db::Executor& ex, std::string_view company_id,
                                        std::int32_t fiscal_year, AccountIds ids = {});
core::Result<NetByAccountYear> net_balances_by_year(db::Executor& ex, std::string_view company_id,
                                                    std::span<const std::int32_t> years,
                                                    AccountIds ids = {});

// Rows a caller has read itself.
struct AccountSideAmount {
  std::string account_id;
  std::string side;
  std::string amount;
};
struct SideAmount {
  std::string side;
  std::optional<std::string> amount;
};
// Per account: "Debit" adds the trimmed amount, any other side subtracts it.
core::Result<NetByAccount> net_amounts_by_account(std::vector<AccountSideAmount> rows);
// (debit total, credit total): "Debit" and "Credit" exactly; other sides are ignored.
core::Result<AccountTotals> sum_debit_credit(std::vector<SideAmount> rows);
// Adds one line a caller steps itself: "Debit" to the debit total and "Credit" to the credit
// total exactly; another side adds to neither. amount_overflow() leaves the totals as they were.
core::Status add_line(AccountTotals& totals, std::string_view side, const core::Decimal& amount);

// The trimmed rule on its own.
core::Decimal parse_decimal_or_zero(std::string_view text);
// The as-stored rule on its own.
core::Decimal parse_stored_or_zero(std::string_view text);
// Exactly two decimals, cut off toward zero, "," for the point, "-" before any negative value
// (also when the digits left are zeros): 1234.567 -> "1234,56", 5 -> "5,00", -0.001 -> "-0,00".
std::string format_decimal_comma(const core::Decimal& value);
// "%Y-%m-%d", or Validation "Invalid date: {text}".
core::Result<core::Date> parse_ymd(std::string_view text);

// a + b exactly at the larger of their scales; none when that does not fit the decimal type.
std::optional<core::Decimal> add_exact(const core::Decimal& a, const core::Decimal& b);
// Adds `amount` to `sum`; false, leaving `sum` as it was, when the result does not fit.
bool accumulate(core::Decimal& sum, const core::Decimal& amount);
// The answer to a sum that does not fit the decimal type.
core::DomainError amount_overflow();
// accumulate and a - b, answering amount_overflow() when the result does not fit.
core::Status add_to(core::Decimal& sum, const core::Decimal& amount);
core::Result<core::Decimal> difference(const core::Decimal& a, const core::Decimal& b);

}  // namespace korvanta::perf
