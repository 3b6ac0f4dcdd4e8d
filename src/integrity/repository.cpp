#include "integrity/integrity.h"

#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include <charconv>

#include "core/date.h"
#include "core/log.h"
#include "db/fetch.h"
#include "db/storage_text.h"

namespace korvanta::integrity {

// A line as the check reads it: its own amount, and what the ledger sums for it in the base
// currency. Rows of the statements below that no caller sees.
struct CheckLineRow {
  std::int64_t transaction_id = 0;
  std::string debit_credit, amount, base;
};
struct BookingIdRow {
  std::int64_t id = 0;
};
// A value that is NULL or no text reads as none.
struct SettingValueRow {
  std::optional<std::string> value;
};

}  // namespace korvanta::integrity

namespace korvanta {
template <>
inline constexpr auto db::row_schema<integrity::CheckLineRow> =
    db::row(db::req(&integrity::CheckLineRow::transaction_id, "transaction_id"),
            db::req(&integrity::CheckLineRow::debit_credit, "debit_credit"),
            db::req(&integrity::CheckLineRow::amount, "amount"),
            db::req(&integrity::CheckLineRow::base, "base"));
template <>
inline constexpr auto db::row_schema<integrity::BookingIdRow> =
    db::row(db::req(&integrity::BookingIdRow::id, "id"));
template <>
inline constexpr auto db::row_schema<integrity::SettingValueRow> =
    db::row(db::tolerant(&integrity::SettingValueRow::value, "value"));
}  // namespace korvanta

namespace korvanta::integrity {

namespace {

std::shared_ptr<spdlog::logger> log() { return core::logger("korvanta::integrity"); }

constexpr std::string_view kUpsertLastCheck =
    "INSERT INTO settings (company_id, key, value, description) VALUES (?1, "
    "'integrity_last_check', ?2, 'Last DB integrity check (ISO timestamp)') "
    "ON CONFLICT(company_id, key) DO UPDATE SET value = excluded.value";
constexpr std::string_view kUpsertOffAmount =
    "INSERT INTO settings (company_id, key, value, description) VALUES (?1, "
    "'integrity_off_amount', ?2, 'Imbalance debit-credit over all transaction lines (0 = "
    "balanced)') ON CONFLICT(company_id, key) DO UPDATE SET value = excluded.value";
constexpr std::string_view kUpsertUnbalanced =
    "INSERT INTO settings (company_id, key, value, description) VALUES (?1, "
    "'integrity_unbalanced_bookings', ?2, 'Bookings whose amounts or base-currency amounts do "
    "not balance (0 = none)') ON CONFLICT(company_id, key) DO UPDATE SET value = excluded.value";

constexpr std::string_view kUpsertMisfiled =
    "INSERT INTO settings (company_id, key, value, description) VALUES (?1, "
    "'integrity_misfiled_bookings', ?2, 'Bookings whose period does not hold their date (0 = "
    "none)') ON CONFLICT(company_id, key) DO UPDATE SET value = excluded.value";

// Bookings whose stored period does not hold their date. Period 0 and 13 and later hold no
// dates of their own, and a year without periods has none to compare with: neither is looked at.
constexpr std::string_view kMisfiled =
    "SELECT t.id AS id FROM fiscal_periods p JOIN transactions t ON t.company_id = p.company_id "
    "AND t.fiscal_year = p.fiscal_year AND t.period_number = p.period_number "
    "WHERE p.company_id = ?1 AND p.period_number BETWEEN 1 AND 12 "
    "AND (t.date < p.start_date OR t.date > p.end_date) ORDER BY t.id";

// Every line, booking by booking (idx_tl_transaction): a file changed outside the server can
// unbalance any booking, in its own amounts or in the base amounts the ledger sums
// (COALESCE(base_amount, amount)).
constexpr std::string_view kCheckLines =
    "SELECT transaction_id, debit_credit, amount, COALESCE(base_amount, amount) AS base "
    "FROM transaction_lines WHERE company_id = ?1 ORDER BY transaction_id";

// The sides of one booking, in its own amounts and in the base currency. A line whose amount
// does not read, or a side whose sum overflows, leaves the booking unproven: it counts as out
// of balance, for two unreadable amounts on both sides would otherwise read as balanced.
struct Sides {
  core::Decimal debit, credit, base_debit, base_credit;
  bool unreadable = false;
  bool balanced() const { return !unreadable && debit == credit && base_debit == base_credit; }

