#include "annual_report/data.h"

#include <array>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "annual_report/decimal_field.h"
#include "core/decimal.h"
#include "core/text.h"
#include "core/uuid.h"
#include "db/fetch.h"

namespace korvanta::texts {

core::Result<std::vector<std::pair<std::string, std::string>>> list_texts(
    db::Executor& ex, std::string_view company) {
  KORVANTA_TRY(rows, db::storage_result(ex.fetch_all(
                         "SELECT key, value FROM annual_report_texts WHERE company_id = ?1 "
                         "ORDER BY key",
                         {company})));
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    KORVANTA_TRY(key, db::storage_result(r.text(0)));
    KORVANTA_TRY(value, db::storage_result(r.text(1)));
    out.emplace_back(std::move(key), std::move(value));
  }
  return out;
}

core::Status upsert_text(db::Executor& ex, std::string_view company,
                         const annual_report::UpsertTextBody& body) {
  if (core::trim(body.key).empty())
    return core::fail(core::DomainError::validation("key is required"));
  return db::run(ex,
                 "INSERT INTO annual_report_texts (company_id, key, value, updated_at) "
                 "VALUES (?1, ?2, ?3, datetime('now')) ON CONFLICT(company_id, key) DO UPDATE "
                 "SET value = excluded.value, updated_at = datetime('now')",
                 {company, body.key, body.value});
}

}  // namespace korvanta::texts

namespace korvanta::stakeholders {

namespace {

constexpr std::array<std::string_view, 7> kRoles = {
    "owner",       "partner",      "limited_partner", "managing_partner",
    "shareholder", "board_member", "member"};

constexpr std::string_view kColumns =
    "SELECT id, company_id, name, role, share_pct, capital_account_id, current_account_id, "
    "interest_rate_pct, sort_order FROM stakeholders ";

core::Status check_name(std::string_view name) {
  if (core::trim(name).empty())
    return core::fail(core::DomainError::validation("error.annual_report.name_required"));
  return {};
}

}  // namespace

core::Status validate_role(std::string_view role) {
  for (auto r : kRoles)
    if (r == role) return {};
  return core::fail(core::DomainError::validation(fmt::format(
      "Invalid stakeholder role '{}' (must be one of: {})", role, fmt::join(kRoles, ", "))));
}

core::Status check_create(const annual_report::CreateStakeholderBody& body) {
  KORVANTA_CHECK(check_name(body.name));
  KORVANTA_CHECK(validate_role(body.role.value_or("partner")));
  KORVANTA_CHECK(annual_report::parse_decimal_field(body.share_pct.value_or("100.00"), "share_pct"));
  return annual_report::parse_decimal_field(body.interest_rate_pct.value_or("0"),
                                            "interest_rate_pct");
}

core::Result<std::vector<annual_report::Stakeholder>> list(db::Executor& ex,
                                                           std::string_view company) {
  return db::fetch_records<annual_report::Stakeholder>(
      ex, std::string(kColumns) + "WHERE company_id = ?1 ORDER BY sort_order, name", {company});
}

core::Result<std::string> create(db::Executor& ex, std::string_view company,
                                 const annual_report::CreateStakeholderBody& body) {
  KORVANTA_CHECK(check_create(body));
  std::string id = core::new_uuid_v4();
  KORVANTA_CHECK(db::run(
      ex,
      "INSERT INTO stakeholders (id, company_id, name, role, share_pct, capital_account_id, "
      "current_account_id, interest_rate_pct, sort_order) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
      "?8, ?9)",
      {id, company, body.name, body.role.value_or("partner"), body.share_pct.value_or("100.00"),
       body.capital_account_id, body.current_account_id, body.interest_rate_pct.value_or("0"),
       body.sort_order.value_or(0)}));
  return id;
}

core::Status update(db::Executor& ex, std::string_view company,
                    const annual_report::UpdateStakeholderBody& body) {
  KORVANTA_TRY(stored, db::fetch_record<annual_report::Stakeholder>(
                           ex, std::string(kColumns) + "WHERE id = ?1 AND company_id = ?2",
                           {body.id, company}));
  if (!stored) return core::fail(core::DomainError::not_found("Stakeholder", body.id));
  annual_report::Stakeholder s = std::move(*stored);
  if (body.name) s.name = *body.name;
  KORVANTA_CHECK(check_name(s.name));
  if (body.role) {
    KORVANTA_CHECK(validate_role(*body.role));
    s.role = *body.role;
  }
  if (body.share_pct) {
    KORVANTA_CHECK(annual_report::parse_decimal_field(*body.share_pct, "share_pct"));
    s.share_pct = *body.share_pct;
  }
  if (body.interest_rate_pct) {
    KORVANTA_CHECK(annual_report::parse_decimal_field(*body.interest_rate_pct,
                                                      "interest_rate_pct"));
    s.interest_rate_pct = body.interest_rate_pct;
  }
  if (body.capital_account_id) s.capital_account_id = body.capital_account_id;
  if (body.current_account_id) s.current_account_id = body.current_account_id;
  if (body.sort_order) s.sort_order = *body.sort_order;
  return db::run(ex,
                 "UPDATE stakeholders SET name = ?3, role = ?4, share_pct = ?5, "
                 "capital_account_id = ?6, current_account_id = ?7, interest_rate_pct = ?8, "
                 "sort_order = ?9 WHERE id = ?1 AND company_id = ?2",
                 {body.id, company, s.name, s.role, s.share_pct, s.capital_account_id,
                  s.current_account_id, s.interest_rate_pct, s.sort_order});
}

core::Status remove(db::Executor& ex, std::string_view company, std::string_view id) {
  KORVANTA_TRY(changed,
               db::storage_result(ex.execute(
                   "DELETE FROM stakeholders WHERE id = ?1 AND company_id = ?2", {id, company})));
  if (changed == 0)
    return core::fail(core::DomainError::not_found("Stakeholder", std::string(id)));
  return {};
}

}  // namespace korvanta::stakeholders

