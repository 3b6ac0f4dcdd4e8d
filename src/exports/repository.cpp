#include "exports/repository.h"

#include <span>

#include <fmt/format.h>

#include "db/blob_reader.h"
#include "db/fetch.h"
#include "db/storage_text.h"
#include "exports/full_export.h"
#include "ledger/ledger_account.h"

namespace korvanta::exports::storage {

// Rows of the statements below that no caller sees. A document's bytes are a blob or a text
// (rows of other writers), read through the row's rowid in pieces; a NULL is no bytes.
struct CompanyDocumentRow {
  std::int64_t row_id = 0;
  std::optional<std::string> id;  // the schema lets another writer leave it NULL
  std::string filename;
  std::int64_t no_bytes = 0;
  std::optional<std::string> storage_path;
};
struct YearDocumentRow {
  std::int64_t row_id = 0;
  std::int64_t transaction_id = 0;
  std::string filename;
  std::int64_t no_bytes = 0;
  std::optional<std::string> storage_path;
};

}  // namespace korvanta::exports::storage

namespace korvanta {
template <>
inline constexpr auto db::row_schema<exports::storage::CompanyDocumentRow> =
    db::row(db::req(&exports::storage::CompanyDocumentRow::row_id, "row_id"),
            db::opt(&exports::storage::CompanyDocumentRow::id, "id"),
            db::req(&exports::storage::CompanyDocumentRow::filename, "filename"),
            db::req(&exports::storage::CompanyDocumentRow::no_bytes, "no_bytes"),
            db::opt(&exports::storage::CompanyDocumentRow::storage_path, "storage_path"));
template <>
inline constexpr auto db::row_schema<exports::storage::YearDocumentRow> =
    db::row(db::req(&exports::storage::YearDocumentRow::row_id, "row_id"),
            db::req(&exports::storage::YearDocumentRow::transaction_id, "transaction_id"),
            db::req(&exports::storage::YearDocumentRow::filename, "filename"),
            db::req(&exports::storage::YearDocumentRow::no_bytes, "no_bytes"),
            db::opt(&exports::storage::YearDocumentRow::storage_path, "storage_path"));
}  // namespace korvanta

