/*
 * Checks what callers send for the annual report's texts, stakeholders and profit shares, then
 * hands it to the storage functions together with the executor and the company. Lists pass through
 * with little or no work here. Creates and upserts test the input first and return at the first
 * error, so a refused body reaches no insert. A stakeholder update instead loads the stored row,
 * merges the body into it and writes the whole record back. Nothing is kept between calls.
 */
#include "annual_report/data.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>

#include "annual_report/data_repository.h"
#include "annual_report/decimal_field.h"
#include "core/decimal.h"
#include "core/text.h"
#include "core/uuid.h"
#include "db/fetch.h"

namespace korvanta::annual_report::texts {

core::Result<std::vector<std::pair<std::string, std::string>>> list_texts(
    db::Executor& ex, std::string_view company) {
  KORVANTA_TRY(rows, storage::texts_by_key(ex, company));
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(rows.size());
  // The strings are moved out of the fetched rows, which are not used again; the order stays the
  // one storage returned.
  for (auto& r : rows) out.emplace_back(std::move(r.key), std::move(r.value));
  return out;
}

core::Status upsert_text(db::Executor& ex, std::string_view company,
                         const annual_report::UpsertTextBody& body) {
  // Trimming serves the test alone: " a " passes and is handed on with its blanks. The value is
  // not checked, so an empty one is accepted.
  if (core::trim(body.key).empty())
    return core::fail(core::DomainError::validation("key is required"));
  return storage::upsert_text(ex, company, body.key, body.value);
}

}  // namespace korvanta::annual_report::texts

namespace korvanta::annual_report::stakeholders {

namespace {

// The order here is also the order in the error text of validate_role. Keep the size equal to the
// number of names: with a larger size the spare entries would be empty views, and an empty role
// would match them.
constexpr std::array<std::string_view, 7> kRoles = {
    "owner",       "partner",      "limited_partner", "managing_partner",
    "shareholder", "board_member", "member"};

// Create and update share this test. It looks at the trimmed name but changes nothing, so
// surrounding blanks stay in the stored name.
core::Status check_name(std::string_view name) {
  if (core::trim(name).empty())
    return core::fail(core::DomainError::validation("error.annual_report.name_required"));
  return {};
}

}  // namespace

// Compares byte for byte, without trimming or folding case: "partner" passes, "Partner" and
// "partner " are refused with the full list of roles in the message.
core::Status validate_role(std::string_view role) {
  for (auto r : kRoles)
    if (r == role) return {};
  return core::fail(core::DomainError::validation(fmt::format(
      "Invalid stakeholder role '{}' (must be one of: {})", role, fmt::join(kRoles, ", "))));
}

// Tests the values that create will store, with the defaults filled in, and stops at the first
// failure: a blank name hides a wrong role. The defaults are written out again in create, so
// change both places together.
core::Status check_create(const annual_report::CreateStakeholderBody& body) {
  KORVANTA_CHECK(check_name(body.name));
  KORVANTA_CHECK(validate_role(body.role.value_or("partner")));
  KORVANTA_CHECK(annual_report::parse_decimal_field(body.share_pct.value_or("100.00"), "share_pct"));
  return annual_report::parse_decimal_field(body.interest_rate_pct.value_or("0"),
                                            "interest_rate_pct");
}

core::Result<std::vector<annual_report::Stakeholder>> list(db::Executor& ex,
                                                           std::string_view company) {
  return storage::list_stakeholders(ex, company);
}

// A body with just a name gives role "partner", share "100.00", interest "0" and sort order 0; the
// two accounts stay unset. The row gets the company of the argument, not body.company_id.
core::Result<std::string> create(db::Executor& ex, std::string_view company,
                                 const annual_report::CreateStakeholderBody& body) {
  // Repeated here even if the caller has already run check_create, so no insert depends on the
  // caller having done so.
  KORVANTA_CHECK(check_create(body));
  // Made before the insert, so the id can be answered without reading the row back.
  std::string id = core::new_uuid_v4();
  KORVANTA_CHECK(
      storage::insert_stakeholder(ex, company,
                                  {.id = id,
                                   .company_id = std::string(company),
                                   .name = body.name,
                                   .role = body.role.value_or("partner"),
                                   .share_pct = body.share_pct.value_or("100.00"),
                                   .capital_account_id = body.capital_account_id,
                                   .current_account_id = body.current_account_id,
                                   .interest_rate_pct = body.interest_rate_pct.value_or("0"),
                                   .sort_order = body.sort_order.value_or(0)}));
  return id;
}

core::Status update(db::Executor& ex, std::string_view company,
                    const annual_report::UpdateStakeholderBody& body) {
  KORVANTA_TRY(stored, storage::stakeholder(ex, company, body.id));
  // No row for this company and id is an answer of its own, apart from a storage error, which has
  // already returned above.
  if (!stored) return core::fail(core::DomainError::not_found("Stakeholder", body.id));
  annual_report::Stakeholder s = std::move(*stored);
  if (body.name) s.name = *body.name;
  // Runs on the merged name, so a stored name is tested too when the body gives none. Role and
  // decimals are tested just when given.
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
  // An unset account in the body leaves the stored one, so null cannot be used here to clear it.
  if (body.capital_account_id) s.capital_account_id = body.capital_account_id;
  if (body.current_account_id) s.current_account_id = body.current_account_id;
  if (body.sort_order) s.sort_order = *body.sort_order;
  return storage::update_stakeholder(ex, company, s);
}

core::Status remove(db::Executor& ex, std::string_view company, std::string_view id) {
  // Storage answers the number of rows deleted; zero becomes NotFound, so deleting the same id
  // twice fails the second time.
  KORVANTA_TRY(changed, storage::delete_stakeholder(ex, company, id));
  if (changed == 0)
    return core::fail(core::DomainError::not_found("Stakeholder", std::string(id)));
  return {};
}

}  // namespace korvanta::annual_report::stakeholders

