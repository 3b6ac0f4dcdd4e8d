/*
 * Finds the relation and the purchase journal an upload's proposal refers to, with queries bound
 * to one company and limited to one row. The relation lookups share a helper that runs the
 * statement and turns a failed fetch into an empty optional.
 */
#include "peppol/repository.h"

#include "db/fetch.h"
#include "db/row_schema.h"

namespace korvanta {
// Ties the selected columns to the fields by name, so a statement fetched as RelationRow has to
// select both id and name.
template <>
inline constexpr auto db::row_schema<peppol::storage::RelationRow> =
    db::row(db::req(&peppol::storage::RelationRow::id, "id"),
            db::req(&peppol::storage::RelationRow::name, "name"));
}  // namespace korvanta

namespace korvanta::peppol::storage {

namespace {

// The statement must take the company as ?1 and the value sought as ?2. After a failed VAT query
// match_supplier simply goes on to the name.
std::optional<RelationRow> first_relation(db::Executor& ex, std::string_view sql,
                                          std::string_view company_id, std::string_view value) {
  auto row = db::fetch_record<RelationRow>(ex, sql, {company_id, value});
  if (!row) return std::nullopt;
  return std::move(*row);
}

}  // namespace

std::optional<RelationRow> relation_by_vat(db::Executor& ex, std::string_view company_id,
                                           std::string_view vat_id) {
  return first_relation(ex,
                        "SELECT id, name FROM relations WHERE company_id = ?1 AND tax_ident = ?2 "
                        "ORDER BY id LIMIT 1",
                        company_id, vat_id);
}

// Both sides are lowered in SQL: "ACME bv" finds "Acme BV", but a differing space or dot does not
// match.
std::optional<RelationRow> relation_by_name(db::Executor& ex, std::string_view company_id,
                                            std::string_view name) {
  return first_relation(ex,
                        "SELECT id, name FROM relations WHERE company_id = ?1 AND LOWER(name) = "
                        "LOWER(?2) ORDER BY id LIMIT 1",
                        company_id, name);
}

// First means lowest id. On an empty answer draft_accounts suggests "INK" instead.
std::optional<std::string> first_purchase_journal(db::Executor& ex, std::string_view company_id) {
  auto id = db::fetch_text(
      ex,
      "SELECT id FROM journals WHERE company_id = ?1 AND journal_type = 'Purchase' ORDER BY id "
      "LIMIT 1",
      "id", {company_id});
  if (!id) return std::nullopt;
  return std::move(*id);
}

}  // namespace korvanta::peppol::storage
