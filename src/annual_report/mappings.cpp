/*
 * Keeps the placement of ledger accounts in report sections. Single and bulk saves both check
 * their input and then go through place_account inside a write transaction, so the removal from
 * other sections and the new placement take effect together. An early error return leaves the
 * transaction uncommitted.
 */
#include "annual_report/mappings.h"

#include "annual_report/repository.h"
#include "core/text.h"
#include "db/fetch.h"

namespace korvanta::annual_report::mappings {

namespace {

core::Status check_account(std::string_view account_id) {
  // Trimming serves the test alone; the id is used further on as it was sent.
  if (core::trim(account_id).empty())
    return core::fail(core::DomainError::validation("account_id is required"));
  return {};
}

core::Status require_section(db::Executor& ex, std::string_view company, std::int64_t section_id) {
  KORVANTA_TRY(found, storage::section_exists(ex, company, section_id));
  if (!found)
    return core::fail(
        core::DomainError::not_found("AnnualReportSection", std::to_string(section_id)));
  return {};
}

}  // namespace

core::Result<std::vector<SectionAccount>> list_mappings(db::Executor& ex, std::string_view company,
                                                        std::int64_t section_id) {
  return storage::section_accounts(ex, company, section_id);
}

core::Status place_account(db::Executor& ex, std::string_view company, std::int64_t section_id,
                           std::string_view account_id, const std::optional<std::string>& sub_label,
                           std::int64_t sort_order) {
  // Clears the other sections first and then inserts or updates the row in this one, so saving an
  // account where it already stands changes its label and order and does not add a second row.
  KORVANTA_CHECK(storage::remove_from_other_sections(ex, company, account_id, section_id));
  return storage::upsert_section_account(ex, company, section_id, account_id, sub_label,
                                         sort_order);
}

core::Status save_mapping(db::Executor& ex, std::string_view company,
                          const annual_report::AddSectionAccountBody& body) {
  KORVANTA_CHECK(check_account(body.account_id));
  KORVANTA_CHECK(require_section(ex, company, body.section_id));
  KORVANTA_TRY(tx, db::storage_result(db::write_scope(ex)));
  KORVANTA_CHECK(place_account(*tx, company, body.section_id, body.account_id, body.sub_label,
                               body.sort_order.value_or(0)));
  return db::storage_status(tx.commit());
}

core::Result<std::int64_t> save_mappings_bulk(
    db::Executor& ex, std::string_view company,
    std::span<const annual_report::BulkMappingItem> items) {
  // Blank ids are found over the whole list before a transaction is opened.
  for (const auto& item : items) KORVANTA_CHECK(check_account(item.account_id));
  KORVANTA_TRY(tx, db::storage_result(db::write_scope(ex)));
  std::int64_t count = 0;
  for (const auto& item : items) {
    // An item may leave its company out or empty and then takes the request's; naming a different
    // one refuses the whole batch, including the items already placed.
    if (item.company_id && !item.company_id->empty() && *item.company_id != company)
      return core::fail(core::DomainError::access_denied("error.access_denied.company"));
    KORVANTA_CHECK(require_section(*tx, company, item.section_id));
    // Items apply in order, so the last one wins: account A sent for section 10 and then for 20
    // ends in 20, and the count is still 2.
    KORVANTA_CHECK(place_account(*tx, company, item.section_id, item.account_id, item.sub_label,
                                 item.sort_order.value_or(0)));
    ++count;
  }
  KORVANTA_CHECK(db::storage_status(tx.commit()));
  return count;
}

core::Status delete_mapping(db::Executor& ex, std::string_view company, std::int64_t section_id,
                            std::string_view account_id) {
  KORVANTA_TRY(n, storage::delete_section_account(ex, company, section_id, account_id));
  // No deleted row means there was no such mapping; the error names the pair, as in "12/4000" for
  // section 12 and account 4000.
  if (n == 0)
    return core::fail(core::DomainError::not_found(
        "AnnualReportSectionAccount", std::to_string(section_id) + "/" + std::string(account_id)));
  return {};
}

}  // namespace korvanta::annual_report::mappings
