#include "integrity/integrity.h"

#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include <charconv>

#include "core/date.h"
#include "core/log.h"
#include "db/fetch.h"
#include "db/storage_text.h"

namespace korvanta::integrity {

// Rows of the statements below that no caller sees.
struct BalanceLineRow {
  std::string debit_credit, amount;
};
// A line of a booking that carries base amounts, at what the ledger sums for it.
struct BaseLineRow {
  std::int64_t transaction_id = 0;
  std::string debit_credit, base;
};
// A value that is NULL or no text reads as none.
struct SettingValueRow {
  std::optional<std::string> value;
};

}  // namespace korvanta::integrity

namespace korvanta {
template <>
inline constexpr auto db::row_schema<integrity::BalanceLineRow> =
    db::row(db::req(&integrity::BalanceLineRow::debit_credit, "debit_credit"),
            db::req(&integrity::BalanceLineRow::amount, "amount"));
template <>
inline constexpr auto db::row_schema<integrity::BaseLineRow> =
    db::row(db::req(&integrity::BaseLineRow::transaction_id, "transaction_id"),
            db::req(&integrity::BaseLineRow::debit_credit, "debit_credit"),
            db::req(&integrity::BaseLineRow::base, "base"));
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
    "'integrity_unbalanced_bookings', ?2, 'Bookings whose base-currency amounts do not balance "
    "(0 = none)') ON CONFLICT(company_id, key) DO UPDATE SET value = excluded.value";

// Only bookings with a base amount on some line can differ from their own amounts, which the
// booking service balanced; the ledger sums COALESCE(base_amount, amount).
constexpr std::string_view kBaseLines =
    "SELECT transaction_id, debit_credit, COALESCE(base_amount, amount) AS base "
    "FROM transaction_lines WHERE company_id = ?1 AND transaction_id IN (SELECT transaction_id "
    "FROM transaction_lines WHERE company_id = ?1 AND base_amount IS NOT NULL) "
    "ORDER BY transaction_id";

// Balances each booking of kBaseLines on its own, adding those that do not balance to `out`.
core::Status find_unbalanced(db::Executor& ex, std::string_view company, Outcome& out) {
  std::int64_t current = 0;
  bool any = false;
  core::Decimal debit, credit;
  auto close = [&] {
    if (any && debit != credit) {
      ++out.unbalanced_bookings;
      if (out.unbalanced_ids.size() < kUnbalancedIdsShown) out.unbalanced_ids.push_back(current);
    }
  };
  KORVANTA_CHECK(db::each_record<BaseLineRow>(ex, kBaseLines, {company}, [&](const BaseLineRow& line) {
    if (!any || line.transaction_id != current) {
      close();
      current = line.transaction_id;
      any = true;
      debit = credit = core::Decimal();
    }
    // An amount that does not read as a decimal adds nothing, as in the sums above.
    if (auto amount = core::Decimal::parse(line.base)) {
      auto& total = line.debit_credit == "Debit" ? debit : credit;
      if (auto sum = total.checked_add(*amount)) total = *sum;
    }
    return true;
  }));
  close();
  return {};
}

}  // namespace

core::Result<Outcome> check_company(db::Executor& ex, std::string_view company) {
  core::Decimal debit, credit;
  // Folded while the statement steps: a large ledger is never held in memory.
  KORVANTA_CHECK(db::each_record<BalanceLineRow>(
      ex, "SELECT debit_credit, amount FROM transaction_lines WHERE company_id = ?1", {company},
      [&](const BalanceLineRow& line) {
        // An amount that does not read as a decimal adds nothing.
        auto amount = core::Decimal::parse(line.amount);
        if (!amount) return true;
        if (line.debit_credit == "Debit")
          debit += *amount;
        else
          credit += *amount;
        return true;
      }));
  Outcome out;
  out.off = debit - credit;
  KORVANTA_CHECK(find_unbalanced(ex, company, out));
  const std::string checked_at = core::rfc3339_utc(core::now());
  KORVANTA_CHECK(db::run(ex, kUpsertLastCheck, {company, checked_at}));
  KORVANTA_CHECK(db::run(ex, kUpsertOffAmount, {company, out.off.to_string()}));
  KORVANTA_CHECK(
      db::run(ex, kUpsertUnbalanced, {company, std::to_string(out.unbalanced_bookings)}));
  if (!out.off.is_zero())
    log()->warn("DB-integrity check: company '{}' off by {} (debit {} vs credit {})", company,
                out.off.to_string(), debit.to_string(), credit.to_string());
  if (out.unbalanced_bookings > 0)
    log()->warn("DB-integrity check: company '{}' has bookings out of balance in the base "
                "currency: {} (first: {})",
                company, out.unbalanced_bookings, fmt::join(out.unbalanced_ids, ", "));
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
           setting("integrity_off_amount", "0"), true, 0};
  // A stored text that is not a decimal counts as balanced, and as none out of balance.
  auto off = core::Decimal::parse(s.off_amount);
  const std::string unbalanced = setting("integrity_unbalanced_bookings", "0");
  std::int64_t count = 0;
  const char* end = unbalanced.data() + unbalanced.size();
  if (auto [ptr, ec] = std::from_chars(unbalanced.data(), end, count);
      ec == std::errc() && ptr == end && count > 0)
    s.unbalanced_bookings = count;
  s.balanced = (!off || off->is_zero()) && s.unbalanced_bookings == 0;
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
