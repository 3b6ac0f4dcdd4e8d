#include "relations/relation_repository.h"

#include <fmt/format.h>

#include <array>
#include <unordered_map>

namespace korvanta::relations::storage {

namespace {

constexpr std::string_view kInsertBankAccount =
    "INSERT INTO relation_bank_accounts (company_id, relation_id, account_nr, bank_id) VALUES "
    "(?1, ?2, ?3, ?4)";

// Only these column names and the two directions ever reach the statement text.
std::string_view sort_column(const std::optional<std::string>& sort_by) {
  if (sort_by == "name") return "name";
  if (sort_by == "telephone") return "telephone";
  if (sort_by == "tax_ident") return "tax_ident";
  if (sort_by == "email") return "email";
  if (sort_by == "city") return "street_address_city";
  return "id";
}

// The nineteen column values of a relation, in the order of the insert's column list.
std::array<db::Param, 19> relation_params(const db::records::Relation& r) {
  const auto& pa = r.postal_address;
  auto part = [&](auto member) -> db::Param {
    if (!pa) return db::Param();
    return db::Param((*pa).*member);
  };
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
          part(&db::records::Address::street),
          part(&db::records::Address::city),
          part(&db::records::Address::postal_code),
          part(&db::records::Address::country)};
}

core::Status insert_bank_accounts(db::Transaction& tx, const db::records::Relation& r) {
  for (const auto& b : r.bank_accounts)
    KORVANTA_CHECK(db::storage_status(
        tx.execute(kInsertBankAccount, {r.company_id, r.id, b.account_nr, b.bank_id})));
  return {};
}

core::Result<std::vector<db::records::BankAccount>> bank_accounts_on(db::Executor& ex,
                                                                     std::string_view company_id,
                                                                     std::string_view relation_id) {
  KORVANTA_TRY(rows, db::storage_result(ex.fetch_all(
                         "SELECT account_nr, bank_id FROM relation_bank_accounts WHERE "
                         "company_id = ?1 AND relation_id = ?2",
                         {company_id, relation_id})));
  return db::records::map_rows<db::records::BankAccount>(rows, db::records::row_to_bank_account);
}

// The relations' ids as a JSON array of strings, bound as one parameter and unpacked with
// json_each(). Only the quote, the backslash and control characters need escaping there.
std::string json_id_array(const std::vector<db::records::Relation>& relations) {
  std::string out = "[";
  for (const auto& r : relations) {
    if (out.size() > 1) out += ',';
    out += '"';
    for (char c : r.id) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
      } else if (static_cast<unsigned char>(c) < 0x20) {
        out += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
      } else {
        out += c;
      }
    }
    out += '"';
  }
  out += ']';
  return out;
}

}  // namespace

core::Result<std::vector<db::records::BankAccount>> load_bank_accounts(
    const db::Pool& pool, std::string_view company_id, std::string_view relation_id) {
  KORVANTA_TRY(conn, db::storage_result(pool.acquire()));
  return bank_accounts_on(conn, company_id, relation_id);
}

core::Result<std::optional<db::records::Relation>> get_relation(const db::Pool& pool,
                                                                std::string_view company_id,
                                                                std::string_view id) {
  KORVANTA_TRY(conn, db::storage_result(pool.acquire()));
  KORVANTA_TRY(row,
               db::storage_result(conn.fetch_optional(
                   "SELECT * FROM relations WHERE company_id = ?1 AND id = ?2", {company_id, id})));
  if (!row) return std::optional<db::records::Relation>{};
  KORVANTA_TRY(r, db::records::row_to_relation(*row));
  KORVANTA_TRY(accounts, bank_accounts_on(conn, company_id, id));
  r.bank_accounts = std::move(accounts);
  return std::optional<db::records::Relation>(std::move(r));
}

