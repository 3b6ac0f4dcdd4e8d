/*
 * Sums booking lines per account, either as separate debit and credit totals or as one net
 * balance, and refuses a sum that cannot be held exactly. The four queries share one path: answer
 * at once for an empty list, let the repository step the rows through a callback that updates a
 * map entry through Fold, turn a stop into an error with finish, and then add entries for listed
 * accounts without rows. The folds over rows already read use the same side rules without a
 * statement. Their additions come down to add_exact.
 */
#include "perf/perf.h"

#include <algorithm>

#include <fmt/format.h>

#include "perf/totals_repository.h"

namespace korvanta::perf {

namespace {

constexpr std::string_view kDebit = "Debit";
constexpr std::string_view kCredit = "Credit";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// The entry of a key, made with a value-initialised value the first time the key is seen.
template <class V>
V& entry(ByAccount<V>& map, std::string_view key) {
  // The transparent hash lets the view be looked up directly, so a string is built just for a new
  // key. That copy is needed: the view points into the statement's current row and ends with the
  // callback.
  auto it = map.find(key);
  if (it == map.end()) it = map.try_emplace(std::string(key)).first;
  return it->second;
}

// Folds the rows of one statement; the first sum that does not fit stops the stepping.
class Fold {
 public:
  // False goes back through the callback to stop the stepping. The flag remembers why, because the
  // callback can answer only whether to go on.
  bool add(core::Decimal& sum, const core::Decimal& amount) {
    if (accumulate(sum, amount)) return true;
    overflow_ = true;
    return false;
  }
  // Has to be asked before the map is used: after an overflow the map holds a partial sum. A
  // failure of the statement itself takes precedence over the flag.
  core::Status finish(core::Status stepped) const {
    if (!stepped) return stepped;
    if (overflow_) return core::fail(amount_overflow());
    return {};
  }