namespace korvanta::exports::storage {

// The endings of a settings key that names a secret.
constexpr std::string_view kSecretSuffixes[] = {"_password", "_key", "_token", "_secret"};

namespace {

// The statement's code goes with the text, so that a busy database is answered 503 as on every
// route.
core::DomainError failed(std::string_view what, const db::DbError& e) {
  const core::DomainError stored = db::to_storage_error(e);
  const auto* s = stored.get_if<core::DomainError::Storage>();
  return core::DomainError::storage(fmt::format("{}: {}", what, e.text()), s ? s->code : e.code);
}

struct ListSql {
  std::string_view list, error_tag, sql;
  bool per_company;
};

constexpr ListSql kLists[] = {
    {"relations", "relations",
     "SELECT id, name, contact, telephone, email, website, commerce_nr, "
     "tax_registration_country, tax_ident, street_address_street, street_address_postal_code, "
     "street_address_city, street_address_country FROM relations WHERE company_id = ?1 ORDER BY "
     "id",
     true},
    {"vat-codes", "vat_codes",
     "SELECT id, description, rate, to_pay_account_id, to_claim_account_id FROM vat_codes WHERE "
     "company_id = ?1 ORDER BY id",
     true},
    {"templates", "templates",
     "SELECT id, name, description, journal_id, lines, is_recurring, recurrence_interval, "
     "last_used FROM booking_templates WHERE company_id = ?1 ORDER BY name",
     true},
    {"exchange-rates", "exchange_rates",
     "SELECT date, from_currency, to_currency, rate FROM exchange_rates ORDER BY date DESC, "
     "from_currency",
     false},
    {"currencies", "currencies",
     "SELECT code, name, symbol, decimals, active FROM currencies ORDER BY code", false},
    {"periods", "periods",
     "SELECT fiscal_year, period_number, description, start_date, end_date, status FROM "
     "fiscal_periods WHERE company_id = ?1 ORDER BY fiscal_year DESC, period_number",
     true},
};

// The settings' value as dumped: null for a secret key. The suffixes are fixed texts.
std::string secret_value_sql() {
  std::string sql = "CASE WHEN ";
  bool first = true;
  for (auto suffix : kSecretSuffixes) {
    if (!first) sql += " OR ";
    first = false;
    sql += fmt::format("substr(\"key\", -{}) = '{}'", suffix.size(), suffix);
  }
  return sql + " THEN NULL ELSE \"value\" END";
}

// The table and column names come from the fixed table list and that table's own schema.
std::string json_object_args(std::string_view table, const std::vector<std::string>& columns) {
  std::string out;
  for (const auto& c : columns) {
    if (!out.empty()) out += ", ";
    out += "'" + c + "', ";
    out += table == "settings" && c == "value" ? secret_value_sql() : "\"" + c + "\"";
  }
  return out;
}

std::optional<std::string> document_key(const CompanyDocumentRow& row) { return row.id; }
std::optional<std::string> document_key(const YearDocumentRow& row) {
  return std::to_string(row.transaction_id);
}

template <class DocumentRow>
core::Status each_document(db::Executor& ex, std::string_view sql, db::Params params,
                           std::string_view what, const DocumentHandler& on_document) {
  auto ok = db::each_record<DocumentRow>(ex, sql, params, [&](const DocumentRow& row) {
    DocumentView doc{document_key(row), row.filename, {}, {}};
    if (row.storage_path) doc.storage_path = *row.storage_path;
    else if (row.no_bytes == 0) doc.row_id = row.row_id;
    on_document(doc);
    return true;
  });
  if (!ok) {
    const core::DomainError& error = ok.error();
    const auto* s = error.get_if<core::DomainError::Storage>();
    return core::fail(core::DomainError::storage(
        fmt::format("{}: {}", what, db::storage_text(ok.error())), s ? s->code : 0));
  }
  return {};
}

}  // namespace

core::Status each_list_row(db::Executor& ex, std::string_view list, std::string_view company_id,
                           const db::RowHandler& on_row) {
  for (const auto& l : kLists) {
    if (l.list != list) continue;
    const db::Param company[] = {db::Param(company_id)};
    const std::span<const db::Param> params(company, l.per_company ? 1 : 0);
    auto ok = ex.each_row(l.sql, params, on_row);
    if (!ok) return core::fail(failed(l.error_tag, ok.error()));
    return {};
  }
  return core::fail(core::DomainError::not_found("List", std::string(list)));
}

core::Result<std::optional<CompanyFacts>> company_facts(db::Executor& ex,
                                                        std::string_view company_id) {
  auto row = ex.fetch_optional(
      "SELECT id, name, tax_ident, tax_registration_country, street, city, postal_code, "
      "country, created_at FROM companies WHERE id = ?1",
      {company_id});
  if (!row) return core::fail(failed("companies", row.error()));
  if (!*row) return std::optional<CompanyFacts>{};
  KORVANTA_TRY(facts, db::read_row<CompanyFacts>(**row));
  return std::optional<CompanyFacts>(std::move(facts));
}

core::Result<std::vector<std::pair<std::string, std::string>>> table_columns(
    db::Executor& ex, std::string_view table) {
  auto info = ex.fetch_all(fmt::format("SELECT name, type FROM pragma_table_info('{}')", table));
  if (!info) return core::fail(failed(fmt::format("pragma {}", table), info.error()));
  std::vector<std::pair<std::string, std::string>> columns;
  for (const auto& r : *info)
    columns.emplace_back(r.text("name").value_or(""), r.text("type").value_or(""));
  return columns;
}

// A dumped row as one JSON object, read in place (valid while its row is handled).
struct DumpedRow {
  std::string_view json;
};

}  // namespace korvanta::exports::storage

namespace korvanta {
template <>
inline constexpr auto db::row_schema<exports::storage::DumpedRow> =
    db::row(db::req(&exports::storage::DumpedRow::json, "j"));
}  // namespace korvanta