core::Result<db::records::PaginatedResult<db::records::Relation>> list_relations(
    const db::Pool& pool, std::string_view company_id, const std::optional<std::string>& search,
    const db::records::ListParams& params) {
  const std::string_view condition = search ? "AND (name LIKE ?2 OR id LIKE ?2)" : "";
  const std::string pattern = search ? fmt::format("%{}%", *search) : std::string();
  const std::array<db::Param, 4> binds{db::Param(company_id), db::Param(pattern),
                                       db::Param(static_cast<std::int64_t>(params.per_page)),
                                       db::Param(db::records::page_offset(params))};

  KORVANTA_TRY(conn, db::storage_result(pool.acquire()));
  KORVANTA_TRY(
      count_row,
      db::storage_result(conn.fetch_one(
          fmt::format("SELECT COUNT(*) FROM relations WHERE company_id = ?1 {}", condition),
          std::span<const db::Param>(binds.data(), search ? 2 : 1))));
  KORVANTA_TRY(total, db::storage_result(count_row.i64(0)));

  // Without a search ?2 is bound but unused, so that ?3 and ?4 keep their numbers.
  const std::string page_sql = fmt::format(
      "SELECT * FROM relations WHERE company_id = ?1 {} ORDER BY {} {} LIMIT ?3 OFFSET ?4",
      condition, sort_column(params.sort_by), params.sort_dir == "desc" ? "DESC" : "ASC");
  KORVANTA_TRY(rows,
               db::storage_result(conn.fetch_all(page_sql, std::span<const db::Param>(binds))));
  KORVANTA_TRY(items,
               db::records::map_rows<db::records::Relation>(rows, db::records::row_to_relation));

  if (!items.empty()) {
    // The bank accounts of the whole page in one statement rather than one per relation.
    std::unordered_map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < items.size(); ++i) index.emplace(items[i].id, i);
    KORVANTA_TRY(account_rows,
                 db::storage_result(conn.fetch_all(
                     "SELECT relation_id, account_nr, bank_id FROM relation_bank_accounts WHERE "
                     "company_id = ?1 AND relation_id IN (SELECT value FROM json_each(?2))",
                     {company_id, json_id_array(items)})));
    for (const auto& row : account_rows) {
      KORVANTA_TRY(account, db::records::row_to_bank_account(row));
      KORVANTA_TRY(owner, db::storage_result(row.text(0)));
      auto it = index.find(owner);
      if (it != index.end()) items[it->second].bank_accounts.push_back(std::move(account));
    }
  }
  return db::records::PaginatedResult<db::records::Relation>{std::move(items), total, params.page,
                                                             params.per_page};
}

core::Status insert_relation(const db::Pool& pool, const db::records::Relation& r) {
  const auto values = relation_params(r);
  KORVANTA_TRY(tx, db::storage_result(pool.begin_immediate()));
  KORVANTA_CHECK(db::storage_status(tx.execute(
      "INSERT INTO relations (company_id, id, name, contact, telephone, fax, email, website, "
      "commerce_nr, tax_registration_country, tax_ident, street_address_street, "
      "street_address_city, street_address_postal_code, street_address_country, "
      "postal_address_street, postal_address_city, postal_address_postal_code, "
      "postal_address_country) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, "
      "?14, ?15, ?16, ?17, ?18, ?19)",
      std::span<const db::Param>(values))));
  KORVANTA_CHECK(insert_bank_accounts(tx, r));
  return db::storage_status(tx.commit());
}

core::Status update_relation(const db::Pool& pool, const db::records::Relation& r) {
  const auto values = relation_params(r);
  KORVANTA_TRY(tx, db::storage_result(pool.begin_immediate()));
  KORVANTA_CHECK(db::storage_status(tx.execute(
      "UPDATE relations SET name = ?3, contact = ?4, telephone = ?5, fax = ?6, email = ?7, "
      "website = ?8, commerce_nr = ?9, tax_registration_country = ?10, tax_ident = ?11, "
      "street_address_street = ?12, street_address_city = ?13, street_address_postal_code = ?14, "
      "street_address_country = ?15, postal_address_street = ?16, postal_address_city = ?17, "
      "postal_address_postal_code = ?18, postal_address_country = ?19, updated_at = "
      "datetime('now') WHERE company_id = ?1 AND id = ?2",
      std::span<const db::Param>(values))));
  KORVANTA_CHECK(db::storage_status(
      tx.execute("DELETE FROM relation_bank_accounts WHERE company_id = ?1 AND relation_id = ?2",
                 {r.company_id, r.id})));
  KORVANTA_CHECK(insert_bank_accounts(tx, r));
  return db::storage_status(tx.commit());
}

core::Status delete_relation(const db::Pool& pool, std::string_view company_id,
                             std::string_view id) {
  // One write lock over the use count and the delete: a line booked in between is caught.
  KORVANTA_TRY(tx, db::storage_result(pool.begin_immediate()));
  KORVANTA_TRY(uses, db::fetch_count(tx,
                                     "SELECT COUNT(*) FROM transaction_lines WHERE company_id = "
                                     "?1 AND relation_id = ?2",
                                     {company_id, id}));
  if (uses > 0)
    return core::fail(core::DomainError::validation(
        fmt::format("Cannot delete relation '{}': {} transaction lines reference it", id, uses)));
  KORVANTA_CHECK(db::storage_status(
      tx.execute("DELETE FROM relations WHERE company_id = ?1 AND id = ?2", {company_id, id})));
  return db::storage_status(tx.commit());
}

core::Result<bool> relation_exists(const db::Pool& pool, std::string_view company_id,
                                   std::string_view id) {
  KORVANTA_TRY(
      n, db::fetch_count(pool, "SELECT COUNT(*) FROM relations WHERE company_id = ?1 AND id = ?2",
                         {company_id, id}));
  return n > 0;
}

}  // namespace korvanta::relations::storage