namespace korvanta::annual_report::profit_shares {

namespace {

// Parses just to test and drops the number, leaving the text as it is. For share_pct "abc" the
// message reads "share_pct 'abc' is geen geldig getal".
core::Status check_number(std::string_view text, std::string_view field) {
  if (core::Decimal::parse(text)) return {};
  return core::fail(
      core::DomainError::validation(fmt::format("{} '{}' is geen geldig getal", field, text)));
}

}  // namespace

core::Result<std::vector<annual_report::ProfitShareItem>> list(
    db::Executor& ex, std::string_view company, std::optional<std::int32_t> fiscal_year) {
  // The optional year is handed on untouched; what an absent year selects is settled by the
  // storage query.
  return storage::list_profit_shares(ex, company, fiscal_year);
}

core::Result<std::int64_t> upsert(db::Executor& ex, std::string_view company,
                                  const annual_report::ProfitShareRow& row) {
  if (core::trim(row.stakeholder_id).empty())
    return core::fail(core::DomainError::validation("stakeholder_id is verplicht"));
  KORVANTA_CHECK(check_number(row.share_pct, "share_pct"));
  KORVANTA_CHECK(check_number(row.fixed_interest_amount, "fixed_interest_amount"));
  // The foreign key only knows that the stakeholder exists; one of another company is refused
  // as a missing one, so that no company's shares name another company's partner.
  KORVANTA_TRY(own, storage::is_own_stakeholder(ex, company, row.stakeholder_id));
  if (!own)
    return core::fail(
        db::constraint_error(db::Constraint::ForeignKey, "FOREIGN KEY constraint failed"));
  // The row's own id and company_id are not passed on: the target is found by the company
  // argument, the stakeholder and the year.
  return storage::upsert_profit_share(ex, company,
                                      {.stakeholder_id = row.stakeholder_id,
                                       .fiscal_year = row.fiscal_year,
                                       .share_pct = row.share_pct,
                                       .fixed_interest_amount = row.fixed_interest_amount,
                                       .notes = row.notes});
}

core::Status remove(db::Executor& ex, std::string_view company, std::int64_t id) {
  KORVANTA_TRY(changed, storage::delete_profit_share(ex, company, id));
  if (changed == 0)
    return core::fail(core::DomainError::not_found("ProfitShare", std::to_string(id)));
  return {};
}

}  // namespace korvanta::annual_report::profit_shares