  void add(core::Decimal& side, std::string_view text) {
    auto amount = core::Decimal::parse(text);
    auto sum = amount ? side.checked_add(*amount) : std::nullopt;
    if (!sum) {
      unreadable = true;
      return;
    }
    side = *sum;
  }
};

// The company's difference: an amount that does not read as a decimal adds nothing, and an
// amount that would overflow the total is left out of it.
void add_text(core::Decimal& total, std::string_view text) {
  if (auto amount = core::Decimal::parse(text))
    if (auto sum = total.checked_add(*amount)) total = *sum;
}

// A stored count; a text that is no whole number above 0 reads as none.
std::int64_t count_of(const std::string& text) {
  std::int64_t count = 0;
  const char* end = text.data() + text.size();
  if (auto [ptr, ec] = std::from_chars(text.data(), end, count);
      ec == std::errc() && ptr == end && count > 0)
    return count;
  return 0;
}

}  // namespace

core::Result<Outcome> check_company(db::Executor& ex, std::string_view company) {
  Outcome out;
  core::Decimal debit, credit;
  std::int64_t current = 0;
  bool any = false;
  Sides booking;
  auto close = [&] {
    if (any && !booking.balanced()) {
      ++out.unbalanced_bookings;
      if (out.unbalanced_ids.size() < kUnbalancedIdsShown) out.unbalanced_ids.push_back(current);
    }
  };
  // Folded while the statement steps: a large ledger is never held in memory.
  KORVANTA_CHECK(db::each_record<CheckLineRow>(ex, kCheckLines, {company}, [&](const CheckLineRow& line) {
    if (!any || line.transaction_id != current) {
      close();
      current = line.transaction_id;
      any = true;
      booking = Sides{};
    }
    const bool is_debit = line.debit_credit == "Debit";
    add_text(is_debit ? debit : credit, line.amount);
    booking.add(is_debit ? booking.debit : booking.credit, line.amount);
    booking.add(is_debit ? booking.base_debit : booking.base_credit, line.base);
    return true;
  }));
  close();
  out.off = debit - credit;
  KORVANTA_CHECK(db::each_record<BookingIdRow>(ex, kMisfiled, {company}, [&](BookingIdRow row) {
    ++out.misfiled_bookings;
    if (out.misfiled_ids.size() < kUnbalancedIdsShown) out.misfiled_ids.push_back(row.id);
    return true;
  }));
  const std::string checked_at = core::rfc3339_utc(core::now());
  KORVANTA_CHECK(db::run(ex, kUpsertLastCheck, {company, checked_at}));
  KORVANTA_CHECK(db::run(ex, kUpsertOffAmount, {company, out.off.to_string()}));
  KORVANTA_CHECK(
      db::run(ex, kUpsertUnbalanced, {company, std::to_string(out.unbalanced_bookings)}));
  KORVANTA_CHECK(db::run(ex, kUpsertMisfiled, {company, std::to_string(out.misfiled_bookings)}));
  if (!out.off.is_zero())
    log()->warn("DB-integrity check: company '{}' off by {} (debit {} vs credit {})", company,
                out.off.to_string(), debit.to_string(), credit.to_string());
  if (out.unbalanced_bookings > 0)
    log()->warn("DB-integrity check: company '{}' has bookings out of balance: {} (first: {})",
                company, out.unbalanced_bookings, fmt::join(out.unbalanced_ids, ", "));
  if (out.misfiled_bookings > 0)
    log()->warn(
        "DB-integrity check: company '{}' has bookings in a period that does not hold their "
        "date: {} (first: {})",
        company, out.misfiled_bookings, fmt::join(out.misfiled_ids, ", "));
  return out;
}

Status read_status(db::Executor& ex, std::string_view company) {
  // The company's own rows only: another company's outcome says nothing about this one.
  auto setting = [&](std::string_view key, std::string_view fallback) {
    auto row = db::fetch_record<SettingValueRow>(
        ex, "SELECT value FROM settings WHERE company_id = ?1 AND key = ?2", {company, key});
    if (!row || !*row || !(*row)->value) return std::string(fallback);
    return std::move(*(*row)->value);
  };
  Status s{std::string(company), setting("integrity_last_check", ""),
           setting("integrity_off_amount", "0"), true, 0, 0};
  // A stored text that is not a decimal counts as balanced, and as none out of balance.
  auto off = core::Decimal::parse(s.off_amount);
  s.unbalanced_bookings = count_of(setting("integrity_unbalanced_bookings", "0"));
  s.balanced = (!off || off->is_zero()) && s.unbalanced_bookings == 0;
  s.misfiled_bookings = count_of(setting("integrity_misfiled_bookings", "0"));
  return s;
}

void check_all_companies(db::Executor& ex) {
  auto companies = ex.fetch_all("SELECT id FROM companies ORDER BY id");
  if (!companies) {
    log()->warn("Integrity check: failed to list companies: {}", companies.error().text());
    return;
  }
  // One company at a time, so that at most one company's lines are summed at once.
  for (const auto& row : *companies) {
    auto id = row.text("id");
    if (!id) continue;
    if (auto r = check_company(ex, *id); !r)
      log()->warn("Integrity check failed for company '{}': {}", *id, db::storage_text(r.error()));
  }
}

}  // namespace korvanta::integrity