namespace korvanta::profit_shares {

namespace {

core::Status check_number(std::string_view text, std::string_view field) {
  if (core::Decimal::parse(text)) return {};
  return core::fail(
      core::DomainError::validation(fmt::format("{} '{}' is geen geldig getal", field, text)));
}

}  // namespace

core::Result<std::vector<annual_report::ProfitShareItem>> list(
    db::Executor& ex, std::string_view company, std::optional<std::int32_t> fiscal_year) {
  constexpr std::string_view columns =
      "SELECT id, company_id, stakeholder_id, fiscal_year, share_pct, fixed_interest_amount, "
      "notes FROM partner_profit_shares WHERE company_id = ?1 ";
  if (fiscal_year)
    return db::fetch_records<annual_report::ProfitShareItem>(
        ex, std::string(columns) + "AND fiscal_year = ?2 ORDER BY stakeholder_id",
        {company, *fiscal_year});
  return db::fetch_records<annual_report::ProfitShareItem>(
      ex, std::string(columns) + "ORDER BY fiscal_year DESC, stakeholder_id", {company});
}

core::Result<std::int64_t> upsert(db::Executor& ex, std::string_view company,
                                  const annual_report::ProfitShareRow& row) {
  if (core::trim(row.stakeholder_id).empty())
    return core::fail(core::DomainError::validation("stakeholder_id is verplicht"));
  KORVANTA_CHECK(check_number(row.share_pct, "share_pct"));
  KORVANTA_CHECK(check_number(row.fixed_interest_amount, "fixed_interest_amount"));
  // The foreign key only knows that the stakeholder exists; one of another company is refused
  // as a missing one, so that no company's shares name another company's partner.
  KORVANTA_TRY(own, db::fetch_count(ex,
                                    "SELECT COUNT(*) FROM stakeholders WHERE id = ?1 AND "
                                    "company_id = ?2",
                                    {row.stakeholder_id, company}));
  if (own == 0)
    return core::fail(
        db::constraint_error(db::Constraint::ForeignKey, "FOREIGN KEY constraint failed"));
  KORVANTA_TRY(
      id_row,
      db::storage_result(ex.fetch_one(
          "INSERT INTO partner_profit_shares (company_id, stakeholder_id, fiscal_year, "
          "share_pct, fixed_interest_amount, notes, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
          "datetime('now')) ON CONFLICT(company_id, stakeholder_id, fiscal_year) DO UPDATE SET "
          "share_pct = excluded.share_pct, fixed_interest_amount = "
          "excluded.fixed_interest_amount, notes = excluded.notes, updated_at = datetime('now') "
          "RETURNING id",
          {company, row.stakeholder_id, row.fiscal_year, row.share_pct, row.fixed_interest_amount,
           row.notes})));
  return db::storage_result(id_row.i64(0));
}

core::Status remove(db::Executor& ex, std::string_view company, std::int64_t id) {
  KORVANTA_TRY(changed, db::storage_result(ex.execute(
                            "DELETE FROM partner_profit_shares WHERE id = ?1 AND company_id = ?2",
                            {id, company})));
  if (changed == 0)
    return core::fail(core::DomainError::not_found("ProfitShare", std::to_string(id)));
  return {};
}

}  // namespace korvanta::profit_shares
