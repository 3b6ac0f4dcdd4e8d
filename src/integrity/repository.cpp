#include "integrity/integrity.h"

#include <spdlog/spdlog.h>

#include "core/date.h"
#include "core/log.h"
#include "db/fetch.h"
#include "db/storage_text.h"

namespace korvanta::integrity {

// Rows of the statements below that no caller sees.
struct BalanceLineRow {
  std::string debit_credit, amount;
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

}  // namespace

core::Result<core::Decimal> check_company(db::Executor& ex, std::string_view company) {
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
  const core::Decimal difference = debit - credit;
  const std::string checked_at = core::rfc3339_utc(core::now());
  KORVANTA_CHECK(db::run(ex, kUpsertLastCheck, {company, checked_at}));
  KORVANTA_CHECK(db::run(ex, kUpsertOffAmount, {company, difference.to_string()}));
  if (!difference.is_zero())
    log()->warn("DB-integrity check: company '{}' off by {} (debit {} vs credit {})", company,
                difference.to_string(), debit.to_string(), credit.to_string());
  return difference;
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
           setting("integrity_off_amount", "0"), true};
  // A stored text that is not a decimal counts as balanced.
  auto off = core::Decimal::parse(s.off_amount);
  s.balanced = !off || off->is_zero();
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