namespace korvanta::exports::storage {

core::Status each_table_row(db::Executor& ex, std::string_view table,
                            const std::vector<std::string>& columns, std::string_view company_id,
                            const TableRowHandler& on_row) {
  std::optional<core::DomainError> fault;
  // Rows in rowid order through the table's own key, over the range that holds the company's
  // rows: never a sort, which would hold the rows of a large table in memory (an index on the
  // company would give them in its own order, and sorted back they fill the sorter).
  auto ok = db::each_record<DumpedRow>(
      ex,
      fmt::format("SELECT json_object({0}) AS j FROM \"{1}\" NOT INDEXED WHERE rowid BETWEEN "
                  "(SELECT min(rowid) FROM \"{1}\" WHERE company_id = ?1) AND (SELECT "
                  "max(rowid) FROM \"{1}\" WHERE company_id = ?1) AND company_id = ?1 ORDER BY "
                  "rowid",
                  json_object_args(table, columns), table),
      {company_id}, [&](const DumpedRow& row) {
        if (auto handled = on_row(row.json); !handled) {
          fault = std::move(handled.error());
          return false;
        }
        return true;
      });
  if (!ok) {
    const auto* s = ok.error().get_if<core::DomainError::Storage>();
    if (!s) return ok;
    return core::fail(
        core::DomainError::storage(fmt::format("dump {}: {}", table, s->text), s->code));
  }
  if (fault) return core::fail(std::move(*fault));
  return {};
}

core::Status each_company_document(db::Executor& ex, std::string_view company_id,
                                   const DocumentHandler& on_document) {
  return each_document<CompanyDocumentRow>(
      ex,
      "SELECT rowid AS row_id, id, filename, typeof(data) = 'null' AS no_bytes, storage_path FROM "
      "documents WHERE company_id = ?1 ORDER BY uploaded_at",
      {company_id}, "documents bytes", on_document);
}

// The year's bookings first, then their documents by booking: the join order is pinned (CROSS
// JOIN), so that no statistics can turn the read into a walk over every document of the company.
core::Status each_year_document(db::Executor& ex, std::string_view company_id,
                                std::int32_t fiscal_year, const DocumentHandler& on_document) {
  return each_document<YearDocumentRow>(
      ex,
      "SELECT d.rowid AS row_id, d.transaction_id, d.filename, typeof(d.data) = 'null' AS no_bytes, "
      "d.storage_path FROM "
      "transactions t CROSS JOIN documents d ON d.company_id = t.company_id AND d.transaction_id "
      "= t.id WHERE t.company_id = ?1 AND t.fiscal_year = ?2 AND t.is_posted = 1 ORDER BY "
      "d.transaction_id, d.uploaded_at",
      {company_id, fiscal_year}, "attachments", on_document);
}

core::Result<db::BlobReader> document_bytes(db::Executor& ex, std::int64_t row_id) {
  auto reader = db::BlobReader::open(ex, "documents", "data", row_id);
  if (!reader) return core::fail(failed("document bytes", reader.error()));
  return std::move(*reader);
}

core::Result<std::int64_t> count_bookings(db::Executor& ex, std::string_view company_id,
                                          std::int32_t fiscal_year) {
  return db::fetch_count(
      ex, "SELECT COUNT(*) FROM transactions WHERE company_id = ?1 AND fiscal_year = ?2",
      {company_id, fiscal_year});
}

core::Result<std::vector<ledger::LedgerAccount>> ledger_accounts(db::Executor& ex,
                                                                 std::string_view company_id) {
  return db::fetch_records<ledger::LedgerAccount>(
      ex, "SELECT * FROM ledger_accounts WHERE company_id = ?1 ORDER BY id", {company_id});
}

}  // namespace korvanta::exports::storage

namespace korvanta::exports {

// Beside the statement that nulls the same keys' values in the dump.
bool is_secret_setting(std::string_view key) {
  for (auto suffix : storage::kSecretSuffixes)
    if (key.ends_with(suffix)) return true;
  return false;
}

}  // namespace korvanta::exports