 private:
  bool overflow_ = false;
};

bool add_by_side(Fold& fold, AccountTotals& totals, std::string_view side,
                 const core::Decimal& amount) {
  if (side == kDebit) return fold.add(totals.debit, amount);
  if (side == kCredit) return fold.add(totals.credit, amount);
  // Another side is skipped, not refused: true keeps the stepping going.
  return true;
}

// Differs from add_by_side in two ways: the amount is trimmed, and a side that is not exactly
// "Debit" counts as credit. So "credit" with "1.0" gives -1.0 here and would add nothing there.
core::Decimal signed_amount(std::string_view side, std::string_view amount) {
  core::Decimal a = parse_decimal_or_zero(amount);
  return side == kDebit ? a : -a;
}

}  // namespace

std::optional<core::Decimal> add_exact(const core::Decimal& a, const core::Decimal& b) {
  // 10.5 + 2.25 has scales 1 and 2, so the result must have scale 2: 12.75 passes. An empty result
  // means that the sum does not fit at all.
  auto r = a.checked_add(b);
  // A sum that had to give up decimals to fit would no longer be the exact total.
  if (!r || r->scale() != std::max(a.scale(), b.scale())) return std::nullopt;
  return r;
}

bool accumulate(core::Decimal& sum, const core::Decimal& amount) {
  auto r = add_exact(sum, amount);
  if (!r) return false;
  sum = *r;
  return true;
}

core::DomainError amount_overflow() {
  return core::DomainError::validation("error.amount_overflow");
}

core::Status add_to(core::Decimal& sum, const core::Decimal& amount) {
  if (!accumulate(sum, amount)) return core::fail(amount_overflow());
  return {};
}

core::Status add_line(AccountTotals& totals, std::string_view side, const core::Decimal& amount) {
  if (side == kDebit) return add_to(totals.debit, amount);
  if (side == kCredit) return add_to(totals.credit, amount);
  return {};
}

core::Result<core::Decimal> difference(const core::Decimal& a, const core::Decimal& b) {
  // Subtracts by adding the negated value, so that the scale check of add_exact holds for
  // differences too.
  auto d = add_exact(a, -b);
  if (!d) return core::fail(amount_overflow());
  return *d;
}

core::Decimal parse_stored_or_zero(std::string_view text) {
  if (text.empty()) return {};
  auto d = core::Decimal::parse(text);
  return d ? *d : core::Decimal{};
}

core::Decimal parse_decimal_or_zero(std::string_view text) {
  return parse_stored_or_zero(trim(text));
}

std::string format_decimal_comma(const core::Decimal& value) {
  // Only the digits come from the cut value, without a sign. The sign is taken from the uncut
  // value below, since -0.001 is cut to zero and would lose it.
  const std::string digits = value.round(2, core::Rounding::TowardZero).abs().to_string();
  const auto point = digits.find('.');
  std::string out = value.is_negative() ? "-" : "";
  out += digits.substr(0, point);
  out += ',';
  std::string fraction = point == std::string::npos ? "" : digits.substr(point + 1);
  // Rounding does not lengthen a shorter fraction, so the text is padded: 0.5 leaves "5", which
  // becomes "50", and 5 has no point at all, which becomes "00".
  fraction.resize(2, '0');
  return out + fraction;
}

core::Result<core::Date> parse_ymd(std::string_view text) {
  auto d = core::Date::parse(text);
  if (!d) return core::fail(core::DomainError::validation(fmt::format("Invalid date: {}", text)));
  return *d;
}

core::Result<TotalsByAccount> account_totals(db::Executor& ex, std::string_view company_id,
                                             std::int32_t fiscal_year, AccountIds ids) {
  TotalsByAccount out;
  // A present but empty list asks for no accounts, while an absent one asks for all of them, so
  // both the optional and its span are tested.
  if (ids && ids->empty()) return out;
  Fold fold;
  auto stepped = storage::each_line_of_year(
      ex, company_id, fiscal_year, ids, storage::Lines::Posted, [&](const storage::AccountLine& l) {
        return add_by_side(fold, entry(out, l.account_id), l.debit_credit,
                           parse_stored_or_zero(l.amount));
      });
  KORVANTA_CHECK(fold.finish(std::move(stepped)));
  // Runs after the fold and only adds what is missing: entry returns an existing total untouched,
  // so a repeated id does no harm.
  if (ids)
    for (const auto& id : *ids) entry(out, id);
  return out;
}

core::Result<TotalsByAccountYear> account_totals_by_year(db::Executor& ex,
                                                         std::string_view company_id,
                                                         std::span<const std::int32_t> years,
                                                         AccountIds ids) {
  TotalsByAccountYear out;
  if (years.empty() || (ids && ids->empty())) return out;
  Fold fold;
  auto stepped = storage::each_line_of_years(
      ex, company_id, years, ids, storage::Lines::Posted, [&](const storage::AccountYearLine& l) {
        // The entry is made before the side is looked at, so a line of another side still leaves a
        // zero entry for its year.
        auto& totals = entry(out, l.account_id)[l.fiscal_year];
        return add_by_side(fold, totals, l.debit_credit, parse_stored_or_zero(l.amount));
      });
  KORVANTA_CHECK(fold.finish(std::move(stepped)));
  if (ids)
    for (const auto& id : *ids) {
      auto& per_year = entry(out, id);
      // The bare index is the work: it inserts a zero total for a missing year and leaves a summed
      // one alone.
      for (std::int32_t y : years) per_year[y];
    }
  return out;
}

core::Result<NetByAccount> net_balances(db::Executor& ex, std::string_view company_id,
                                        std::int32_t fiscal_year, AccountIds ids) {
  NetByAccount out;
  if (ids && ids->empty()) return out;
  Fold fold;
  auto stepped = storage::each_line_of_year(
      ex, company_id, fiscal_year, ids, storage::Lines::All, [&](const storage::AccountLine& l) {
        // One signed sum per account: debits of 10.5 and 2.25 and a held 100 give 112.75.
        return fold.add(entry(out, l.account_id), signed_amount(l.debit_credit, l.amount));
      });
  KORVANTA_CHECK(fold.finish(std::move(stepped)));
  if (ids)
    for (const auto& id : *ids) entry(out, id);
  return out;
}

core::Result<NetByAccountYear> net_balances_by_year(db::Executor& ex, std::string_view company_id,
                                                    std::span<const std::int32_t> years,
                                                    AccountIds ids) {
  NetByAccountYear out;
  if (years.empty() || (ids && ids->empty())) return out;
  Fold fold;
  auto stepped = storage::each_line_of_years(
      ex, company_id, years, ids, storage::Lines::All, [&](const storage::AccountYearLine& l) {
        auto& sum = entry(out, l.account_id)[l.fiscal_year];
        return fold.add(sum, signed_amount(l.debit_credit, l.amount));
      });
  KORVANTA_CHECK(fold.finish(std::move(stepped)));
  if (ids)
    for (const auto& id : *ids) {
      auto& per_year = entry(out, id);
      for (std::int32_t y : years) per_year[y];
    }
  return out;
}

core::Result<NetByAccount> net_amounts_by_account(std::vector<AccountSideAmount> rows) {
  NetByAccount out;
  // There is no stepping to stop here, so an overflow returns directly and the partial map is
  // dropped.
  for (const auto& row : rows)
    if (!accumulate(entry(out, row.account_id), signed_amount(row.side, row.amount)))
      return core::fail(amount_overflow());
  return out;
}

core::Result<AccountTotals> sum_debit_credit(std::vector<SideAmount> rows) {
  AccountTotals out;
  // Serves only to reach the side rule of add_by_side. Its flag is not read, because a false
  // answer returns the error at once.
  Fold fold;
  for (const auto& row : rows) {
    const core::Decimal amount = parse_decimal_or_zero(row.amount.value_or(""));
    if (!add_by_side(fold, out, row.side, amount)) return core::fail(amount_overflow());
  }
  return out;
}

}  // namespace korvanta::perf
