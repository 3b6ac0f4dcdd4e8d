/*
 * Answers small lookups about a company's VAT accounts, ledger accounts, relations and its own
 * row. Each statement filters on the company id, and values from the caller are bound as
 * parameters, never written into the SQL. The existence checks for accounts and relations share
 * one helper that differs by table name. A failed query is returned as an error, so an empty
 * answer means that nothing matched.
 */
#include "journal/entry_repository.h"

#include "db/fetch.h"
#include "db/row_schema.h"

namespace korvanta {
// This specialisation has to stand before account_names, which reads its rows as AccountName.
template <>
inline constexpr auto db::row_schema<journal::storage::AccountName> =
    db::row(db::tolerant(&journal::storage::AccountName::id, "id"),
            db::tolerant(&journal::storage::AccountName::description, "description"));
}  // namespace korvanta

namespace korvanta::journal::storage {
namespace {

// The column is one of two fixed names, chosen by the kind; nothing of the request enters the
// statement's text.
constexpr std::string_view kVatAccountPay =
    "SELECT vc.to_pay_account_id AS acc FROM vat_codes vc LEFT JOIN vat_rate_periods vrp ON "
    "vrp.company_id = vc.company_id AND vrp.vat_code_id = vc.id AND date(?2) BETWEEN "
    "date(vrp.valid_from) AND COALESCE(date(vrp.valid_to), date('9999-12-31')) WHERE "
    "vc.company_id = ?1 AND ( CAST(vrp.rate AS REAL) = ?3 OR CAST(vc.rate AS REAL) = ?3 ) AND "
    "vc.to_pay_account_id IS NOT NULL LIMIT 1";
// Differs from the statement above in its column alone. The period test belongs in the ON clause:
// moved to WHERE, it would drop codes without a period valid on the date, and their own rate could
// no longer match. Both end dates are included, and a missing valid_to leaves the period open. A
// code without an account in this column is passed over.
constexpr std::string_view kVatAccountClaim =
    "SELECT vc.to_claim_account_id AS acc FROM vat_codes vc LEFT JOIN vat_rate_periods vrp ON "
    "vrp.company_id = vc.company_id AND vrp.vat_code_id = vc.id AND date(?2) BETWEEN "
    "date(vrp.valid_from) AND COALESCE(date(vrp.valid_to), date('9999-12-31')) WHERE "
    "vc.company_id = ?1 AND ( CAST(vrp.rate AS REAL) = ?3 OR CAST(vc.rate AS REAL) = ?3 ) AND "
    "vc.to_claim_account_id IS NOT NULL LIMIT 1";

}  // namespace

core::Result<std::optional<std::string>> vat_account_for_rate(db::Executor& ex,
                                                              std::string_view company_id,
                                                              bool income, std::string_view date,
                                                              std::uint8_t rate) {
  // The list order fixes the numbers: ?1 company, ?2 date, ?3 rate. The rate is bound as a double
  // to compare with the REAL casts, and both statements name their column "acc", so one read
  // serves either.
  return db::fetch_text(ex, income ? kVatAccountPay : kVatAccountClaim, "acc",
                        {std::string(company_id), std::string(date), static_cast<double>(rate)});
}

namespace {

// Which of `ids` are rows of the company in `table` (one of the fixed names below).
core::Result<std::unordered_set<std::string>> existing_ids(db::Executor& ex, std::string_view table,
                                                           std::string_view company_id,
                                                           const std::vector<std::string>& ids) {
  std::unordered_set<std::string> out;
  if (ids.empty()) return out;
  // A table name cannot be a bound parameter, so it is joined into the text; callers must pass a
  // fixed name, never input.
  std::string sql = "SELECT id FROM " + std::string(table) + " WHERE company_id = ?1 AND id IN (";
  std::vector<db::Param> params;
  params.reserve(ids.size() + 1);
  params.emplace_back(std::string(company_id));
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // ?1 is the company, so the ids start at ?2: three ids give ?2,?3,?4. Each placeholder and its
    // value are added in the same pass to keep them in step.
    sql += (i == 0 ? "?" : ",?") + std::to_string(i + 2);
    params.emplace_back(ids[i]);
  }
  sql += ")";
  auto rows = ex.fetch_all(sql, std::span<const db::Param>(params));
  if (!rows) return std::unexpected(db::to_storage_error(std::move(rows.error())));
  for (const auto& row : *rows) {
    auto id = row.text("id");
    // An id that does not read as text fails the whole call; skipping it would make an existing
    // row look missing.
    if (!id) return std::unexpected(db::to_storage_error(std::move(id.error())));
    out.insert(std::move(*id));
  }
  return out;
}

}  // namespace

core::Result<std::unordered_set<std::string>> existing_accounts(db::Executor& ex,
                                                                std::string_view company_id,
                                                                const std::vector<std::string>& ids) {
  return existing_ids(ex, "ledger_accounts", company_id, ids);
}

// Ids without a row are simply absent and a repeated id yields its row once, so the result can be
// shorter than `ids`. Match the answers by id, not by position.
core::Result<std::vector<AccountName>> account_names(db::Executor& ex, std::string_view company_id,
                                                     const std::vector<std::string>& ids) {
  if (ids.empty()) return std::vector<AccountName>{};
  std::string sql = "SELECT id, description FROM ledger_accounts WHERE company_id = ?1 AND id IN (";
  std::vector<db::Param> params;
  params.reserve(ids.size() + 1);
  params.emplace_back(company_id);
  // One placeholder per id; only their number depends on the caller.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) sql += ',';
    sql += '?';
    sql += std::to_string(i + 2);
    params.emplace_back(ids[i]);
  }
  sql += ')';
  return db::fetch_records<AccountName>(ex, sql, params);
}

core::Result<std::unordered_set<std::string>> existing_relations(db::Executor& ex,
                                                                 std::string_view company_id,
                                                                 const std::vector<std::string>& ids) {
  return existing_ids(ex, "relations", company_id, ids);
}

// The selected 1 has no meaning; whether a row came back is the answer.
core::Result<bool> company_exists(db::Executor& ex, std::string_view company_id) {
  KORVANTA_TRY(row, db::storage_result(
                        ex.fetch_optional("SELECT 1 FROM companies WHERE id = ?1", {company_id})));
  return row.has_value();
}

}  // namespace korvanta::journal::storage
