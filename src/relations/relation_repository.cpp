/*
 * Runs the SQL for relations, their bank accounts, the bookings that name them and the held
 * changes that copy them. Reads fill a Relation through its row schema and attach the accounts
 * through kBankAccounts; full writes bind one array of nineteen values and write the accounts in
 * the same write scope as the row. The functions take an Executor, so a caller can pass a
 * transaction it has open, as gdpr_erase does to rewrite the row and the held copies together.
 * Each statement binds the company id, which keeps the companies' rows apart.
 */
#include "relations/relation_repository.h"

#include <fmt/format.h>

#include <array>

#include "db/fetch.h"
#include "relations/gdpr.h"

namespace korvanta {
// Has to stand before held_changes_naming, whose fetch_records needs this specialisation when it
// is instantiated.
template <>
inline constexpr auto db::row_schema<relations::storage::HeldRelationChange> =
    db::row(db::req(&relations::storage::HeldRelationChange::id, "id"),
            db::req(&relations::storage::HeldRelationChange::payload_json, "payload_json"));
}  // namespace korvanta

namespace korvanta::relations::storage {

namespace {

constexpr std::string_view kInsertBankAccount =
    "INSERT INTO relation_bank_accounts (company_id, relation_id, account_nr, bank_id) VALUES "
    "(?1, ?2, ?3, ?4)";

// A relation's bank accounts; those of a whole page in one statement.
constexpr auto kBankAccounts = db::children(
    &Relation::bank_accounts, &Relation::id, "relation_id",
    "SELECT account_nr, bank_id FROM relation_bank_accounts WHERE company_id = ?1 AND "
    "relation_id = ?2",
    "SELECT relation_id, account_nr, bank_id FROM relation_bank_accounts WHERE company_id = ?1 "
    "AND relation_id IN (SELECT value FROM json_each(?2))");

// Only these column names and the two directions ever reach the statement text.
std::string_view sort_column(const std::optional<std::string>& sort_by) {
  // A column name cannot be a bound parameter, so the request's word is matched against fixed
  // names. An absent or unknown word sorts by id; "city" is the one word that differs from its
  // column.
  if (sort_by == "name") return "name";
  if (sort_by == "telephone") return "telephone";
  if (sort_by == "tax_ident") return "tax_ident";
  if (sort_by == "email") return "email";
  if (sort_by == "city") return "street_address_city";
  return "id";
}

// The nineteen column values of a relation, in the order of the insert's column list.
std::array<db::Param, 19> relation_params(const Relation& r) {
  const auto& pa = r.postal_address;
  // Without a postal address all four parts are bound as NULL, and the NULL street is what
  // read_postal_address takes for "no address". An address whose street is empty is written as
  // empty text and so survives being stored and read back.
  auto part = [&](auto member) -> db::Param {
    if (!pa) return db::Param();
    return db::Param((*pa).*member);
  };
  // The position decides the parameter number: company_id is ?1, id is ?2, the postal country ?19.
  // insert_relation and update_relation both count on this order, so a new column means changing
  // the array, its size and both statements together.
  return {db::Param(r.company_id),
          db::Param(r.id),
          db::Param(r.name),
          db::Param(r.contact),
          db::Param(r.telephone),
          db::Param(r.fax),
          db::Param(r.email),
          db::Param(r.website),
          db::Param(r.commerce_nr),
          db::Param(r.tax_registration_country),
          db::Param(r.tax_ident),
          db::Param(r.street_address.street),
          db::Param(r.street_address.city),
          db::Param(r.street_address.postal_code),
          db::Param(r.street_address.country),
          part(&Address::street),
          part(&Address::city),
          part(&Address::postal_code),
          part(&Address::country)};
}

// Only adds rows, one statement per account, and stops at the first failure. The caller supplies
// the write scope that ties the accounts to the relation's row, and removes old accounts
// beforehand.
core::Status insert_bank_accounts(db::Executor& ex, const Relation& r) {
  for (const auto& b : r.bank_accounts)
    KORVANTA_CHECK(db::run(ex, kInsertBankAccount, {r.company_id, r.id, b.account_nr, b.bank_id}));
  return {};
}

}  // namespace

core::Result<std::vector<BankAccount>> load_bank_accounts(db::Executor& ex,
                                                          std::string_view company_id,
                                                          std::string_view relation_id) {
  return db::fetch_children(ex, company_id, std::string(relation_id), kBankAccounts);
}

// A relation that does not exist is an empty optional, not an error; gdpr_erase turns it into
// NotFound itself.
core::Result<std::optional<Relation>> get_relation(db::Executor& ex, std::string_view company_id,
                                                   std::string_view id) {
  return db::fetch_record_with<Relation>(
      ex, company_id, "SELECT * FROM relations WHERE company_id = ?1 AND id = ?2",
      {company_id, id}, kBankAccounts);
}

// The count and the page share one condition, so the total fits the filtered list. Any direction
// other than exactly "desc" sorts ascending.
core::Result<db::PaginatedResult<Relation>> list_relations(
    db::Executor& ex, std::string_view company_id, const std::optional<std::string>& search,
    const db::ListParams& params) {
  const std::string_view condition = search ? "AND (name LIKE ?2 OR id LIKE ?2)" : "";
  // The text may stand anywhere in the name or id: "jan" becomes "%jan%". An empty search gives
  // "%%", which matches every name.
  const std::string pattern = search ? fmt::format("%{}%", *search) : std::string();
  const std::array<db::Param, 4> binds{db::Param(company_id), db::Param(pattern),
                                       db::Param(static_cast<std::int64_t>(params.per_page)),
                                       db::Param(db::page_offset(params))};
  // A view into `binds`, which therefore has to outlive the fetch. The count statement gets only
  // the leading part, ?1 or ?1 and ?2, since it has no LIMIT or OFFSET.
  const std::span<const db::Param> all(binds);
  // Without a search ?2 is bound to the page but unused, so that ?3 and ?4 keep their numbers.
  return db::fetch_page<Relation>(
      ex, company_id,
      {.count_sql =
           fmt::format("SELECT COUNT(*) FROM relations WHERE company_id = ?1 {}", condition),
       .count_params = all.first(search ? 2 : 1),
       .page_sql = fmt::format(
           "SELECT * FROM relations WHERE company_id = ?1 {} ORDER BY {} {} LIMIT ?3 OFFSET ?4",
           condition, sort_column(params.sort_by), params.sort_dir == "desc" ? "DESC" : "ASC"),
       .page_params = all},
      params, kBankAccounts);
}

// The row and its accounts succeed or fail together. validate() is not called here, so a caller
// that needs the check runs it first.
core::Status insert_relation(db::Executor& ex, const Relation& r) {
  const auto values = relation_params(r);
  KORVANTA_TRY(tx, db::storage_result(db::write_scope(ex)));
  KORVANTA_CHECK(db::run(
      *tx,
      "INSERT INTO relations (company_id, id, name, contact, telephone, fax, email, website, "
      "commerce_nr, tax_registration_country, tax_ident, street_address_street, "
      "street_address_city, street_address_postal_code, street_address_country, "
      "postal_address_street, postal_address_city, postal_address_postal_code, "
      "postal_address_country) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, "
      "?14, ?15, ?16, ?17, ?18, ?19)",
      std::span<const db::Param>(values)));
  KORVANTA_CHECK(insert_bank_accounts(*tx, r));
  return db::storage_status(tx.commit());
}

// company_id and id only select the row and are never changed by it. The given relation replaces
// the stored one as a whole: a member left empty clears its column, which is how erasure removes
// contact data and numbers.
core::Status update_relation(db::Executor& ex, const Relation& r) {
  const auto values = relation_params(r);
  KORVANTA_TRY(tx, db::storage_result(db::write_scope(ex)));
  KORVANTA_CHECK(db::run(
      *tx,
      "UPDATE relations SET name = ?3, contact = ?4, telephone = ?5, fax = ?6, email = ?7, "
      "website = ?8, commerce_nr = ?9, tax_registration_country = ?10, tax_ident = ?11, "
      "street_address_street = ?12, street_address_city = ?13, street_address_postal_code = ?14, "
      "street_address_country = ?15, postal_address_street = ?16, postal_address_city = ?17, "
      "postal_address_postal_code = ?18, postal_address_country = ?19, updated_at = "
      "datetime('now') WHERE company_id = ?1 AND id = ?2",
      std::span<const db::Param>(values)));
  // The accounts are replaced, not merged. Deleting has to come before inserting, or the new rows
  // would go too; an empty bank_accounts leaves the relation with none, as erasure needs.
  KORVANTA_CHECK(
      db::run(*tx, "DELETE FROM relation_bank_accounts WHERE company_id = ?1 AND relation_id = ?2",
              {r.company_id, r.id}));
  KORVANTA_CHECK(insert_bank_accounts(*tx, r));
  // gdpr_erase goes on to rewrite the held payloads in its own transaction after this returns, so
  // this commit has to end the inner scope only, not the caller's transaction.
  return db::storage_status(tx.commit());
}

// Booking lines that name the relation block the delete; the message takes the id and their
// number. Both statements use the same two parameters in the same order.
core::Status delete_relation(db::Executor& ex, std::string_view company_id, std::string_view id) {
  return db::delete_unused(
      ex, "SELECT COUNT(*) FROM transaction_lines WHERE company_id = ?1 AND relation_id = ?2",
      "Cannot delete relation '{}': {} transaction lines reference it", id,
      "DELETE FROM relations WHERE company_id = ?1 AND id = ?2", {company_id, id});
}

core::Result<bool> relation_exists(db::Executor& ex, std::string_view company_id,
                                   std::string_view id) {
  KORVANTA_TRY(n, db::fetch_count(
                      ex, "SELECT COUNT(*) FROM relations WHERE company_id = ?1 AND id = ?2",
                      {company_id, id}));
  return n > 0;
}

// Writes three columns and leaves the others to the table's defaults. There is no check of the
// name and there are no accounts, so one statement does without a write scope.
core::Status insert_relation_as_stored(db::Executor& ex, std::string_view company_id,
                                       std::string_view id, std::string_view name) {
  return db::run(ex, "INSERT INTO relations (company_id, id, name) VALUES (?1, ?2, ?3)",
                 {company_id, id, name});
}

// The parameters are numbered differently from the other statements here: the name is ?1, the
// company ?2 and the id ?3.
core::Status rename_relation(db::Executor& ex, std::string_view company_id, std::string_view id,
                             std::string_view name) {
  return db::run(ex, "UPDATE relations SET name = ?1 WHERE company_id = ?2 AND id = ?3",
                 {name, company_id, id});
}

// DISTINCT folds the lines of a booking that share an invoice reference: three lines with
// reference A give one row, but lines with A and B give two rows with the same id. A caller cannot
// take the id as unique in the result.
core::Result<std::vector<GdprTransaction>> transactions_naming(db::Executor& ex,
                                                               std::string_view company_id,
                                                               std::string_view id) {
  return db::fetch_records<GdprTransaction>(
      ex,
      "SELECT DISTINCT t.id AS id, t.date AS date, t.description AS description, "
      "t.journal_id AS journal_id, l.invoice_ref AS invoice_ref FROM "
      "transaction_lines l JOIN transactions t ON t.company_id = l.company_id AND "
      "t.id = l.transaction_id WHERE l.company_id = ?1 AND l.relation_id = ?2 ORDER "
      "BY t.date, t.id LIMIT 5000",
      {company_id, id});
}

// A change counts when its entity_id or the id inside its payload matches. json_valid guards
// json_extract, which raises an error on malformed JSON and would fail the whole query; a
// malformed payload is thus found through entity_id alone.
core::Result<std::vector<HeldRelationChange>> held_changes_naming(db::Executor& ex,
                                                                  std::string_view company_id,
                                                                  std::string_view id) {
  return db::fetch_records<HeldRelationChange>(
      ex,
      "SELECT id, payload_json FROM pending_changes WHERE company_id = ?1 AND "
      "entity_type = 'relation' AND (entity_id = ?2 OR (json_valid(payload_json) "
      "AND json_extract(payload_json, '$.id') = ?2))",
      {company_id, id});
}

// Replaces the payload as a whole. Run on the caller's transaction, it takes effect together with
// the rewritten relation or not at all.
core::Status set_held_payload(db::Executor& ex, std::string_view company_id,
                              std::string_view change_id, std::string_view payload_json) {
  return db::run(ex, "UPDATE pending_changes SET payload_json = ?3 WHERE company_id = ?1 AND id = ?2",
                 {company_id, change_id, payload_json});
}

}  // namespace korvanta::relations::storage
